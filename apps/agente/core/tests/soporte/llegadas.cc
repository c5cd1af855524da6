/*
 * Turns each arrival recorded by a ServidorMunicipal into one readable line, and through Llegadas
 * writes those lines with the local time in front. A background thread repeats pasada. Each pass
 * waits up to 250 ms on the server, formats the events, heartbeats and captures past the counters
 * kept from earlier passes, then writes the link codes whose state changed since last written. The
 * destructor stops the thread and runs one last pass without waiting. The counters and the code
 * map are used by one thread at a time: the watcher, then the destructor after the join.
 */
#include "soporte/llegadas.h"

#include <turbojpeg.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "modelo/tiempo.h"

namespace agente::pruebas {

namespace {

using nlohmann::json;

// Titles longer than this are cut for the line: a glance, not a record.
constexpr std::size_t kCaracteresTitulo = 100;

// Gives "" when the value is not an object, lacks the key or holds a non-string, so callers can
// format partial JSON without checks.
std::string texto_de(const json& objeto, const char* clave) {
  if (!objeto.is_object()) return "";
  const auto it = objeto.find(clave);
  return it != objeto.end() && it->is_string() ? it->get<std::string>() : "";
}

// Control characters would break the line; long texts are cut at a character boundary.
std::string legible(std::string_view texto, std::size_t maximo) {
  std::string salida;
  std::size_t caracteres = 0;
  // Counts characters, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx), and cuts before
  // a lead byte, so no sequence is split; with maximo 3, "añob" gives "año…".
  for (std::size_t i = 0; i < texto.size(); ++i) {
    const auto c = static_cast<unsigned char>(texto[i]);
    const bool continuacion = (c & 0xC0) == 0x80;
    if (!continuacion && ++caracteres > maximo) return salida + "…";
    // Bytes below 0x20 and DEL become spaces; bytes from 0x80 up pass through unchanged.
    salida.push_back(c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c));
  }
  return salida;
}

std::string duracion(std::string_view inicio, std::string_view fin) {
  const auto a = leer_fecha(inicio);
  const auto b = leer_fecha(fin);
  // Either timestamp unreadable gives "? s"; a fin before inicio gives negative seconds.
  if (!a || !b) return "? s";
  const std::int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(*b - *a).count();
  char texto[48];
  // Three forms: 1500 ms gives "1.5 s", 125000 ms gives "2 min 05 s", and 3725000 ms gives "1 h 02
  // min".
  if (ms < 60000) {
    std::snprintf(texto, sizeof texto, "%.1f s", static_cast<double>(ms) / 1000.0);
  } else if (ms < 3600000) {
    std::snprintf(texto, sizeof texto, "%lld min %02lld s", static_cast<long long>(ms / 60000),
                  static_cast<long long>(ms / 1000 % 60));
  } else {
    std::snprintf(texto, sizeof texto, "%lld h %02lld min", static_cast<long long>(ms / 3600000),
                  static_cast<long long>(ms / 60000 % 60));
  }
  return texto;
}

std::string tamano(std::size_t bytes) {
  char texto[32];
  // Divides by 1024 with one decimal: 1536 bytes gives "1.5 KB".
  std::snprintf(texto, sizeof texto, "%.1f KB", static_cast<double>(bytes) / 1024.0);
  return texto;
}

const char* nombre_estado(EstadoCodigo estado) {
  switch (estado) {
    case EstadoCodigo::pendiente:
      return "issued, waiting for approval";
    case EstadoCodigo::aprobado:
      return "approved";
    case EstadoCodigo::entregado:
      return "linked";
    case EstadoCodigo::rechazado:
      return "refused";
    case EstadoCodigo::vencido:
      return "expired";
  }
  // Reached only for a value outside the five enumerators.
  return "";
}

std::string hora_local() {
  const std::time_t ahora = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm partes{};
  // localtime_r fills the local tm rather than shared static storage, which matters on the watcher
  // thread.
  localtime_r(&ahora, &partes);
  char texto[16];
  std::strftime(texto, sizeof texto, "%H:%M:%S", &partes);
  return texto;
}

}  // namespace

std::string linea_evento(const EventoRecibido& evento) {
  const json& e = evento.valor;
  char tipo[16];
  // Pads the kind to 12 columns so details line up; the 16-byte buffer cuts a kind longer than 15
  // bytes.
  std::snprintf(tipo, sizeof tipo, "%-12s", evento.tipo.c_str());
  std::string linea = "event     " + std::string(tipo);
  if (evento.tipo == "uso_app") {
    // A missing app or ventana becomes an empty object, so texto_de yields "" instead of throwing.
    const json app = e.is_object() ? e.value("app", json::object()) : json::object();
    const json ventana = e.is_object() ? e.value("ventana", json::object()) : json::object();
    linea += legible(texto_de(app, "nombre"), 60) + " (" + legible(texto_de(app, "bundleId"), 60) + ")";
    const auto titulo = ventana.is_object() ? ventana.find("titulo") : ventana.end();
    // An empty string title is still quoted; only a missing or non-string title gives "(no
    // title)".
    if (ventana.is_object() && titulo != ventana.end() && titulo->is_string()) {
      linea.append(" \"").append(legible(titulo->get<std::string>(), kCaracteresTitulo)).append("\"");
    } else {
      linea += " (no title)";
    }
    linea.append(" ").append(duracion(texto_de(e, "inicio"), texto_de(e, "fin")));
  } else if (evento.tipo == "inactividad") {
    linea += duracion(texto_de(e, "inicio"), texto_de(e, "fin"));
  } else if (evento.tipo == "sesion") {
    linea += legible(texto_de(e, "evento"), 40);
  }
  // Kinds other than the three get only the prefix and the padded kind.
  return linea;
}

std::string linea_latido(const LatidoRecibido& latido) {
  const json& c = latido.cuerpo;
  std::string linea = "heartbeat " + legible(texto_de(c, "estado"), 40);
  const auto pendientes = c.find("pendientesEnCola");
  // The queue count is shown only when it is an integer.
  if (pendientes != c.end() && pendientes->is_number_integer()) {
    linea += ", " + std::to_string(pendientes->get<std::int64_t>()) + " pendientes";
  }
  const auto permisos = c.find("permisos");
  if (permisos != c.end() && permisos->is_object()) {
    linea += ", permisos";
    for (const char* clave : {"accesibilidad", "grabacionPantalla", "automatizacion"}) {
      // Each permission reads yes or no only for a JSON boolean; a missing key or any other type
      // shows "?".
      const json valor = permisos->value(clave, json());
      linea += std::string(" ") + clave + ":" +
               (valor == json(true)    ? "yes"
                : valor == json(false) ? "no"
                                       : "?");
    }
  }
  return linea;
}

std::string linea_captura(const CapturaRecibida& captura) {
  std::string linea = "capture   pantalla " + legible(captura.pantalla, 20) + ", ";
  // Dimensions are left out when the bytes hold no readable JPEG header; the size is always shown.
  if (const auto d = dimensiones_jpeg(captura.bytes)) {
    linea += std::to_string(d->first) + "x" + std::to_string(d->second) + ", ";
  }
  return linea + tamano(captura.bytes.size()) + ", tomadaEn " + legible(captura.tomada_en, 40);
}

std::string linea_vinculacion(const VinculacionEmitida& v) {
  std::string linea = "link      " + legible(v.slug, 60) + ": code " + legible(v.codigo_usuario, 20) + " " +
                      nombre_estado(v.estado);
  // Only a linked code shows the agent id.
  if (v.estado == EstadoCodigo::entregado) linea += " (" + v.agente_id + ")";
  return linea;
}

std::optional<std::pair<int, int>> dimensiones_jpeg(std::string_view jpeg) {
  const tjhandle tj = tjInitDecompress();
  if (tj == nullptr) return std::nullopt;
  int ancho = 0;
  int alto = 0;
  int submuestreo = 0;
  int colores = 0;
  const int leido =
      tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(jpeg.data()),
                          static_cast<unsigned long>(jpeg.size()), &ancho, &alto, &submuestreo, &colores);
  // The handle is destroyed before the result is checked, so it is released on both paths.
  tjDestroy(tj);
  if (leido != 0) return std::nullopt;
  return std::make_pair(ancho, alto);
}

Llegadas::Llegadas(const ServidorMunicipal& servidor, std::FILE* salida)
    : servidor_(servidor), salida_(salida), hilo_([this] { vigilar(); }) {}

Llegadas::~Llegadas() {
  fin_ = true;
  hilo_.join();
  // Runs after the join, without waiting, to write what arrived after the thread's last wait.
  pasada(false);
}

void Llegadas::vigilar() {
  while (!fin_) pasada(true);
}

void Llegadas::pasada(bool esperar) {
  std::vector<std::string> recibidas;
  // Moves each counter past the entries already formatted, and reports true once any new line was
  // collected.
  const auto recoger = [&](const ServidorMunicipal::Recibido& r) {
    for (; eventos_ < r.eventos.size(); ++eventos_) recibidas.push_back(linea_evento(r.eventos[eventos_]));
    for (; latidos_ < r.latidos.size(); ++latidos_) recibidas.push_back(linea_latido(r.latidos[latidos_]));
    for (; capturas_ < r.capturas.size(); ++capturas_)
      recibidas.push_back(linea_captura(r.capturas[capturas_]));
    return !recibidas.empty();
  };
  // Link steps change no list `esperar` watches: they are looked at after each wait, and come
  // first (a token is handed out before anything its agent sends).
  servidor_.esperar(recoger, esperar ? std::chrono::milliseconds(250) : std::chrono::milliseconds(0));
  std::vector<std::string> lineas;
  for (const VinculacionEmitida& v : servidor_.vinculaciones()) {
    const auto anterior = codigos_.find(v.codigo_usuario);
    // Each state of a code is written once: a code seen pending and then approved gives two lines.
    if (anterior != codigos_.end() && anterior->second == v.estado) continue;
    codigos_[v.codigo_usuario] = v.estado;
    lineas.push_back(linea_vinculacion(v));
  }
  // A pass with nothing new writes nothing, not even a time.
  if (lineas.empty() && recibidas.empty()) return;
  lineas.insert(lineas.end(), recibidas.begin(), recibidas.end());
  // One time stamp covers the whole batch, and the flush lets a reader of the file see it at once.
  const std::string hora = hora_local();
  for (const std::string& linea : lineas) std::fprintf(salida_, "%s %s\n", hora.c_str(), linea.c_str());
  std::fflush(salida_);
}

}  // namespace agente::pruebas
