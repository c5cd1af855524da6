#pragma once
// The fake municipality server in a child process, for benchmarks that measure the agent's own
// CPU or memory: the server's work and what it keeps must not count as the agent's. It is
// started once, hands back its port and one agent token through a pipe, and ends when this
// process ends (its end of the pipe closes).
//
// An agent driven through the C interface against it, with the token in a store in memory:
//
//   MunicipalAparte& municipal = MunicipalAparte::unico();
//   AgenteC agente(municipal, carpeta);     // linked; the sync thread does not run yet
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "agente/agente_impl.h"
#include "agente_c.h"
#include "ayuda_bench.h"
#include "ffi/ffi.h"
#include "soporte/servidor_municipal.h"

namespace agente::bench {

class MunicipalAparte {
 public:
  static MunicipalAparte& unico() {
    static MunicipalAparte servidor;
    return servidor;
  }
  bool listo() const { return puerto_ != 0 && !token_.empty(); }
  std::string url_api() const { return "http://127.0.0.1:" + std::to_string(puerto_) + "/api/v1"; }
  const std::string& token() const { return token_; }

  ~MunicipalAparte() {
    if (fin_ >= 0) ::close(fin_);
    if (hijo_ > 0) ::waitpid(hijo_, nullptr, 0);
  }

 private:
  MunicipalAparte() {
    int datos[2];
    int fin[2];
    if (::pipe(datos) != 0 || ::pipe(fin) != 0) return;
    hijo_ = ::fork();
    if (hijo_ == 0) {
      ::close(datos[0]);
      ::close(fin[1]);
      int codigo = 0;
      try {
        pruebas::ServidorMunicipal municipal;
        const std::string token = municipal.emitir_token();
        const std::uint16_t puerto = municipal.puerto();
        const auto largo = static_cast<std::uint16_t>(token.size());
        if (::write(datos[1], &puerto, sizeof puerto) != sizeof puerto ||
            ::write(datos[1], &largo, sizeof largo) != sizeof largo ||
            ::write(datos[1], token.data(), token.size()) != static_cast<ssize_t>(token.size())) {
          codigo = 1;
        }
        ::close(datos[1]);
        char c;
        while (codigo == 0 && ::read(fin[0], &c, 1) > 0) {
        }
        municipal.servidor().detener();
      } catch (...) {
        codigo = 1;
      }
      // Nothing of the parent's state may run here: no static destructors, no buffers flushed.
      ::_exit(codigo);
    }
    ::close(datos[1]);
    ::close(fin[0]);
    fin_ = fin[1];
    std::uint16_t puerto = 0;
    std::uint16_t largo = 0;
    if (hijo_ > 0 && ::read(datos[0], &puerto, sizeof puerto) == sizeof puerto &&
        ::read(datos[0], &largo, sizeof largo) == sizeof largo) {
      std::string token(largo, '\0');
      if (::read(datos[0], token.data(), largo) == static_cast<ssize_t>(largo)) {
        puerto_ = puerto;
        token_ = std::move(token);
      }
    }
    ::close(datos[0]);
  }

  pid_t hijo_ = -1;
  int fin_ = -1;
  std::uint16_t puerto_ = 0;
  std::string token_;
};

// A token store in memory over the C callbacks, holding the server's token.
struct AlmacenMemoria {
  std::string token;

  static std::int32_t leer(void* contexto, std::uint8_t* buffer, std::size_t capacidad) {
    const std::string& t = static_cast<AlmacenMemoria*>(contexto)->token;
    if (t.size() > capacidad) return -1;
    std::memcpy(buffer, t.data(), t.size());
    return static_cast<std::int32_t>(t.size());
  }
  static std::int32_t guardar(void* contexto, const char* token) {
    static_cast<AlmacenMemoria*>(contexto)->token = token;
    return 0;
  }
  static std::int32_t borrar(void* contexto) {
    static_cast<AlmacenMemoria*>(contexto)->token.clear();
    return 0;
  }
  AlmacenSeguroC c() { return AlmacenSeguroC{this, &leer, &guardar, &borrar}; }
};

// A linked agent made by agente_crear on dir; released (stopped first) with the object.
class AgenteC {
 public:
  AgenteC(const MunicipalAparte& municipal, const std::filesystem::path& dir) {
    almacen_.token = municipal.token();
    if (!plantar_vinculo(dir)) return;
    const std::u8string ruta = dir.u8string();
    const std::string config = "{\"urlApi\":\"" + municipal.url_api() + "\",\"dirDatos\":\"" +
                               std::string(ruta.begin(), ruta.end()) +
                               "\",\"nombreEquipo\":\"PC-BENCH\",\"versionAgente\":\"0.1.0\","
                               "\"versionSo\":\"10.0.19045\",\"plataforma\":\"windows\","
                               "\"dominiosSoportados\":false}";
    h_ = agente_crear(config.c_str(), almacen_.c());
  }
  ~AgenteC() { agente_liberar(h_); }
  AgenteC(const AgenteC&) = delete;
  AgenteC& operator=(const AgenteC&) = delete;

  ManejadorAgente* get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  // The agent behind the handle, for what only the agent's own parts reach (its queue, one
  // cycle run by hand). agente_crear always makes an AgenteImpl.
  AgenteImpl& impl() const { return static_cast<AgenteImpl&>(*h_->agente); }

 private:
  AlmacenMemoria almacen_;
  ManejadorAgente* h_ = nullptr;
};

}  // namespace agente::bench
