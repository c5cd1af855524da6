#pragma once
// What the agent tests share: a token store in memory whose failures a test scripts, a clock
// that moves only when the test moves it, and a fixture that builds an agent in its own folder
// against a fake server.
//
//   class MiPrueba : public PruebaAgente {};
//   TEST_F(MiPrueba, Algo) {
//     servidor().responder("POST", RUTA_LATIDO, Respuesta::json(200, "{}"));
//     auto agente = crear_vinculado();
//     agente->ciclo_sincronizacion(false);
//     reloj().avanzar(std::chrono::seconds(61));
//   }
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agente/agente_impl.h"
#include "agente/almacen_seguro.h"
#include "agente/config.h"
#include "agente/reloj.h"
#include "modelo/evento.h"
#include "modelo/politica.h"
#include "soporte/carpeta_temporal.h"
#include "soporte/servidor_falso.h"

namespace agente::pruebas {

inline constexpr std::string_view RUTA_POLITICA = "/productividad/agentes/politica";
inline constexpr std::string_view RUTA_LATIDO = "/productividad/agentes/latido";
inline constexpr std::string_view RUTA_EVENTOS = "/productividad/agentes/eventos";
inline constexpr std::string_view RUTA_CAPTURAS = "/productividad/agentes/capturas";
inline constexpr std::string_view TOKEN_PRUEBA = "tok-prueba-1";

// The kv values a link writes into the queue before its token is stored, as an earlier link of
// the test's PC left them: without them a stored token counts as no link.
inline constexpr std::pair<std::string_view, std::string_view> VALORES_VINCULO_PRUEBA[] = {
    {"slug", "pruebas"},
    {"aviso_aceptado", ""},
    {"perfil",
     R"({"agenteId":"ag-anterior","municipalidad":{"nombre":"Municipalidad de Pruebas","slug":"pruebas"},)"
     R"("trabajador":{"apellidos":"Soto","email":"","nombres":"Ana"}})"},
};
// Writes into the queue in dir_datos each of those values it does not hold yet. A file that is
// not a database is left alone.
void plantar_vinculo(const std::filesystem::path& dir_datos);

// The ids of an upload's batch ({"eventos": [{"id": ...}, ...]}), in order.
std::vector<std::string> ids_del_lote(const Solicitud& solicitud);
// Confirms every event of a batch, as a healthy server does.
Respuesta aceptar_lote(const Solicitud& solicitud);

// The token store's record, shared between the test and the store the agent owns. Every
// operation is counted; a failure set for an operation is answered until it is cleared.
class AlmacenMemoria {
 public:
  explicit AlmacenMemoria(std::optional<std::string> token = std::nullopt);

  // A store that works on this record, for `Agente::nuevo`.
  std::unique_ptr<AlmacenSeguro> crear();

  std::optional<std::string> token() const;
  void fijar_token(std::optional<std::string> token);
  // none: the operation works again.
  void fallar_leer(std::optional<std::string> texto);
  void fallar_guardar(std::optional<std::string> texto);
  void fallar_borrar(std::optional<std::string> texto);
  // Runs inside every `borrar`, on the caller's thread, before it answers; it may throw, to
  // stand for a store that breaks the rules.
  void al_borrar(std::function<void()> accion);
  // Runs inside every `guardar`, on the caller's thread (which holds the agent's state lock),
  // before the token is stored: the moment a program killed right then would leave behind.
  void al_guardar(std::function<void()> accion);

  int lecturas() const;
  int guardados() const;
  int borrados() const;
  // True once `borrar` has been called at least `cantidad` times; false at the deadline.
  bool esperar_borrados(int cantidad, std::chrono::milliseconds plazo = std::chrono::seconds(10)) const;

 private:
  class Almacen;
  struct Datos {
    mutable std::mutex mutex;
    mutable std::condition_variable cambio;
    std::optional<std::string> token;
    std::optional<std::string> fallo_leer, fallo_guardar, fallo_borrar;
    int lecturas = 0, guardados = 0, borrados = 0;
    std::function<void()> al_borrar;
    std::function<void()> al_guardar;
  };
  std::shared_ptr<Datos> datos_;
};

// Both faces of the clock, moved only by the test. Safe to read from any thread.
class RelojManual final : public Reloj {
 public:
  // 2024-05-06T10:00:00Z, and a monotonic instant an hour past the clock's epoch.
  RelojManual();

  Instante ahora_utc() const override;
  InstanteMonotono ahora_monotono() const override;

  // Moves both faces forward by d.
  void avanzar(std::chrono::nanoseconds d);
  void fijar_utc(Instante t);
  void fijar_monotono(InstanteMonotono t);

 private:
  mutable std::mutex mutex_;
  Instante utc_;
  InstanteMonotono monotono_;
};

// The UTC instant the manual clock starts at.
Instante inicio_reloj_manual();

// A policy differing from the default only where the test says.
Politica politica_version(std::int64_t version);

// Every queued event, oldest first. A row that does not read fails the test.
std::vector<Evento> eventos_en_cola(AgenteImpl& agente);
// The session kinds among them, in order ("inicio", "fin", ...).
std::vector<std::string> sesiones_en_cola(AgenteImpl& agente);

// Each test in its own folder, with a fake server, a manual clock and a token store in memory.
class PruebaAgente : public PruebaConCarpeta {
 protected:
  ServidorFalso& servidor() { return servidor_; }
  RelojManual& reloj() { return *reloj_; }
  AlmacenMemoria& almacen() { return almacen_; }

  // Where the agent keeps its queue.
  std::filesystem::path dir_datos() const;
  // Points at the fake server, data in dir_datos(), plataforma "windows", no domains, the
  // default timings.
  Config config_base() const;
  // The clock and short HTTPS time-outs.
  OpcionesAgente opciones() const;

  // An agent on that configuration (or the one given) and this fixture's token store;
  // a failure to build it fails the test and answers null.
  std::shared_ptr<AgenteImpl> crear();
  std::shared_ptr<AgenteImpl> crear(Config config);
  // The same, with TOKEN_PRUEBA in the store and the values its link wrote (plantar_vinculo).
  std::shared_ptr<AgenteImpl> crear_vinculado();
  std::shared_ptr<AgenteImpl> crear_vinculado(Config config);

  // How the agents created from now on rename a damaged queue file; none: the system's rename.
  void renombrar_cola_con(Renombrador renombrar) { renombrar_cola_ = std::move(renombrar); }

  // Requests recorded on a path, in order.
  std::vector<Solicitud> solicitudes_a(std::string_view ruta) const;

 private:
  ServidorFalso servidor_;
  std::shared_ptr<RelojManual> reloj_ = std::make_shared<RelojManual>();
  AlmacenMemoria almacen_;
  Renombrador renombrar_cola_;
};

}  // namespace agente::pruebas
