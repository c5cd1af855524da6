// An HTTP/1.1 server for tests, on plain sockets so that a test controls every byte and every
// fault the client sees. It listens on 127.0.0.1 only, answers from a script, and records
// what arrived.
//
//   ServidorFalso servidor;
//   servidor.responder("GET", "/hola", Respuesta::texto(200, "hola"));
//   ... point the client at servidor.url("/hola") ...
//   ASSERT_TRUE(servidor.esperar_solicitudes(1));
//   EXPECT_EQ(servidor.solicitudes()[0].cabeceras.valor("Accept"), "*/*");
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace agente::pruebas {

// Header fields in arrival order. Lookups ignore ASCII case, as HTTP field names do.
class Cabeceras {
 public:
  void agregar(std::string nombre, std::string valor);
  // The first field with that name.
  std::optional<std::string> buscar(std::string_view nombre) const;
  // The first field with that name, or "" when there is none.
  std::string valor(std::string_view nombre) const;
  bool contiene(std::string_view nombre) const;
  std::vector<std::string> todas(std::string_view nombre) const;
  const std::vector<std::pair<std::string, std::string>>& lista() const { return lista_; }

 private:
  std::vector<std::pair<std::string, std::string>> lista_;
};

struct Solicitud {
  std::string metodo;
  std::string destino;  // as sent: path and query
  std::string version;  // "HTTP/1.1"
  Cabeceras cabeceras;
  std::string cuerpo;        // after undoing any chunked transfer encoding
  bool fragmentada = false;  // the body came with Transfer-Encoding: chunked
  std::size_t conexion = 0;  // which accepted connection carried it, counting from 1

  std::string ruta() const;      // destino without the query
  std::string consulta() const;  // what follows '?', without it
};

enum class Falla {
  ninguna,
  // Answer only after liberar_retenidas(); detener() closes the connection instead.
  retener,
  // Close the connection without answering.
  cerrar,
  // Send the headers (with the full Content-Length) and the first `corte` bytes of the body,
  // then reset the connection.
  cortar_cuerpo,
  // A body made while it is sent, never held whole: `largo_generado` bytes with their
  // Content-Length, or chunks without end when that is 0. Sending stops when the peer goes.
  generar_cuerpo,
};

struct Respuesta {
  int estado = 200;
  Cabeceras cabeceras;  // Content-Length is added unless present
  std::string cuerpo;
  // Wait before doing anything else; detener() ends the wait and closes the connection.
  std::chrono::milliseconds retraso{0};
  Falla falla = Falla::ninguna;
  std::size_t corte = 0;             // for Falla::cortar_cuerpo
  std::uint64_t largo_generado = 0;  // for Falla::generar_cuerpo
  // The headers at once, then the body in pieces spread over this long (a slow body).
  std::chrono::milliseconds goteo{0};
  // Once this reply went out, the server is down for this long (ServidorFalso::caer).
  std::chrono::milliseconds caida{0};

  static Respuesta texto(int estado, std::string cuerpo, std::string tipo = "text/plain; charset=utf-8");
  static Respuesta json(int estado, std::string cuerpo);
  static Respuesta vacia(int estado);
  // A redirect is only a status and a Location header.
  static Respuesta redireccion(int estado, std::string ubicacion);
  // Held until liberar_retenidas(), then `respuesta` goes out.
  static Respuesta retenida(Respuesta respuesta = vacia(200));
  static Respuesta cierre();
  static Respuesta cortada(int estado, std::string cuerpo, std::size_t bytes_enviados);
  // A body of `bytes` blanks sent as it is made (Falla::generar_cuerpo); 0: chunked, endless.
  static Respuesta generada(int estado, std::uint64_t bytes);

  Respuesta& con_cabecera(std::string nombre, std::string valor);
  Respuesta& con_retraso(std::chrono::milliseconds espera);
};

// Certificate chain (leaf first) and private key, both PEM.
struct OpcionesTls {
  std::string cadena_pem;
  std::string clave_pem;
};

class ServidorFalso {
 public:
  using Manejador = std::function<Respuesta(const Solicitud&)>;

  // Plain HTTP. Throws std::runtime_error when it cannot listen.
  ServidorFalso();
  // HTTPS with the given certificate (native build only; elsewhere it throws). Throws
  // std::runtime_error when it cannot listen or the material does not load.
  explicit ServidorFalso(const OpcionesTls& tls);
  ~ServidorFalso();
  ServidorFalso(const ServidorFalso&) = delete;
  ServidorFalso& operator=(const ServidorFalso&) = delete;

  std::uint16_t puerto() const;
  bool es_tls() const;
  // "http://127.0.0.1:PORT", or "https://localhost:PORT" with TLS: Schannel in curl matches
  // certificate names against DNS names only.
  std::string url_base() const;
  std::string url(std::string_view destino) const;

  // Script. Each method + path (without query, exact match) has a queue of replies consumed in
  // order; the last one repeats. Unscripted routes get 404.
  void responder(std::string metodo, std::string ruta, Respuesta respuesta);
  // Handlers run on the connection's thread, outside the server's lock: they may read the
  // record, but must not call detener().
  void manejar(std::string metodo, std::string ruta, Manejador manejador);
  // Replaces the 404 for unscripted routes.
  void manejar_resto(Manejador manejador);
  void olvidar_guion();

  // Everything recorded, in arrival order.
  std::vector<Solicitud> solicitudes() const;
  std::size_t numero_solicitudes() const;
  std::size_t conexiones_aceptadas() const;
  // Body bytes of generated replies (Falla::generar_cuerpo) that went out so far.
  std::uint64_t bytes_generados() const;
  // True once at least `cantidad` requests have arrived; false at the deadline or once stopped.
  bool esperar_solicitudes(std::size_t cantidad, std::chrono::steady_clock::time_point limite) const;
  bool esperar_solicitudes(std::size_t cantidad,
                           std::chrono::milliseconds plazo = std::chrono::seconds(10)) const;

  // Lets every reply held so far (Falla::retener) go out.
  void liberar_retenidas();

  // The server goes down for `duracion`: it stops listening, so connection attempts are
  // refused, and drops every open connection (a reply being delayed or held is not sent);
  // then it listens again on the same port. What it recorded and its script stay. A second
  // call while it is down moves the end of the outage. Ignored once stopped.
  void caer(std::chrono::milliseconds duracion);
  // True once it accepts connections again after an outage (at once when it is not down);
  // false at the deadline or once stopped.
  bool esperar_escucha(std::chrono::milliseconds plazo = std::chrono::seconds(10)) const;

  // Closes every connection and joins every thread; idempotent. Delays and held replies end
  // at once, without an answer.
  void detener();

 private:
  struct Interno;
  std::unique_ptr<Interno> interno_;
};

}  // namespace agente::pruebas
