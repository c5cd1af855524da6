#pragma once
// What the core's benchmarks share: the configuration of a Windows agent, a token store in
// memory, and the CPU time of this process and of its threads.
#include <sys/resource.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include "agente/almacen_seguro.h"
#include "agente/config.h"
#include "cola/cola.h"
#include "modelo/identidad.h"

namespace agente::bench {

// A Windows agent's configuration with its data in `dir` and that API address.
inline Config config_bench(const std::filesystem::path& dir, std::string url_api) {
  Config config;
  config.urlApi = std::move(url_api);
  const std::u8string ruta = dir.u8string();
  config.dirDatos = std::string(ruta.begin(), ruta.end());
  config.nombreEquipo = "PC-BENCH";
  config.versionAgente = "0.1.0";
  config.versionSo = "10.0.19045";
  config.plataforma = "windows";
  return config;
}

// Writes into the queue in `dir` the kv values a link leaves there, which a stored token needs to
// count as a link. False when the queue cannot be written.
inline bool plantar_vinculo(const std::filesystem::path& dir) {
  auto cola = Cola::abrir(dir / "cola.sqlite3");
  if (!cola) return false;
  const Perfil perfil{"ag-bench", {"pruebas", "Municipalidad de Pruebas"}, {"Ana", "Soto", ""}};
  return cola->cambiar_kv({{"slug", "pruebas"}, {"aviso_aceptado", ""}, {"perfil", perfil.a_texto()}})
      .has_value();
}

// Holds one token in memory, as the host's store would.
class AlmacenFijo final : public AlmacenSeguro {
 public:
  explicit AlmacenFijo(std::string token = "tok") : token_(std::move(token)) {}
  Esperado<std::optional<std::string>, std::string> leer() override {
    if (token_.empty()) return std::optional<std::string>();
    return std::optional<std::string>(token_);
  }
  Esperado<Nada, std::string> guardar(const std::string& token) override {
    token_ = token;
    return Nada{};
  }
  Esperado<Nada, std::string> borrar() override {
    token_.clear();
    return Nada{};
  }

 private:
  std::string token_;
};

// User and system CPU of every thread of this process so far, in seconds.
inline double cpu_proceso_s() {
  rusage uso{};
  getrusage(RUSAGE_SELF, &uso);
  return static_cast<double>(uso.ru_utime.tv_sec + uso.ru_stime.tv_sec) +
         static_cast<double>(uso.ru_utime.tv_usec + uso.ru_stime.tv_usec) / 1e6;
}

// CPU of the calling thread so far, in seconds.
inline double cpu_hilo_actual_s() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// CPU time of this process's thread with that name, in seconds (schedstat: nanoseconds on the
// CPU); none when there is no such thread.
inline std::optional<double> cpu_hilo_s(const std::string& nombre) {
  std::error_code ec;
  for (const auto& tarea : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(tarea.path() / "comm");
    std::string leido;
    std::getline(comm, leido);
    if (leido != nombre) continue;
    std::ifstream schedstat(tarea.path() / "schedstat");
    double ns = 0;
    if (schedstat >> ns) return ns / 1e9;
  }
  return std::nullopt;
}

}  // namespace agente::bench
