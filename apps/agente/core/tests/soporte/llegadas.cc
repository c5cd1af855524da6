#include "soporte/llegadas.h"

#include <charconv>
#include <chrono>
#include <ctime>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace agente::pruebas {

namespace {

using nlohmann::json;

// Titles longer than this are cut for the line: a glance, not a record.
constexpr std::size_t kCaracteresTitulo = 100;

std::string texto_de(const json& objeto, const char* clave) {
  if (!objeto.is_object()) return "";
  const auto it = objeto.find(clave);
  return it != objeto.end() && it->is_string() ? it->get<std::string>() : "";
}

// Control characters would break the line; long texts are cut at a character boundary.
std::string legible(std::string_view texto, std::size_t maximo) {
  std::string salida;
  std::size_t caracteres = 0;
  for (std::size_t i = 0; i < texto.size(); ++i) {
    const auto c = static_cast<unsigned char>(texto[i]);
    const bool continuacion = (c & 0xC0) == 0x80;
    if (!continuacion && ++caracteres > maximo) return salida + "…";
    salida.push_back(c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c));
  }
  return salida;
}

int leer_numero(std::string_view texto, std::size_t desde, std::size_t largo, bool& valido) {
  int valor = 0;
  if (desde + largo > texto.size()) {
    valido = false;
    return 0;
  }
  const char* inicio = texto.data() + desde;
  const auto [fin, error] = std::from_chars(inicio, inicio + largo, valor);
  if (error != std::errc() || fin != inicio + largo) valido = false;
  return valor;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t dias_desde_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Milliseconds since the epoch of "2026-12-13T10:02:03.123Z" (the agent's form).
std::optional<std::int64_t> milisegundos(std::string_view t) {
  if (t.size() != 24 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' ||
      t[19] != '.' || t[23] != 'Z') {
    return std::nullopt;
  }
  bool valido = true;
  const int y = leer_numero(t, 0, 4, valido);
  const int mes = leer_numero(t, 5, 2, valido);
  const int d = leer_numero(t, 8, 2, valido);
  const int h = leer_numero(t, 11, 2, valido);
  const int min = leer_numero(t, 14, 2, valido);
  const int s = leer_numero(t, 17, 2, valido);
  const int ms = leer_numero(t, 20, 3, valido);
  if (!valido || mes < 1 || mes > 12 || d < 1 || d > 31) return std::nullopt;
  const std::int64_t dias = dias_desde_civil(y, static_cast<unsigned>(mes), static_cast<unsigned>(d));
  return ((dias * 24 + h) * 60 + min) * 60000 + s * 1000 + ms;
}

std::string duracion(std::string_view inicio, std::string_view fin) {
  const auto a = milisegundos(inicio);
  const auto b = milisegundos(fin);
  if (!a || !b) return "? s";
  const std::int64_t ms = *b - *a;
  char texto[48];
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
  return "";
}

std::string hora_local() {
  const std::time_t ahora = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm partes{};
  localtime_r(&ahora, &partes);
  char texto[16];
  std::strftime(texto, sizeof texto, "%H:%M:%S", &partes);
  return texto;
}

}  // namespace

std::string linea_evento(const EventoRecibido& evento) {
  const json& e = evento.valor;
  char tipo[16];
  std::snprintf(tipo, sizeof tipo, "%-12s", evento.tipo.c_str());
  std::string linea = "event     " + std::string(tipo);
  if (evento.tipo == "uso_app") {
    const json app = e.is_object() ? e.value("app", json::object()) : json::object();
    const json ventana = e.is_object() ? e.value("ventana", json::object()) : json::object();
    linea += legible(texto_de(app, "nombre"), 60) + " (" + legible(texto_de(app, "bundleId"), 60) + ")";
    const auto titulo = ventana.is_object() ? ventana.find("titulo") : ventana.end();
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
  return linea;
}

std::string linea_latido(const LatidoRecibido& latido) {
  const json& c = latido.cuerpo;
  std::string linea = "heartbeat " + legible(texto_de(c, "estado"), 40);
  const auto pendientes = c.find("pendientesEnCola");
  if (pendientes != c.end() && pendientes->is_number_integer()) {
    linea += ", " + std::to_string(pendientes->get<std::int64_t>()) + " pendientes";
  }
  const auto permisos = c.find("permisos");
  if (permisos != c.end() && permisos->is_object()) {
    linea += ", permisos";
    for (const char* clave : {"accesibilidad", "grabacionPantalla", "automatizacion"}) {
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
  if (const auto d = dimensiones_jpeg(captura.bytes)) {
    linea += std::to_string(d->first) + "x" + std::to_string(d->second) + ", ";
  }
  return linea + tamano(captura.bytes.size()) + ", tomadaEn " + legible(captura.tomada_en, 40);
}

std::string linea_vinculacion(const VinculacionEmitida& v) {
  std::string linea = "link      " + legible(v.slug, 60) + ": code " + legible(v.codigo_usuario, 20) + " " +
                      nombre_estado(v.estado);
  if (v.estado == EstadoCodigo::entregado) linea += " (" + v.agente_id + ")";
  return linea;
}

std::optional<std::pair<int, int>> dimensiones_jpeg(std::string_view jpeg) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(jpeg[i]); };
  if (jpeg.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8) return std::nullopt;
  std::size_t i = 2;
  while (i + 4 <= jpeg.size()) {
    if (byte(i) != 0xFF) return std::nullopt;
    const unsigned char marca = byte(i + 1);
    if (marca == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    const std::size_t largo = static_cast<std::size_t>(byte(i + 2)) << 8 | byte(i + 3);
    const bool es_marco = marca >= 0xC0 && marca <= 0xCF && marca != 0xC4 && marca != 0xC8 && marca != 0xCC;
    if (es_marco) {
      if (i + 9 > jpeg.size()) return std::nullopt;
      const int alto = byte(i + 5) << 8 | byte(i + 6);
      const int ancho = byte(i + 7) << 8 | byte(i + 8);
      return std::make_pair(ancho, alto);
    }
    if (largo < 2) return std::nullopt;
    i += 2 + largo;
  }
  return std::nullopt;
}

Llegadas::Llegadas(const ServidorMunicipal& servidor, std::FILE* salida)
    : servidor_(servidor), salida_(salida), hilo_([this] { vigilar(); }) {}

Llegadas::~Llegadas() {
  fin_ = true;
  hilo_.join();
  pasada(false);
}

void Llegadas::vigilar() {
  while (!fin_) pasada(true);
}

void Llegadas::pasada(bool esperar) {
  std::vector<std::string> recibidas;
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
    if (anterior != codigos_.end() && anterior->second == v.estado) continue;
    codigos_[v.codigo_usuario] = v.estado;
    lineas.push_back(linea_vinculacion(v));
  }
  if (lineas.empty() && recibidas.empty()) return;
  lineas.insert(lineas.end(), recibidas.begin(), recibidas.end());
  const std::string hora = hora_local();
  for (const std::string& linea : lineas) std::fprintf(salida_, "%s %s\n", hora.c_str(), linea.c_str());
  std::fflush(salida_);
}

}  // namespace agente::pruebas
