/*
 * Generates, at test time, a throwaway certificate authority and a localhost server certificate
 * signed by it, returned as PEM text. generar_ca_pruebas makes a new RSA key for each certificate,
 * builds both through nuevo_certificado, then adds the issuer name and extensions and signs. Only
 * the CA certificate, the server certificate and the server's private key leave the function; the
 * CA key is freed when it returns, so nothing else can be signed by that CA. Any OpenSSL failure
 * throws through exigir and fallar. ca_pruebas and otra_ca_pruebas each keep their own
 * function-local static, so each is generated once on first use and the two are different CAs.
 */
#include "soporte/ca_pruebas.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace agente::pruebas {
namespace {

struct LiberarClave {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct LiberarX509 {
  void operator()(X509* p) const { X509_free(p); }
};
struct LiberarBio {
  void operator()(BIO* p) const { BIO_free(p); }
};
struct LiberarBignum {
  void operator()(BIGNUM* p) const { BN_free(p); }
};
struct LiberarExtension {
  void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
};
using Clave = std::unique_ptr<EVP_PKEY, LiberarClave>;
using Certificado = std::unique_ptr<X509, LiberarX509>;

// Drains OpenSSL's whole error queue into the message, so the exception carries every queued
// reason after the step name.
[[noreturn]] void fallar(const char* que) {
  std::string texto = std::string("test CA: ") + que;
  while (const unsigned long codigo = ERR_get_error()) {
    char linea[256];
    ERR_error_string_n(codigo, linea, sizeof linea);
    texto += "; ";
    texto += linea;
  }
  throw std::runtime_error(texto);
}

void exigir(bool ok, const char* que) {
  if (!ok) fallar(que);
}

Clave generar_clave() {
  Clave clave(EVP_RSA_gen(2048));
  exigir(clave != nullptr, "RSA key generation");
  return clave;
}

// Random positive 127-bit serial: never repeats between runs, so a client caching anything by
// issuer and serial cannot confuse two CAs.
void poner_serie(X509* certificado) {
  unsigned char bytes[16];
  exigir(RAND_bytes(bytes, sizeof bytes) == 1, "serial number");
  // BN_bin2bn reads big-endian, so clearing the first byte's top bit keeps the number below 2^127
  // and positive.
  bytes[0] &= 0x7f;
  std::unique_ptr<BIGNUM, LiberarBignum> numero(BN_bin2bn(bytes, sizeof bytes, nullptr));
  exigir(numero && BN_to_ASN1_INTEGER(numero.get(), X509_get_serialNumber(certificado)), "serial number");
}

void poner_nombre(X509_NAME* nombre, const std::string& comun) {
  const auto entrada = [&](const char* campo, const std::string& valor) {
    exigir(X509_NAME_add_entry_by_txt(nombre, campo, MBSTRING_UTF8,
                                      reinterpret_cast<const unsigned char*>(valor.c_str()), -1, -1, 0) == 1,
           "certificate name");
  };
  // MBSTRING_UTF8 with length -1 takes the string up to its terminator; location -1 appends, so O
  // comes before CN.
  entrada("O", "Zelvo pruebas");
  entrada("CN", comun);
}

void agregar_extension(X509* certificado, X509* emisor, int nid, const char* valor) {
  X509V3_CTX contexto;
  X509V3_set_ctx_nodb(&contexto);
  // Passing the issuer lets extensions like keyid:always read the issuer's subject key identifier.
  X509V3_set_ctx(&contexto, emisor, certificado, nullptr, nullptr, 0);
  std::unique_ptr<X509_EXTENSION, LiberarExtension> extension(
      X509V3_EXT_conf_nid(nullptr, &contexto, nid, valor));
  // On failure the extension's value text becomes the error label.
  exigir(extension && X509_add_ext(certificado, extension.get(), -1) == 1, valor);
}

// Everything but the issuer-dependent parts.
Certificado nuevo_certificado(EVP_PKEY* clave, const std::string& comun) {
  Certificado certificado(X509_new());
  exigir(certificado != nullptr, "X509_new");
  exigir(X509_set_version(certificado.get(), X509_VERSION_3) == 1, "certificate version");
  poner_serie(certificado.get());
  constexpr long dia = 24L * 60 * 60;
  // Valid from one day before creation to thirty days after.
  exigir(X509_gmtime_adj(X509_getm_notBefore(certificado.get()), -dia) &&
             X509_gmtime_adj(X509_getm_notAfter(certificado.get()), 30 * dia),
         "validity");
  exigir(X509_set_pubkey(certificado.get(), clave) == 1, "public key");
  poner_nombre(X509_get_subject_name(certificado.get()), comun);
  return certificado;
}

void firmar(X509* certificado, EVP_PKEY* clave_emisor) {
  exigir(X509_sign(certificado, clave_emisor, EVP_sha256()) > 0, "signature");
}

std::string a_pem(const std::function<int(BIO*)>& escribir) {
  std::unique_ptr<BIO, LiberarBio> bio(BIO_new(BIO_s_mem()));
  exigir(bio && escribir(bio.get()) == 1, "PEM output");
  char* datos = nullptr;
  // The memory BIO's data is not terminated, so the length is used to copy it before the BIO is
  // freed.
  const long largo = BIO_get_mem_data(bio.get(), &datos);
  return std::string(datos, static_cast<std::size_t>(largo));
}

std::string sufijo_aleatorio() {
  unsigned char bytes[6];
  exigir(RAND_bytes(bytes, sizeof bytes) == 1, "random name");
  static constexpr char hex[] = "0123456789abcdef";
  std::string texto;
  for (const unsigned char b : bytes) {
    // Two hex digits per byte, high nibble first: 0xa7 gives "a7", so six bytes make twelve
    // characters.
    texto += hex[b >> 4];
    texto += hex[b & 0xf];
  }
  return texto;
}

}  // namespace

CaPruebas generar_ca_pruebas() {
  // Clears leftover errors so fallar reports only this generation's failures.
  ERR_clear_error();
  const Clave clave_ca = generar_clave();
  Certificado ca = nuevo_certificado(clave_ca.get(), "Zelvo CA de pruebas " + sufijo_aleatorio());
  // Self-issued: the issuer name is the CA's own subject.
  exigir(X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get())) == 1, "issuer");
  agregar_extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  agregar_extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // This must precede the server certificate's authority key identifier, which with keyid:always
  // fails if the CA has no subject key identifier.
  agregar_extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  firmar(ca.get(), clave_ca.get());

  const Clave clave = generar_clave();
  Certificado hoja = nuevo_certificado(clave.get(), "localhost");
  exigir(X509_set_issuer_name(hoja.get(), X509_get_subject_name(ca.get())) == 1, "issuer");
  agregar_extension(hoja.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  agregar_extension(hoja.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
  agregar_extension(hoja.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  // Covers clients that connect by name and those that connect by the loopback address.
  agregar_extension(hoja.get(), ca.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
  agregar_extension(hoja.get(), ca.get(), NID_subject_key_identifier, "hash");
  agregar_extension(hoja.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
  // Signed with the CA key, not its own, which ties it to the CA above.
  firmar(hoja.get(), clave_ca.get());

  CaPruebas resultado;
  resultado.ca_pem = a_pem([&](BIO* bio) { return PEM_write_bio_X509(bio, ca.get()); });
  resultado.certificado_pem = a_pem([&](BIO* bio) { return PEM_write_bio_X509(bio, hoja.get()); });
  resultado.clave_pem = a_pem([&](BIO* bio) {
    return PEM_write_bio_PrivateKey(bio, clave.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  return resultado;
}

const CaPruebas& ca_pruebas() {
  // Local static initialization runs once, even with concurrent first calls.
  static const CaPruebas ca = generar_ca_pruebas();
  return ca;
}

const CaPruebas& otra_ca_pruebas() {
  static const CaPruebas ca = generar_ca_pruebas();
  return ca;
}

}  // namespace agente::pruebas
