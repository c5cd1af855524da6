// TLS for the fake server with OpenSSL 3. OpenSSL never touches the socket: it reads and
// writes memory BIOs, and this file moves the bytes with the same waiting helpers as the plain
// channel. So a stop wakes a handshake as promptly as a read, and nothing raises SIGPIPE.
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <climits>

#include "soporte/interno/canal.h"

namespace agente::pruebas::interno {
namespace {

// Deleters that let unique_ptr free each OpenSSL object with its own free function.
struct LiberarSslCtx {
  void operator()(SSL_CTX* p) const { SSL_CTX_free(p); }
};
struct LiberarSsl {
  void operator()(SSL* p) const { SSL_free(p); }
};
struct LiberarBio {
  void operator()(BIO* p) const { BIO_free(p); }
};
struct LiberarX509 {
  void operator()(X509* p) const { X509_free(p); }
};
struct LiberarClave {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};

// Drains the thread's OpenSSL error queue, appending each entry after the label, so the queue is
// empty afterwards.
std::string errores_openssl(const char* que) {
  std::string texto = que;
  while (const unsigned long codigo = ERR_get_error()) {
    char linea[256];
    ERR_error_string_n(codigo, linea, sizeof linea);
    texto += "; ";
    texto += linea;
  }
  return texto;
}

// A read-only memory BIO over the string's own bytes, so the string must outlive the BIO. The
// length is clamped because the BIO takes an int.
std::unique_ptr<BIO, LiberarBio> bio_de(const std::string& pem) {
  return std::unique_ptr<BIO, LiberarBio>(
      BIO_new_mem_buf(pem.data(), static_cast<int>(std::min<std::size_t>(pem.size(), INT_MAX))));
}

class CanalTls final : public Canal {
 public:
  // Any allocation failure here leaves ssl_ or the BIO pointers null; negociar then returns false
  // and the channel is discarded.
  CanalTls(SSL_CTX* contexto, red::Descriptor conexion, red::Descriptor despertador)
      : ssl_(SSL_new(contexto)), conexion_(conexion), despertador_(despertador) {
    if (!ssl_) return;
    BIO* entrada = BIO_new(BIO_s_mem());
    BIO* salida = BIO_new(BIO_s_mem());
    // BIO_free on a null pointer does nothing, so freeing both covers either one failing.
    if (!entrada || !salida) {
      BIO_free(entrada);
      BIO_free(salida);
      return;
    }
    // SSL_set_bio hands both BIOs to the SSL object.
    SSL_set_bio(ssl_.get(), entrada, salida);
    // Set only after SSL_set_bio, so they are non-null only once ssl_ owns them.
    entrada_ = entrada;
    salida_ = salida;
    // Server role: the handshake waits for the client's hello.
    SSL_set_accept_state(ssl_.get());
  }
  ~CanalTls() override { cerrar(); }

  // Each round runs the handshake, sends what OpenSSL produced, and, if it wants more input, feeds
  // it bytes from the socket. The flush comes before the r == 1 check so the server's last flight
  // reaches the client. Any other error, an end of stream or a wake-up returns false.
  bool negociar() {
    if (!ssl_ || !entrada_ || !salida_) return false;
    for (;;) {
      // SSL_get_error also looks at the thread's error queue, so stale entries would give it the
      // wrong answer.
      ERR_clear_error();
      const int r = SSL_do_handshake(ssl_.get());
      if (!volcar()) return false;
      if (r == 1) return true;
      if (SSL_get_error(ssl_.get(), r) != SSL_ERROR_WANT_READ || alimentar() <= 0) return false;
    }
  }

  // One record may arrive over several socket reads, so the loop feeds input until SSL_read yields
  // plaintext. Output is flushed each round because reading can produce handshake or alert bytes.
  std::ptrdiff_t leer(char* destino, std::size_t capacidad) override {
    const int tope = static_cast<int>(std::min<std::size_t>(capacidad, INT_MAX));
    for (;;) {
      ERR_clear_error();
      const int r = SSL_read(ssl_.get(), destino, tope);
      if (!volcar()) return -1;
      if (r > 0) return r;
      const int error = SSL_get_error(ssl_.get(), r);
      // ZERO_RETURN means the peer sent close_notify: an orderly end of stream.
      if (error == SSL_ERROR_ZERO_RETURN) return 0;
      if (error != SSL_ERROR_WANT_READ) return -1;
      const std::ptrdiff_t n = alimentar();
      // A 0 from alimentar, meaning the socket closed without close_notify, is also passed on as
      // end of stream; a negative value is passed on as failure.
      if (n <= 0) return n;
    }
  }

  bool escribir(std::string_view datos) override {
    while (!datos.empty()) {
      // Writes go in chunks of at most 1 << 20 = 1 048 576 bytes, which also keeps the int cast in
      // range: 3 MB takes three rounds.
      const int parte = static_cast<int>(std::min<std::size_t>(datos.size(), 1 << 20));
      ERR_clear_error();
      // A memory BIO grows as needed, so the write never asks to wait.
      const int r = SSL_write(ssl_.get(), datos.data(), parte);
      if (r <= 0) return false;
      datos.remove_prefix(static_cast<std::size_t>(r));
      // Flushing after each chunk keeps the output BIO from holding more than one chunk's records.
      if (!volcar()) return false;
    }
    return true;
  }

  // The guard on conexion_ makes the destructor's call a no-op after an explicit cerrar or
  // reiniciar.
  void cerrar() override {
    if (conexion_ == red::invalido) return;
    // close_notify is sent only after a completed handshake. SSL_shutdown is called once, so it
    // sends ours without waiting for the peer's.
    if (ssl_ && SSL_is_init_finished(ssl_.get())) {
      ERR_clear_error();
      SSL_shutdown(ssl_.get());
      volcar();
    }
    red::cerrar(conexion_);
    conexion_ = red::invalido;
  }

  // Skips close_notify: the peer sees only the TCP reset.
  void reiniciar() override {
    red::cerrar_con_reinicio(conexion_);
    conexion_ = red::invalido;
  }

 private:
  // Sends whatever OpenSSL has produced.
  bool volcar() {
    // 16 KiB on the stack per pass; the loop repeats until the BIO is empty.
    char bloque[16 * 1024];
    while (BIO_ctrl_pending(salida_) > 0) {
      const int n = BIO_read(salida_, bloque, sizeof bloque);
      if (n <= 0) break;
      if (!enviar_esperando(conexion_, std::string_view(bloque, static_cast<std::size_t>(n)), despertador_)) {
        return false;
      }
    }
    return true;
  }

  // Hands OpenSSL the next bytes from the socket: > 0 on success, 0 at end of stream.
  std::ptrdiff_t alimentar() {
    char bloque[16 * 1024];
    const std::ptrdiff_t n = recibir_esperando(conexion_, bloque, sizeof bloque, despertador_);
    // A memory BIO should take every byte; a short write counts as failure (-1).
    if (n > 0 && BIO_write(entrada_, bloque, static_cast<int>(n)) != n) return -1;
    return n;
  }

  std::unique_ptr<SSL, LiberarSsl> ssl_;
  BIO* entrada_ = nullptr;  // owned by ssl_
  BIO* salida_ = nullptr;   // owned by ssl_
  red::Descriptor conexion_;
  red::Descriptor despertador_;
};

class ContextoOpenSsl final : public ContextoTls {
 public:
  explicit ContextoOpenSsl(SSL_CTX* contexto) : contexto_(contexto) {}

  // The handshake runs on the calling thread before this returns. If it fails, the channel is
  // destroyed, and its destructor closes the connection without close_notify because the handshake
  // never finished.
  std::unique_ptr<Canal> abrir(red::Descriptor conexion, red::Descriptor despertador) override {
    auto canal = std::make_unique<CanalTls>(contexto_.get(), conexion, despertador);
    if (!canal->negociar()) {
      // Leftover errors are cleared so they cannot affect later OpenSSL calls on this thread.
      ERR_clear_error();
      return nullptr;
    }
    return canal;
  }

 private:
  std::unique_ptr<SSL_CTX, LiberarSslCtx> contexto_;
};

}  // namespace

// Builds a server context with TLS 1.2 as the lowest version, then loads the certificate chain and
// the private key. Any failed step returns null with the OpenSSL errors in `error`.
std::unique_ptr<ContextoTls> crear_contexto_tls(const OpcionesTls& opciones, std::string& error) {
  ERR_clear_error();
  std::unique_ptr<SSL_CTX, LiberarSslCtx> contexto(SSL_CTX_new(TLS_server_method()));
  if (!contexto || !SSL_CTX_set_min_proto_version(contexto.get(), TLS1_2_VERSION)) {
    error = errores_openssl("SSL_CTX_new");
    return nullptr;
  }

  // The first PEM block is the server's own certificate; the blocks after it are sent as its
  // chain.
  auto cadena = bio_de(opciones.cadena_pem);
  std::unique_ptr<X509, LiberarX509> hoja(PEM_read_bio_X509(cadena.get(), nullptr, nullptr, nullptr));
  if (!hoja || SSL_CTX_use_certificate(contexto.get(), hoja.get()) != 1) {
    error = errores_openssl("TLS certificate");
    return nullptr;
  }
  while (X509* intermedio = PEM_read_bio_X509(cadena.get(), nullptr, nullptr, nullptr)) {
    // add0 takes ownership on success only.
    if (SSL_CTX_add0_chain_cert(contexto.get(), intermedio) != 1) {
      X509_free(intermedio);
      error = errores_openssl("TLS chain certificate");
      return nullptr;
    }
  }
  ERR_clear_error();  // the loop above ends on a "no start line" error

  auto bio_clave = bio_de(opciones.clave_pem);
  std::unique_ptr<EVP_PKEY, LiberarClave> clave(
      PEM_read_bio_PrivateKey(bio_clave.get(), nullptr, nullptr, nullptr));
  // SSL_CTX_check_private_key also rejects a key that does not match the loaded certificate.
  if (!clave || SSL_CTX_use_PrivateKey(contexto.get(), clave.get()) != 1 ||
      SSL_CTX_check_private_key(contexto.get()) != 1) {
    error = errores_openssl("TLS private key");
    return nullptr;
  }
  // ContextoOpenSsl takes over the SSL_CTX and frees it through its own unique_ptr.
  return std::make_unique<ContextoOpenSsl>(contexto.release());
}

}  // namespace agente::pruebas::interno
