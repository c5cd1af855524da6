/*
 * Serves scripted HTTP/1.1 replies on the loopback, plain or over TLS, and can fake delays, held
 * replies, cut, endless or slow bodies, and outages. One acceptor thread waits on the listener and
 * starts a thread per connection. Each connection parses requests with Lector and leer_solicitud,
 * then records them and takes a handler from the method-and-path script in registrar. It then
 * writes the reply as its Falla dictates. Shared state lives in Interno under one mutex, with one
 * condition variable signalled on changes. Connections join a Generacion whose wake-up descriptor
 * lets an outage or the stop drop them together.
 */
#include "soporte/servidor_falso.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "soporte/interno/canal.h"
#include "soporte/interno/red.h"

namespace agente::pruebas {
namespace {

// ASCII letters only; every other byte passes unchanged.
char minuscula(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iguales_sin_caso(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (minuscula(a[i]) != minuscula(b[i])) return false;
  }
  return true;
}

// Strips only spaces and tabs, the optional whitespace around header values.
std::string_view recortar(std::string_view texto) {
  const auto es_espacio = [](char c) { return c == ' ' || c == '\t'; };
  while (!texto.empty() && es_espacio(texto.front())) texto.remove_prefix(1);
  while (!texto.empty() && es_espacio(texto.back())) texto.remove_suffix(1);
  return texto;
}

// True when the comma-separated field value lists `ficha` (as in "Connection: keep-alive, close").
bool lista_contiene(std::string_view valor, std::string_view ficha) {
  // Each comma-separated item is trimmed and compared without case. For example, "keep-alive,
  // Close" lists "close". An empty value lists nothing.
  while (!valor.empty()) {
    const std::size_t coma = valor.find(',');
    if (iguales_sin_caso(recortar(valor.substr(0, coma)), ficha)) return true;
    if (coma == std::string_view::npos) break;
    valor.remove_prefix(coma + 1);
  }
  return false;
}

// Limits that keep a broken client from making the server buffer without end.
constexpr std::size_t tope_linea = 64 * 1024;
// Requests with more than 256 header lines are refused. 2^30 bytes (1 GiB) caps both a
// Content-Length and the sum of all chunks.
constexpr std::size_t tope_cabeceras = 256;
constexpr std::size_t tope_cuerpo = std::size_t{1} << 30;

// The bytes of one connection, with the look-ahead the HTTP parsing needs.
class Lector {
 public:
  explicit Lector(interno::Canal& canal) : canal_(canal) {}

  // The next line without its line ending; nullopt when the stream ends or the line is too long.
  std::optional<std::string> linea() {
    // Reads 16 KiB blocks until a '\n' is buffered. The size check runs before each read, so a
    // line can pass tope_linea by up to one block before it is refused.
    std::size_t fin;
    while ((fin = pendiente_.find('\n')) == std::string::npos) {
      if (pendiente_.size() > tope_linea || !llenar()) return std::nullopt;
    }
    std::string linea = pendiente_.substr(0, fin);
    pendiente_.erase(0, fin + 1);
    // Dropping a trailing CR makes both CRLF and a bare LF end a line.
    if (!linea.empty() && linea.back() == '\r') linea.pop_back();
    return linea;
  }

  // Reads until at least cantidad bytes are buffered. It is false if the stream ends first, and
  // the bytes read so far stay buffered.
  bool asegurar(std::size_t cantidad) {
    while (pendiente_.size() < cantidad) {
      if (!llenar()) return false;
    }
    return true;
  }

  // Takes at most cantidad bytes, fewer if less is buffered; callers use asegurar first.
  std::string tomar(std::size_t cantidad) {
    std::string parte = pendiente_.substr(0, cantidad);
    pendiente_.erase(0, parte.size());
    return parte;
  }

  // True when nothing has arrived beyond what was already consumed. The 100-continue decision
  // relies on this.
  bool vacio() const { return pendiente_.empty(); }

 private:
  bool llenar() {
    char bloque[16 * 1024];
    const std::ptrdiff_t n = canal_.leer(bloque, sizeof bloque);
    // A result of zero or less covers both the end of the channel and a read error.
    if (n <= 0) return false;
    pendiente_.append(bloque, static_cast<std::size_t>(n));
    return true;
  }

  interno::Canal& canal_;
  std::string pendiente_;
};

// completa: a request was parsed. fin: the stream ended or a write failed, so the connection just
// closes. invalida: the connection is answered with 400 and closed.
enum class Lectura { completa, fin, invalida };

// Accepts digits only (hex letters in either case for base 16), with no sign or spaces. Empty text
// fails, and so does any value once it passes tope_cuerpo. For example, "1A" in base 16 gives 26,
// and "-3" gives nullopt.
std::optional<std::size_t> numero(std::string_view texto, int base) {
  if (texto.empty()) return std::nullopt;
  std::size_t valor = 0;
  for (const char c : texto) {
    int digito;
    if (c >= '0' && c <= '9') {
      digito = c - '0';
    } else if (base == 16 && minuscula(c) >= 'a' && minuscula(c) <= 'f') {
      digito = minuscula(c) - 'a' + 10;
    } else {
      return std::nullopt;
    }
    valor = valor * static_cast<std::size_t>(base) + static_cast<std::size_t>(digito);
    if (valor > tope_cuerpo) return std::nullopt;
  }
  return valor;
}

// Each chunk is a hex size line, the data, then CRLF, and a size of 0 ends the body. For example,
// "5\r\nhello\r\n0\r\n\r\n" gives "hello".
Lectura leer_cuerpo_fragmentado(Lector& lector, std::string& cuerpo) {
  for (;;) {
    const auto linea = lector.linea();
    if (!linea) return Lectura::fin;
    std::string_view tamano = *linea;
    tamano = recortar(tamano.substr(0, tamano.find(';')));  // chunk extensions are ignored
    const auto bytes = numero(tamano, 16);
    if (!bytes || cuerpo.size() + *bytes > tope_cuerpo) return Lectura::invalida;
    if (*bytes == 0) break;
    // The 2 extra bytes are the CRLF after the data, which must be exactly "\r\n".
    if (!lector.asegurar(*bytes + 2)) return Lectura::fin;
    cuerpo += lector.tomar(*bytes);
    if (lector.tomar(2) != "\r\n") return Lectura::invalida;
  }
  // Trailer fields, up to the empty line; nothing uses them.
  for (;;) {
    const auto linea = lector.linea();
    if (!linea) return Lectura::fin;
    if (linea->empty()) return Lectura::completa;
  }
}

// Reads one request. `canal` is needed for the interim "100 Continue".
Lectura leer_solicitud(Lector& lector, interno::Canal& canal, Solicitud& solicitud) {
  std::optional<std::string> linea;
  // A client may send stray empty lines between requests.
  for (int vacias = 0; (linea = lector.linea()) && linea->empty(); ++vacias) {
    if (vacias > 8) return Lectura::invalida;
  }
  if (!linea) return Lectura::fin;

  const std::size_t espacio1 = linea->find(' ');
  // The request line splits at its first two spaces. "GET /a?b HTTP/1.1" gives metodo "GET",
  // destino "/a?b" and version "HTTP/1.1". Anything after the second space, spaces included, goes
  // into the version.
  const std::size_t espacio2 = linea->find(' ', espacio1 == std::string::npos ? 0 : espacio1 + 1);
  if (espacio1 == std::string::npos || espacio2 == std::string::npos || espacio1 == 0) {
    return Lectura::invalida;
  }
  solicitud.metodo = linea->substr(0, espacio1);
  solicitud.destino = linea->substr(espacio1 + 1, espacio2 - espacio1 - 1);
  solicitud.version = linea->substr(espacio2 + 1);
  if (solicitud.destino.empty() || solicitud.version.rfind("HTTP/1.", 0) != 0) {
    return Lectura::invalida;
  }

  for (std::size_t cuenta = 0;; ++cuenta) {
    const auto cabecera = lector.linea();
    if (!cabecera) return Lectura::fin;
    if (cabecera->empty()) break;
    const std::size_t dos_puntos = cabecera->find(':');
    // The check on cuenta lets 256 headers through and refuses the 257th.
    if (dos_puntos == std::string::npos || dos_puntos == 0 || cuenta >= tope_cabeceras) {
      return Lectura::invalida;
    }
    // Names are kept as sent and values trimmed, in arrival order, with duplicates kept.
    solicitud.cabeceras.agregar(cabecera->substr(0, dos_puntos),
                                std::string(recortar(std::string_view(*cabecera).substr(dos_puntos + 1))));
  }

  const auto codificacion = solicitud.cabeceras.buscar("Transfer-Encoding");
  // chunked takes precedence, and Content-Length is then not even parsed. With neither header the
  // body is empty. Only the first Content-Length counts.
  solicitud.fragmentada = codificacion && lista_contiene(*codificacion, "chunked");
  std::size_t largo = 0;
  if (!solicitud.fragmentada) {
    if (const auto texto = solicitud.cabeceras.buscar("Content-Length")) {
      const auto valor = numero(*texto, 10);
      if (!valor) return Lectura::invalida;
      largo = *valor;
    }
  }

  // Only when the client is really waiting: if the body is already arriving it did not wait.
  const bool hay_cuerpo = solicitud.fragmentada || largo > 0;
  // lector.vacio means no body bytes have arrived yet. A failed write of the interim reply ends
  // the connection as fin.
  if (hay_cuerpo && solicitud.version == "HTTP/1.1" && lector.vacio() &&
      iguales_sin_caso(solicitud.cabeceras.valor("Expect"), "100-continue")) {
    if (!canal.escribir("HTTP/1.1 100 Continue\r\n\r\n")) return Lectura::fin;
  }

  if (solicitud.fragmentada) return leer_cuerpo_fragmentado(lector, solicitud.cuerpo);
  if (!lector.asegurar(largo)) return Lectura::fin;
  // Exactly Content-Length bytes are taken; anything after them stays in the Lector for the next
  // request on this connection.
  solicitud.cuerpo = lector.tomar(largo);
  return Lectura::completa;
}

// "close" always closes. HTTP/1.0 also closes unless it asks for keep-alive, and HTTP/1.1 stays
// open by default.
bool pide_cierre(const Solicitud& solicitud) {
  const std::string conexion = solicitud.cabeceras.valor("Connection");
  if (lista_contiene(conexion, "close")) return true;
  return solicitud.version == "HTTP/1.0" && !lista_contiene(conexion, "keep-alive");
}

// Reason phrase for the status line; codes not listed get "Status".
const char* razon(int estado) {
  switch (estado) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 413:
      return "Content Too Large";
    case 422:
      return "Unprocessable Content";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "Status";
  }
}

// Status line and header block of a reply.
std::string encabezado(const Respuesta& respuesta, bool cierre) {
  // The status line is always HTTP/1.1, whatever the request used. Script headers are copied in
  // the order they were added.
  std::string texto = "HTTP/1.1 " + std::to_string(respuesta.estado) + " " + razon(respuesta.estado) + "\r\n";
  for (const auto& [nombre, valor] : respuesta.cabeceras.lista()) {
    texto += nombre + ": " + valor + "\r\n";
  }
  const bool sin_cuerpo_por_estado =
      respuesta.estado < 200 || respuesta.estado == 204 || respuesta.estado == 304;
  // Content-Length comes from cuerpo, even for a HEAD reply whose body is not sent. It is left out
  // when the status forbids a body (1xx, 204, 304) or when the reply sets its own length or
  // chunking.
  if (!sin_cuerpo_por_estado && !respuesta.cabeceras.contiene("Content-Length") &&
      !respuesta.cabeceras.contiene("Transfer-Encoding")) {
    texto += "Content-Length: " + std::to_string(respuesta.cuerpo.size()) + "\r\n";
  }
  // The close header is added only when the reply has no Connection header of its own.
  if (cierre && !respuesta.cabeceras.contiene("Connection")) texto += "Connection: close\r\n";
  texto += "\r\n";
  return texto;
}

}  // namespace

// --- Cabeceras, Solicitud, Respuesta -------------------------------------------------------

void Cabeceras::agregar(std::string nombre, std::string valor) {
  lista_.emplace_back(std::move(nombre), std::move(valor));
}

// Lookup ignores case and returns the first match; todas returns every match in order.
std::optional<std::string> Cabeceras::buscar(std::string_view nombre) const {
  for (const auto& [clave, valor] : lista_) {
    if (iguales_sin_caso(clave, nombre)) return valor;
  }
  return std::nullopt;
}

std::string Cabeceras::valor(std::string_view nombre) const { return buscar(nombre).value_or(""); }

bool Cabeceras::contiene(std::string_view nombre) const { return buscar(nombre).has_value(); }

std::vector<std::string> Cabeceras::todas(std::string_view nombre) const {
  std::vector<std::string> valores;
  for (const auto& [clave, valor] : lista_) {
    if (iguales_sin_caso(clave, nombre)) valores.push_back(valor);
  }
  return valores;
}

// ruta is destino up to the first '?', and consulta is what follows it. "/a?x=1" gives "/a" and
// "x=1"; without a '?', consulta is "".
std::string Solicitud::ruta() const { return destino.substr(0, destino.find('?')); }

std::string Solicitud::consulta() const {
  const std::size_t pregunta = destino.find('?');
  return pregunta == std::string::npos ? std::string() : destino.substr(pregunta + 1);
}

Respuesta Respuesta::texto(int estado, std::string cuerpo, std::string tipo) {
  Respuesta respuesta = vacia(estado);
  respuesta.cuerpo = std::move(cuerpo);
  respuesta.cabeceras.agregar("Content-Type", std::move(tipo));
  return respuesta;
}

Respuesta Respuesta::json(int estado, std::string cuerpo) {
  return texto(estado, std::move(cuerpo), "application/json");
}

Respuesta Respuesta::vacia(int estado) {
  Respuesta respuesta;
  respuesta.estado = estado;
  return respuesta;
}

Respuesta Respuesta::redireccion(int estado, std::string ubicacion) {
  Respuesta respuesta = vacia(estado);
  respuesta.cabeceras.agregar("Location", std::move(ubicacion));
  return respuesta;
}

// A held reply goes out only after a liberar_retenidas that comes after its request was
// registered.
Respuesta Respuesta::retenida(Respuesta respuesta) {
  respuesta.falla = Falla::retener;
  return respuesta;
}

// The connection is closed without writing anything.
Respuesta Respuesta::cierre() {
  Respuesta respuesta;
  respuesta.falla = Falla::cerrar;
  return respuesta;
}

// The header announces the full body, but only bytes_enviados bytes follow before the channel is
// reset.
Respuesta Respuesta::cortada(int estado, std::string cuerpo, std::size_t bytes_enviados) {
  Respuesta respuesta = texto(estado, std::move(cuerpo), "application/octet-stream");
  respuesta.falla = Falla::cortar_cuerpo;
  respuesta.corte = bytes_enviados;
  return respuesta;
}

Respuesta Respuesta::generada(int estado, std::uint64_t bytes) {
  Respuesta respuesta = vacia(estado);
  respuesta.falla = Falla::generar_cuerpo;
  respuesta.largo_generado = bytes;
  // Zero means chunks of spaces without end. Any other count is sent as exactly that many bytes
  // under a Content-Length.
  if (bytes == 0) {
    respuesta.cabeceras.agregar("Transfer-Encoding", "chunked");
  } else {
    respuesta.cabeceras.agregar("Content-Length", std::to_string(bytes));
  }
  return respuesta;
}

Respuesta& Respuesta::con_cabecera(std::string nombre, std::string valor) {
  cabeceras.agregar(std::move(nombre), std::move(valor));
  return *this;
}

Respuesta& Respuesta::con_retraso(std::chrono::milliseconds espera) {
  retraso = espera;
  return *this;
}

// --- ServidorFalso -------------------------------------------------------------------------

struct ServidorFalso::Interno {
  // Destroying the server stops it and joins every thread it started.
  ~Interno() { detener(); }

  // The connections accepted between two outages share a wake-up descriptor: an outage wakes
  // (and so drops) all of them at once, and the stop wakes those of the current one.
  struct Generacion {
    // The acceptor and the connection threads share a Generacion, so its descriptor is closed only
    // when the last of them lets go.
    explicit Generacion(red::Despertador d) : despertador(d) {}
    ~Generacion() { red::cerrar(despertador); }
    Generacion(const Generacion&) = delete;
    Generacion& operator=(const Generacion&) = delete;
    red::Despertador despertador;
    // Both guarded by Interno::mutex.
    bool cortada = false;
    std::size_t abiertas = 0;  // connections still being served
  };

  static std::shared_ptr<Generacion> nueva_generacion() {
    std::string error;
    auto par = red::crear_despertador(error);
    if (!par) throw std::runtime_error("fake server: " + error);
    return std::make_shared<Generacion>(*par);
  }

  // Listening on port 0 lets the system choose the port. It is saved so an outage can listen again
  // on the same one. The acceptor thread marks itself dead and signals when it returns, so waits
  // that depend on it do not hang.
  void iniciar(std::unique_ptr<interno::ContextoTls> contexto) {
    tls = std::move(contexto);
    generacion = nueva_generacion();
    std::string error;
    auto abierta = red::escuchar_loopback(0, error);
    if (!abierta) throw std::runtime_error("fake server: " + error);
    escucha = *abierta;
    puerto = escucha.puerto;
    escuchando = true;
    aceptador = std::thread([this] {
      aceptar_conexiones();
      std::lock_guard<std::mutex> bloqueo(mutex);
      escuchando = false;
      aceptador_vivo = false;
      cambio.notify_all();
    });
  }

  // Only the first call does anything. The acceptor is joined before the connection threads
  // because it is the one adding to hilos. The listener is closed last.
  void detener() {
    {
      std::lock_guard<std::mutex> bloqueo(mutex);
      if (deteniendo) return;
      deteniendo = true;
      // None when the start failed before it was made.
      if (generacion) {
        generacion->cortada = true;
        red::despertar(generacion->despertador);
      }
    }
    cambio.notify_all();
    if (aceptador.joinable()) aceptador.join();
    // The acceptor has ended, so the list no longer grows.
    std::vector<std::thread> pendientes;
    {
      std::lock_guard<std::mutex> bloqueo(mutex_hilos);
      pendientes.swap(hilos);
    }
    for (auto& hilo : pendientes) hilo.join();
    red::cerrar(escucha.descriptor);
    escucha.descriptor = red::invalido;
  }

  // Returns once connections are refused and, unless `propia` is set, every connection made
  // before has ended; `propia` is the caller's own connection, which ends after its reply.
  void caer(std::chrono::milliseconds duracion, const Generacion* propia = nullptr) {
    // Made before the lock: a failure leaves the server as it was.
    std::shared_ptr<Generacion> siguiente = nueva_generacion();
    // A stop already under way makes this a no-op. Otherwise, new connections join the fresh
    // generation while the old one is cut and woken.
    std::unique_lock<std::mutex> bloqueo(mutex);
    if (deteniendo) return;
    caida_hasta = std::chrono::steady_clock::now() + duracion;
    const std::shared_ptr<Generacion> vieja = std::exchange(generacion, std::move(siguiente));
    vieja->cortada = true;
    red::despertar(vieja->despertador);
    cambio.notify_all();
    // Waits until the acceptor has closed the listener and the old generation's count has dropped
    // to zero. The count only needs to reach one when propia belongs to it, since the caller's own
    // connection is still running. A stop or a dead acceptor also ends the wait.
    cambio.wait(bloqueo, [&] {
      return deteniendo || !aceptador_vivo ||
             (!escuchando && vieja->abiertas <= (vieja.get() == propia ? 1u : 0u));
    });
  }

  // The acceptor's part of an outage: close the listener, wait, and listen again on the same
  // port. False when the server stops meanwhile or cannot listen again.
  bool pasar_caida() {
    // The listener is closed under the mutex. wait_until releases the mutex while it waits.
    std::unique_lock<std::mutex> bloqueo(mutex);
    red::cerrar(escucha.descriptor);
    escucha.descriptor = red::invalido;
    escuchando = false;
    cambio.notify_all();
    // caida_hasta is read again on every turn, so a second outage during this one pushes the end
    // later.
    while (!deteniendo && caida_hasta && std::chrono::steady_clock::now() < *caida_hasta) {
      cambio.wait_until(bloqueo, *caida_hasta);
    }
    if (deteniendo) return false;
    std::string error;
    auto abierta = red::escuchar_loopback(puerto, error);
    // On this path escuchando stays false and caida_hasta stays set. The acceptor then returns,
    // which marks it dead.
    if (!abierta) {
      // Down for good: whoever waits for it to come back times out.
      std::fprintf(stderr, "fake server: cannot listen again after the outage: %s\n", error.c_str());
      return false;
    }
    escucha = *abierta;
    escuchando = true;
    caida_hasta.reset();
    bloqueo.unlock();
    cambio.notify_all();
    return true;
  }

  void aceptar_conexiones() {
    for (;;) {
      std::shared_ptr<Generacion> actual;
      bool caido = false;
      {
        std::lock_guard<std::mutex> bloqueo(mutex);
        if (deteniendo) return;
        // Stop, generation and outage are read together under the lock; the wait below uses this
        // generation's wake-up descriptor.
        actual = generacion;
        caido = caida_hasta.has_value();
      }
      if (caido) {
        if (!pasar_caida()) return;
        continue;
      }
      const red::Espera espera =
          red::esperar(escucha.descriptor, red::Direccion::leer, actual->despertador.lectura);
      // Woken by the stop or an outage: the top of the loop tells which.
      if (espera == red::Espera::despertada) continue;
      // Any result other than lista or despertada ends acceptance.
      if (espera != red::Espera::lista) return;
      red::Descriptor conexion = red::invalido;
      const red::Aceptacion aceptacion = red::aceptar(escucha.descriptor, conexion);
      if (aceptacion == red::Aceptacion::nada) continue;
      if (aceptacion == red::Aceptacion::fallo) {
        std::fprintf(stderr, "fake server: accept failed; no more connections\n");
        return;
      }
      std::size_t numero;
      {
        std::lock_guard<std::mutex> bloqueo(mutex);
        // An outage that began since the wait drops this connection too.
        if (deteniendo || actual->cortada) {
          red::cerrar(conexion);
          continue;
        }
        // Numbers start at 1 in acceptance order, and every Solicitud on the connection carries
        // its number.
        numero = ++conexiones;
        ++actual->abiertas;
      }
      std::lock_guard<std::mutex> bloqueo(mutex_hilos);
      // The thread holds its own shared_ptr, so the Generacion outlives a swap made by caer.
      hilos.emplace_back([this, conexion, numero, actual] { atender(conexion, numero, *actual); });
    }
  }

  struct Turno {
    Manejador manejador;
    std::uint64_t liberaciones_vistas;
  };

  // Records the request and takes its reply from the script in one step, so that the order of
  // replies follows the order of arrival.
  Turno registrar(const Solicitud& solicitud) {
    Turno turno;
    {
      std::lock_guard<std::mutex> bloqueo(mutex);
      registro.push_back(solicitud);
      // Handlers are found by method and exact path, without the query, and used in order, with
      // the last one repeating. Two responder calls for GET /a give the first reply once, then the
      // second for every later request. With no match the fallback resto is used, and it may be
      // empty.
      const auto ruta = rutas.find({solicitud.metodo, solicitud.ruta()});
      if (ruta != rutas.end() && !ruta->second.empty()) {
        turno.manejador = ruta->second.front();
        if (ruta->second.size() > 1) ruta->second.pop_front();
      } else {
        turno.manejador = resto;
      }
      // A release that happens after this point counts for this request.
      turno.liberaciones_vistas = liberaciones;
    }
    cambio.notify_all();
    return turno;
  }

  // Delay and hold; false when the server stops or the connection is dropped meanwhile.
  bool esperar_turno(const Respuesta& respuesta, std::uint64_t liberaciones_vistas, const Generacion& gen) {
    // A delay is cut short by a stop or a drop. A held reply waits for liberaciones to change from
    // its value at registration, so one release frees every reply registered before it.
    std::unique_lock<std::mutex> bloqueo(mutex);
    if (respuesta.retraso.count() > 0) {
      const auto limite = std::chrono::steady_clock::now() + respuesta.retraso;
      cambio.wait_until(bloqueo, limite, [&] { return deteniendo || gen.cortada; });
    }
    if (respuesta.falla == Falla::retener) {
      cambio.wait(bloqueo, [&] { return deteniendo || gen.cortada || liberaciones != liberaciones_vistas; });
    }
    return !deteniendo && !gen.cortada;
  }

  static Respuesta responder_con(const Manejador& manejador, const Solicitud& solicitud) {
    // With no handler the reply is 404. A handler's exception becomes a 500 carrying its message,
    // so the error reaches the client and the connection thread goes on.
    if (!manejador) return Respuesta::texto(404, "no encontrado");
    try {
      return manejador(solicitud);
    } catch (const std::exception& e) {
      return Respuesta::texto(500, std::string("handler threw: ") + e.what());
    } catch (...) {
      return Respuesta::texto(500, "handler threw");
    }
  }

  // Blanks in pieces until `largo` bytes went (chunks without end for 0), the peer goes away or
  // the server stops.
  void generar(interno::Canal& canal, std::uint64_t largo) {
    constexpr std::size_t kPieza = 64 * 1024;
    const std::string pieza(kPieza, ' ');
    char tamano[32];
    std::snprintf(tamano, sizeof tamano, "%zx\r\n", kPieza);
    const std::string trozo = tamano + pieza + "\r\n";
    // With largo 0, each write is a full chunk frame, "10000\r\n" plus 64 KiB plus CRLF, and no
    // final chunk ever comes. Otherwise raw bytes are sent: 100000 bytes go as 65536, then 34464.
    // generados counts body bytes, not chunk framing.
    for (std::uint64_t enviados = 0; largo == 0 || enviados < largo;) {
      const std::size_t n =
          largo == 0 ? kPieza : static_cast<std::size_t>(std::min<std::uint64_t>(kPieza, largo - enviados));
      if (!canal.escribir(largo == 0 ? std::string_view(trozo) : std::string_view(pieza).substr(0, n)))
        return;
      enviados += n;
      std::lock_guard<std::mutex> bloqueo(mutex);
      generados += n;
      if (deteniendo) return;
    }
  }

  // Counts the connection out of its generation once it has been closed.
  struct Cuenta {
    Interno& interno;
    Generacion& gen;
    // Counting out in a destructor covers every return path of atender. The notify wakes a caer
    // waiting for the count to reach zero.
    ~Cuenta() {
      {
        std::lock_guard<std::mutex> bloqueo(interno.mutex);
        --gen.abiertas;
      }
      interno.cambio.notify_all();
    }
  };

  bool cortada(const Generacion& gen) {
    std::lock_guard<std::mutex> bloqueo(mutex);
    return gen.cortada;
  }

  // The body in at most kPiezasGoteo pieces, one every goteo / kPiezasGoteo; false when a write
  // fails or the server stops or drops the connection meanwhile.
  bool gotear(interno::Canal& canal, std::string_view cuerpo, std::chrono::milliseconds goteo,
              const Generacion& gen) {
    constexpr std::size_t kPiezasGoteo = 20;
    // The piece size is the ceiling of size / 20, at least 1, with a pause before each piece. 45
    // bytes over 1000 ms go as fifteen 3-byte pieces, 50 ms apart. An empty body sends nothing.
    const std::size_t pieza = std::max<std::size_t>(1, (cuerpo.size() + kPiezasGoteo - 1) / kPiezasGoteo);
    const auto pausa = goteo / kPiezasGoteo;
    while (!cuerpo.empty()) {
      {
        std::unique_lock<std::mutex> bloqueo(mutex);
        // wait_for returns true only when the predicate holds, meaning a stop or a drop.
        if (cambio.wait_for(bloqueo, pausa, [&] { return deteniendo || gen.cortada; })) return false;
      }
      if (!canal.escribir(cuerpo.substr(0, pieza))) return false;
      cuerpo.remove_prefix(std::min(pieza, cuerpo.size()));
    }
    return true;
  }

  void atender(red::Descriptor conexion, std::size_t numero, Generacion& gen) {
    // Declared first, so it is destroyed last, after the channel.
    const Cuenta cuenta{*this, gen};
    const red::Descriptor despertador = gen.despertador.lectura;
    // Either kind of channel is given the generation's wake-up descriptor.
    std::unique_ptr<interno::Canal> canal =
        tls ? tls->abrir(conexion, despertador) : interno::abrir_canal_plano(conexion, despertador);
    // A channel that cannot be opened ends the connection before any request is read, so nothing
    // is recorded.
    if (!canal) return;
    Lector lector(*canal);
    for (;;) {
      Solicitud solicitud;
      solicitud.conexion = numero;
      const Lectura lectura = leer_solicitud(lector, *canal, solicitud);
      if (lectura == Lectura::fin) break;
      if (lectura == Lectura::invalida) {
        Respuesta mala = Respuesta::texto(400, "solicitud mal formada");
        // A malformed request gets 400 with Connection: close, and the connection ends.
        canal->escribir(encabezado(mala, true) + mala.cuerpo);
        break;
      }

      // A request that got through as the server went down is neither recorded nor applied.
      if (cortada(gen)) break;
      const Turno turno = registrar(solicitud);
      const Respuesta respuesta = responder_con(turno.manejador, solicitud);
      if (!esperar_turno(respuesta, turno.liberaciones_vistas, gen)) break;

      const bool cierre =
          pide_cierre(solicitud) || lista_contiene(respuesta.cabeceras.valor("Connection"), "close");
      const std::string cabecera = encabezado(respuesta, cierre);
      if (respuesta.falla == Falla::cerrar) break;
      if (respuesta.falla == Falla::cortar_cuerpo) {
        canal->escribir(cabecera + respuesta.cuerpo.substr(0, respuesta.corte));
        // reiniciar follows the partial body. The return skips the orderly cerrar below.
        canal->reiniciar();
        return;
      }
      if (respuesta.falla == Falla::generar_cuerpo) {
        if (canal->escribir(cabecera)) generar(*canal, respuesta.largo_generado);
        break;
      }
      // A HEAD reply sends the header alone.
      const bool sin_cuerpo = solicitud.metodo == "HEAD";
      if (respuesta.caida.count() > 0) {
        // Down before the reply goes out, so whoever reads it finds the server refusing; this
        // connection still sends it (a small reply never waits for the socket) and then ends.
        try {
          caer(respuesta.caida, &gen);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "%s\n", e.what());
        }
        canal->escribir(sin_cuerpo ? cabecera : cabecera + respuesta.cuerpo);
        break;
      }
      // The header goes out first, then the body in pieces. The connection stays open for more
      // requests unless it must close.
      if (respuesta.goteo.count() > 0 && !sin_cuerpo) {
        if (!canal->escribir(cabecera) || !gotear(*canal, respuesta.cuerpo, respuesta.goteo, gen) || cierre)
          break;
        continue;
      }
      if (!canal->escribir(sin_cuerpo ? cabecera : cabecera + respuesta.cuerpo) || cierre) break;
    }
    canal->cerrar();
  }

  std::unique_ptr<interno::ContextoTls> tls;
  // The listener belongs to the acceptor (and to detener() once the acceptor ended).
  red::Escucha escucha;
  // Changes only in iniciar, so it is read without the mutex.
  std::uint16_t puerto = 0;  // set once at start; kept across outages
  std::thread aceptador;

  // hilos has its own mutex, so adding a thread does not need the main one.
  std::mutex mutex_hilos;
  std::vector<std::thread> hilos;

  // Everything below is guarded by `mutex`; `cambio` signals any change to it.
  mutable std::mutex mutex;
  mutable std::condition_variable cambio;
  bool deteniendo = false;
  bool escuchando = false;
  // Set to false when the acceptor returns. This lets caer and esperar_escucha stop waiting for a
  // listener that will never come back.
  bool aceptador_vivo = true;
  std::shared_ptr<Generacion> generacion;
  std::optional<std::chrono::steady_clock::time_point> caida_hasta;
  // Incremented by liberar_retenidas; each Turno compares it with the value it saw.
  std::uint64_t liberaciones = 0;
  std::size_t conexiones = 0;
  std::uint64_t generados = 0;
  std::map<std::pair<std::string, std::string>, std::deque<Manejador>> rutas;
  Manejador resto;
  // Every recorded request in order of registration, kept even when its connection was dropped
  // afterwards.
  std::vector<Solicitud> registro;
};

// nullptr means plain HTTP.
ServidorFalso::ServidorFalso() : interno_(std::make_unique<Interno>()) { interno_->iniciar(nullptr); }

// The TLS context is made first. Bad material throws here, before anything has started.
ServidorFalso::ServidorFalso(const OpcionesTls& tls) : interno_(std::make_unique<Interno>()) {
  std::string error;
  auto contexto = interno::crear_contexto_tls(tls, error);
  if (!contexto) throw std::runtime_error("fake server: " + error);
  interno_->iniciar(std::move(contexto));
}

ServidorFalso::~ServidorFalso() = default;

std::uint16_t ServidorFalso::puerto() const { return interno_->puerto; }

bool ServidorFalso::es_tls() const { return interno_->tls != nullptr; }

std::string ServidorFalso::url_base() const {
  // TLS uses the name localhost, while plain HTTP uses the loopback address.
  return (es_tls() ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(puerto());
}

std::string ServidorFalso::url(std::string_view destino) const { return url_base() + std::string(destino); }

void ServidorFalso::responder(std::string metodo, std::string ruta, Respuesta respuesta) {
  // The same reply is copied out for every request it serves.
  manejar(std::move(metodo), std::move(ruta),
          [respuesta = std::move(respuesta)](const Solicitud&) { return respuesta; });
}

void ServidorFalso::manejar(std::string metodo, std::string ruta, Manejador manejador) {
  std::lock_guard<std::mutex> bloqueo(interno_->mutex);
  // Appends, so repeated calls for one route make a sequence of handlers.
  interno_->rutas[{std::move(metodo), std::move(ruta)}].push_back(std::move(manejador));
}

void ServidorFalso::manejar_resto(Manejador manejador) {
  std::lock_guard<std::mutex> bloqueo(interno_->mutex);
  interno_->resto = std::move(manejador);
}

// Clears the script and the fallback but leaves the recorded requests.
void ServidorFalso::olvidar_guion() {
  std::lock_guard<std::mutex> bloqueo(interno_->mutex);
  interno_->rutas.clear();
  interno_->resto = nullptr;
}

std::vector<Solicitud> ServidorFalso::solicitudes() const {
  std::lock_guard<std::mutex> bloqueo(interno_->mutex);
  return interno_->registro;
}

std::size_t ServidorFalso::numero_solicitudes() const {
  std::lock_guard<std::mutex> bloqueo(interno_->mutex);
  return interno_->registro.size();
}

std::size_t ServidorFalso::conexiones_aceptadas() const {
  std::lock_guard<std::mutex> bloqueo(interno_->mutex);
  return interno_->conexiones;
}

std::uint64_t ServidorFalso::bytes_generados() const {
  std::lock_guard<std::mutex> bloqueo(interno_->mutex);
  return interno_->generados;
}

bool ServidorFalso::esperar_solicitudes(std::size_t cantidad,
                                        std::chrono::steady_clock::time_point limite) const {
  std::unique_lock<std::mutex> bloqueo(interno_->mutex);
  // Also stops waiting on a stop. The result is false when fewer requests were recorded by the
  // deadline.
  interno_->cambio.wait_until(bloqueo, limite,
                              [&] { return interno_->registro.size() >= cantidad || interno_->deteniendo; });
  return interno_->registro.size() >= cantidad;
}

bool ServidorFalso::esperar_solicitudes(std::size_t cantidad, std::chrono::milliseconds plazo) const {
  return esperar_solicitudes(cantidad, std::chrono::steady_clock::now() + plazo);
}

void ServidorFalso::liberar_retenidas() {
  {
    std::lock_guard<std::mutex> bloqueo(interno_->mutex);
    ++interno_->liberaciones;
  }
  interno_->cambio.notify_all();
}

// Called from a test, it returns only after every connection of the old generation has ended.
void ServidorFalso::caer(std::chrono::milliseconds duracion) { interno_->caer(duracion); }

bool ServidorFalso::esperar_escucha(std::chrono::milliseconds plazo) const {
  std::unique_lock<std::mutex> bloqueo(interno_->mutex);
  // True only when the server is listening again. A timeout, a stop or a dead acceptor gives
  // false.
  interno_->cambio.wait_for(bloqueo, plazo, [&] {
    return interno_->deteniendo || !interno_->aceptador_vivo || interno_->escuchando;
  });
  return !interno_->deteniendo && interno_->escuchando;
}

void ServidorFalso::detener() { interno_->detener(); }

}  // namespace agente::pruebas
