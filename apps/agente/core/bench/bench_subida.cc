// The event upload through real sync cycles, against what its parts cost on their own.
//
// - Draining 100000 queued events (200 batches of 500) must take at most twice the sum of the
//   bare steps of one batch (read 500 rows, build the body, POST it, delete 500 ids) times the
//   number of batches. The counter "razon" is that quotient.
// - An agent draining a full queue (200000 events) must stay under 40 MB resident. The counters
//   give VmRSS before the drain and VmHWM during it (the peak is reset first).
//
// The fake server runs in a child process: it keeps every request it receives, and that memory
// must not count as the agent's. Run alone for clean memory figures:
//   scripts/bench.sh --benchmark_filter=Subida
#include <benchmark/benchmark.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agente/agente_impl.h"
#include "agente/subida_lote.h"
#include "ayuda_bench.h"
#include "soporte/carpeta_temporal.h"
#include "soporte/servidor_falso.h"

namespace agente {
namespace {

using pruebas::Respuesta;
using pruebas::ServidorFalso;
using pruebas::Solicitud;
using Cronometro = std::chrono::steady_clock;

constexpr std::string_view kRutaEventos = "/api/v1/productividad/agentes/eventos";
constexpr std::int64_t kEventosDrenaje = 100000;

// Accepts every id of the batch. The ids are found by a scan: the server's own work should
// weigh as little as possible in either measurement.
Respuesta aceptar_todo(const Solicitud& s) {
  static constexpr std::string_view kClave = "\"id\":\"";
  std::string cuerpo = "{\"aceptados\":[";
  bool primero = true;
  for (std::size_t i = s.cuerpo.find(kClave); i != std::string::npos; i = s.cuerpo.find(kClave, i)) {
    i += kClave.size();
    const std::size_t fin = s.cuerpo.find('"', i);
    if (fin == std::string::npos) break;
    if (!primero) cuerpo += ',';
    primero = false;
    cuerpo.append(s.cuerpo, i - 1, fin - i + 2);
  }
  cuerpo += "]}";
  return Respuesta::json(200, std::move(cuerpo));
}

// The server in a child process, started once and ended when this process ends (its end of
// the pipe closes).
class ServidorAparte {
 public:
  static ServidorAparte& unico() {
    static ServidorAparte servidor;
    return servidor;
  }
  bool listo() const { return puerto_ != 0; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(puerto_) + "/api/v1"; }

  ~ServidorAparte() {
    if (fin_ >= 0) ::close(fin_);
    if (hijo_ > 0) ::waitpid(hijo_, nullptr, 0);
  }

 private:
  ServidorAparte() {
    int puerto[2];
    int fin[2];
    if (::pipe(puerto) != 0 || ::pipe(fin) != 0) return;
    hijo_ = ::fork();
    if (hijo_ == 0) {
      ::close(puerto[0]);
      ::close(fin[1]);
      int codigo = 0;
      try {
        ServidorFalso servidor;
        servidor.manejar("POST", std::string(kRutaEventos), aceptar_todo);
        servidor.responder("GET", "/api/v1/productividad/agentes/politica", Respuesta::json(200, "{}"));
        servidor.responder("POST", "/api/v1/productividad/agentes/latido", Respuesta::json(200, "{}"));
        const std::uint16_t p = servidor.puerto();
        if (::write(puerto[1], &p, sizeof p) != sizeof p) codigo = 1;
        char c;
        while (codigo == 0 && ::read(fin[0], &c, 1) > 0) {
        }
        servidor.detener();
      } catch (...) {
        codigo = 1;
      }
      // Nothing of the parent's state may run here: no static destructors, no buffers flushed.
      ::_exit(codigo);
    }
    ::close(puerto[1]);
    ::close(fin[0]);
    fin_ = fin[1];
    std::uint16_t p = 0;
    if (hijo_ > 0 && ::read(puerto[0], &p, sizeof p) == sizeof p) puerto_ = p;
    ::close(puerto[0]);
  }

  pid_t hijo_ = -1;
  int fin_ = -1;
  std::uint16_t puerto_ = 0;
};

// A typical closed segment: about 250 bytes of stored text.
Evento evento(std::int64_t n) {
  std::string id = std::to_string(n);
  id.insert(0, 26 - id.size(), '0');
  const Instante inicio = Instante(std::chrono::seconds(1'714'989'600)) + std::chrono::milliseconds(n * 1000);
  return UsoApp{std::move(id),
                inicio,
                inicio + std::chrono::seconds(5),
                {"C:\\Program Files\\Editor\\editor.exe", "Editor"},
                {"Informe mensual de la municipalidad - Editor", std::nullopt}};
}

bool llenar(Cola& cola, std::int64_t desde, std::int64_t cantidad) {
  constexpr std::int64_t kTanda = 2000;
  for (std::int64_t n = desde; n < desde + cantidad; n += kTanda) {
    std::vector<Evento> eventos;
    for (std::int64_t i = n; i < std::min(n + kTanda, desde + cantidad); ++i) eventos.push_back(evento(i));
    if (!cola.encolar_eventos(eventos)) return false;
  }
  return true;
}

std::shared_ptr<AgenteImpl> crear_agente(const std::filesystem::path& carpeta, benchmark::State& estado) {
  Config config;
  config.urlApi = ServidorAparte::unico().base();
  const std::u8string ruta = carpeta.u8string();
  config.dirDatos = std::string(ruta.begin(), ruta.end());
  config.nombreEquipo = "PC";
  config.versionAgente = "0.1.0";
  config.versionSo = "10.0.19045";
  config.plataforma = "windows";
  OpcionesAgente opciones;
  AjustesPrueba ajustes;
  ajustes.entorno = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  opciones.ajustes_api = std::move(ajustes);
  if (!bench::plantar_vinculo(carpeta)) {
    estado.SkipWithError("no se pudo escribir la vinculacion");
    return nullptr;
  }
  auto agente = AgenteImpl::crear(std::move(config), std::make_unique<bench::AlmacenFijo>("tok-bench"),
                                  std::move(opciones));
  if (!agente) {
    estado.SkipWithError(agente.error().texto().c_str());
    return nullptr;
  }
  return std::move(agente).value();
}

// Unforced cycles until the queue is empty; false when that does not happen in a sane number of
// cycles (a failed exchange backs off, and the loop would spin).
bool drenar(AgenteImpl& agente, std::int64_t eventos, const std::function<void()>& tras_ciclo = {}) {
  const std::int64_t ciclos = eventos / (EVENTOS_POR_LOTE * LOTES_POR_CICLO) + 2;
  for (std::int64_t i = 0; i < ciclos && agente.cola().contar_eventos() > 0; ++i) {
    agente.ciclo_sincronizacion(false);
    if (tras_ciclo) tras_ciclo();
  }
  return agente.cola().contar_eventos() == 0;
}

template <class F>
double segundos_por_vez(int veces, F&& f) {
  const auto inicio = Cronometro::now();
  for (int i = 0; i < veces; ++i) f();
  return std::chrono::duration<double>(Cronometro::now() - inicio).count() / veces;
}

struct Bases {
  double leer = 0, cuerpo = 0, post = 0, borrar = 0;
  double total() const { return leer + cuerpo + post + borrar; }
};

// The bare steps of one batch, each on its own, on a queue as full as the drained one.
std::optional<Bases> medir_bases(benchmark::State& estado) {
  agente::pruebas::CarpetaTemporal carpeta;
  auto cola = Cola::abrir(carpeta.ruta() / "cola.sqlite3");
  if (!cola || !llenar(*cola, 0, kEventosDrenaje)) {
    estado.SkipWithError("no se pudo llenar la cola de referencia");
    return std::nullopt;
  }
  AjustesPrueba ajustes;
  ajustes.entorno = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  auto api = ClienteApi::nuevo(ServidorAparte::unico().base(), "0.1.0", "windows", ajustes);
  if (!api) {
    estado.SkipWithError(api.error().texto().c_str());
    return std::nullopt;
  }
  constexpr int kVeces = 40;
  Bases bases;
  bool bien = true;

  std::vector<FilaEvento> filas;
  bases.leer = segundos_por_vez(kVeces, [&] {
    auto leidas = cola->leer_eventos(EVENTOS_POR_LOTE);
    bien = bien && leidas && leidas->size() == static_cast<std::size_t>(EVENTOS_POR_LOTE);
    if (leidas) filas = std::move(*leidas);
  });

  nlohmann::json valor;
  bases.cuerpo = segundos_por_vez(kVeces, [&] {
    LoteEventos lote;
    for (const FilaEvento& f : filas) {
      auto e = Evento::desde_texto(f.json);
      bien = bien && e;
      if (e) lote.eventos.push_back(std::move(e).value());
    }
    valor = lote.a_valor();
  });

  bases.post = segundos_por_vez(kVeces, [&] {
    auto r = enviar(con_json(
        con_token(api->solicitud(Metodo::post, "/productividad/agentes/eventos"), "tok-bench"), valor));
    bien = bien && r;
  });

  std::vector<std::string> ids;
  for (const FilaEvento& f : filas) ids.push_back(f.id);
  std::int64_t siguiente = kEventosDrenaje;
  double borrado = 0;
  for (int i = 0; i < kVeces; ++i) {
    // Each time the 500 oldest rows, as the drain deletes them; the queue keeps its size.
    auto leidas = cola->leer_eventos(EVENTOS_POR_LOTE);
    bien = bien && leidas && llenar(*cola, siguiente, EVENTOS_POR_LOTE);
    siguiente += EVENTOS_POR_LOTE;
    std::vector<std::string> viejos;
    if (leidas) {
      for (const FilaEvento& f : *leidas) viejos.push_back(f.id);
    }
    borrado += segundos_por_vez(1, [&] { bien = bien && cola->borrar_eventos(viejos); });
  }
  bases.borrar = borrado / kVeces;

  if (!bien) {
    estado.SkipWithError("un paso de referencia fallo");
    return std::nullopt;
  }
  return bases;
}

void BM_Subida_Drenar100k(benchmark::State& estado) {
  if (!ServidorAparte::unico().listo()) {
    estado.SkipWithError("el servidor falso no arranco");
    return;
  }
  const std::int64_t lotes = kEventosDrenaje / EVENTOS_POR_LOTE;
  double drenaje = 0;
  for (auto _ : estado) {
    agente::pruebas::CarpetaTemporal carpeta;
    auto agente = crear_agente(carpeta.ruta(), estado);
    if (!agente) return;
    if (!llenar(agente->cola(), 0, kEventosDrenaje)) {
      estado.SkipWithError("no se pudo llenar la cola");
      return;
    }
    const auto inicio = Cronometro::now();
    const bool vacia = drenar(*agente, kEventosDrenaje);
    const double segundos = std::chrono::duration<double>(Cronometro::now() - inicio).count();
    if (!vacia) {
      const auto error = agente->bloquear_estado()->ultimo_error;
      estado.SkipWithError(("la cola no se vacio: " + error.value_or("?")).c_str());
      return;
    }
    estado.SetIterationTime(segundos);
    drenaje += segundos;
  }
  const auto bases = medir_bases(estado);
  if (!bases) return;
  const double por_drenaje = drenaje / static_cast<double>(estado.iterations());
  const double referencia = bases->total() * static_cast<double>(lotes);
  estado.counters["lotes"] = static_cast<double>(lotes);
  estado.counters["leer_us"] = bases->leer * 1e6;
  estado.counters["cuerpo_us"] = bases->cuerpo * 1e6;
  estado.counters["post_us"] = bases->post * 1e6;
  estado.counters["borrar_us"] = bases->borrar * 1e6;
  estado.counters["referencia_ms"] = referencia * 1e3;
  estado.counters["drenaje_ms"] = por_drenaje * 1e3;
  estado.counters["razon"] = por_drenaje / referencia;
  estado.SetItemsProcessed(estado.iterations() * kEventosDrenaje);
}
BENCHMARK(BM_Subida_Drenar100k)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Resident memory in MiB, from /proc/self/status ("VmRSS", "VmHWM").
double memoria_mib(std::string_view campo) {
  std::ifstream estado("/proc/self/status");
  std::string linea;
  while (std::getline(estado, linea)) {
    if (linea.compare(0, campo.size(), campo) == 0 && linea.size() > campo.size() &&
        linea[campo.size()] == ':') {
      return std::strtod(linea.c_str() + campo.size() + 1, nullptr) / 1024.0;
    }
  }
  return -1;
}

void BM_Subida_Memoria200k(benchmark::State& estado) {
  if (!ServidorAparte::unico().listo()) {
    estado.SkipWithError("el servidor falso no arranco");
    return;
  }
  for (auto _ : estado) {
    agente::pruebas::CarpetaTemporal carpeta;
    auto agente = crear_agente(carpeta.ruta(), estado);
    if (!agente) return;
    if (!llenar(agente->cola(), 0, MAXIMO_EVENTOS_COLA)) {
      estado.SkipWithError("no se pudo llenar la cola");
      return;
    }
    const double antes = memoria_mib("VmRSS");
    // The peak so far belongs to whatever ran before; from here on it is the drain's.
    std::ofstream limpiar("/proc/self/clear_refs");
    limpiar << "5" << std::flush;
    const bool reiniciado = limpiar.good();
    double maximo = antes;
    const bool vacia =
        drenar(*agente, MAXIMO_EVENTOS_COLA, [&] { maximo = std::max(maximo, memoria_mib("VmRSS")); });
    if (!vacia) {
      estado.SkipWithError("la cola no se vacio");
      return;
    }
    estado.counters["rss_antes_MiB"] = antes;
    estado.counters["rss_max_MiB"] = maximo;
    estado.counters["hwm_MiB"] = memoria_mib("VmHWM");
    estado.counters["hwm_reiniciado"] = reiniciado ? 1 : 0;
  }
  estado.SetItemsProcessed(estado.iterations() * MAXIMO_EVENTOS_COLA);
}
BENCHMARK(BM_Subida_Memoria200k)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace agente
