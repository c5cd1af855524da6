#pragma once
// The agent behind its public face (agente.h): the sync cycle and its phases, the state and
// the access that the agent's own parts and the tests need. Hosts include agente.h only; the
// contracts of the operations it declares are written there, not again here.
//
// Locks. The state (`EstadoInterno`) has one mutex and the queue (`Cola`) another; where both
// are needed the state is locked first and the queue inside it, never the reverse. The thread
// control's mutexes (`ControlSincronizacion`) are never held together with either of them nor
// with each other. No lock is held across a server request: a cycle copies what it needs,
// unlocks, talks to the server, and locks again to apply the reply.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "agente/agente.h"
#include "agente/almacen_seguro.h"
#include "agente/config.h"
#include "agente/estado.h"
#include "agente/estado_interno.h"
#include "agente/opciones_agente.h"
#include "agente/protegido.h"
#include "agente/reloj.h"
#include "agente/vinculacion.h"
#include "api/cliente_api.h"
#include "api/error_api.h"
#include "cola/cola.h"
#include "modelo/evento.h"
#include "modelo/politica.h"
#include "modelo/resultado.h"
#include "tramos/tramos.h"

namespace agente {

// The error text an unexpected fault inside a sync cycle leaves behind.
inline constexpr std::string_view ERROR_INTERNO_SINCRONIZACION = "error interno en la sincronizacion";
// The start-up notice (`Agente::aviso_inicio`) of a damaged queue file: this, the name the file
// was set aside as, and AVISO_COLA_DANADA_FIN.
inline constexpr std::string_view AVISO_COLA_DANADA = "la cola local estaba danada: se aparto como ";
inline constexpr std::string_view AVISO_COLA_DANADA_FIN = " y se empezo una cola nueva";
// Added to that notice when the link's values could not go into the new queue, so that the PC
// is no longer linked.
inline constexpr std::string_view AVISO_VINCULAR_OTRA_VEZ =
    "; este equipo quedo sin vincular: vinculalo otra vez";
// The start-up notice of a stored token whose link's values were not in the queue.
inline constexpr std::string_view AVISO_VINCULACION_PERDIDA =
    "la cola local no tenia los datos de la vinculacion: este equipo quedo sin vincular, vinculalo otra vez";
// Between two notices that the host takes at once (`Agente::tomar_aviso`).
inline constexpr std::string_view SEPARADOR_AVISOS = "; ";
// The queue's file in the data directory.
inline constexpr std::string_view ARCHIVO_COLA = "cola.sqlite3";
// The sync thread's name.
inline constexpr const char* NOMBRE_HILO_SINCRONIZACION = "zelvo-sync";

// Appends mas to eventos, in order.
void agregar_eventos(std::vector<Evento>& eventos, std::vector<Evento> mas);
// The time in the name of a queue file set aside: UTC in whole seconds, without the colons that
// Windows does not allow in a file name ("2024-05-06T100000Z").
std::string marca_de_tiempo(Instante ahora);
// AVISO_COLA_DANADA, the name the file was set aside as, AVISO_COLA_DANADA_FIN.
std::string aviso_cola_apartada(const std::filesystem::path& apartada);

// The sync thread's control. Each of its mutexes is taken alone.
struct ControlSincronizacion {
  // The sync thread's handle, from `Agente::iniciar` to `Agente::detener`.
  Protegido<std::optional<std::thread>> hilo{std::in_place};
  // The stop request, under the mutex that `despertar` waits with.
  std::mutex mutex_detener;
  std::condition_variable despertar;
  bool detener = false;
  // The sync thread has been started and not yet stopped.
  std::atomic<bool> en_marcha{false};
  // Serialises whole starts and stops, so that a start cannot clear the stop request of a stop
  // that is still joining the thread (which would then never see it).
  std::mutex mutex_arranque;
  // The stops under way, whose limit on the client's requests holds until the last one ends;
  // the earliest limit of those under way applies.
  std::mutex mutex_plazo;
  int detenciones = 0;
  std::optional<std::chrono::steady_clock::time_point> limite;
};

class AgenteImpl final : public Agente, public std::enable_shared_from_this<AgenteImpl> {
 public:
  // `Agente::nuevo` with the inner type and the test-only options, for the agent's own parts
  // and tests.
  static Resultado<std::shared_ptr<AgenteImpl>> crear(Config config, std::unique_ptr<AlmacenSeguro> almacen,
                                                      OpcionesAgente opciones = {});

  // A thread handle still stored is let go without joining; the thread holds its own
  // reference, so the agent never goes away under it.
  ~AgenteImpl() override;

  // --- Host operations (agente.h) -----------------------------------------------------------

  // Opens the session through `registrar_inicio_sesion` once the thread runs.
  void iniciar() override;
  void detener() override;
  void cerrar_cola() override;
  // Whether the sync thread has been started and not yet stopped.
  bool en_marcha() const { return control_.en_marcha.load(); }
  // Set once, at creation: the damaged queue file set aside, if one was.
  std::optional<std::string> aviso_inicio() const override { return aviso_inicio_; }
  std::optional<std::string> tomar_aviso() override;

  void fijar_permisos(Permisos permisos) override;
  // Queues the session event "inicio" once per run, while linked and not revoked.
  void registrar_inicio_sesion();
  void registrar_muestra(const Muestra& muestra) override;
  Resultado<Nada> registrar_evento_sesion(TipoEventoSesion tipo) override;

  // --- The sync cycle -----------------------------------------------------------------------

  // The sync thread's body: wait up to tickMs, run an unforced cycle, until stopped.
  void bucle_sincronizacion();
  // One cycle on the calling thread. forzar skips the backoff and sends the heartbeat even
  // when it is not due. Every outcome is recorded in the state; nothing is raised for a failed
  // exchange.
  void ciclo_sincronizacion(bool forzar);

  // Phases, in the order the cycle runs them. Those that return bool answer whether the cycle
  // goes on.
  void sondear_vinculacion();
  bool refrescar_politica(const std::string& token);
  bool subir_eventos(const std::string& token);
  // Whether a heartbeat went out (answered or not): false when none was due.
  bool enviar_latido(const std::string& token, bool forzar);
  bool subir_capturas(const std::string& token);

  // The first thing of every cycle. A queue that a statement found damaged is set aside and
  // replaced by a new one (`Cola::apartar_danada`), into which the link's kv values and the
  // policy in force go again from memory, so that recording goes on under the same link. A linked
  // agent whose values cannot all be written there is no longer linked: its token is deleted, as
  // at a start without them. Either way the user is told once (`tomar_aviso`), and the capture
  // files whose rows went with the old file are deleted. When the file cannot be replaced, the
  // last error says why and the next attempt waits as the backoff does after as many failures.
  void reponer_cola_danada();
  // Next in every cycle, for an agent that could not read its link's values at start
  // (`EstadoInterno::vinculo_sin_leer`): reads them again. Read and whole, the link is restored
  // as a start restores it and recording begins (with the session start, unless the agent is
  // stopped or a stop or unlink is under way); read and absent, the PC is unlinked as at a start
  // without them, and the user told; still unreadable, the next attempt waits like a failed
  // set-aside. A forced cycle (a stop's, an unlink's) reads at once, whatever that wait: it is
  // the last chance to deliver what the link queued.
  void releer_vinculo(bool forzar);

  // Records one failed server exchange of a cycle: the last error and the backoff, or on a
  // revocation the wipe of token, session and queue.
  void manejar_error(ErrorApi error);
  // Records one successful exchange: online, no failures, no wait.
  void registrar_exito();
  // Makes a received policy current: stores it, and when anything differs re-arms the segment
  // builder (closing the open segment).
  void aplicar_politica(Politica politica);

  // --- Enrolment and unlink (vinculacion.cc) ------------------------------------------------

  Resultado<Vinculacion> iniciar_vinculacion(std::string_view slug) override;
  void cancelar_vinculacion() override;
  Resultado<Nada> desvincular() override;
  // The poll's success branch, entered with the state lock the poll applied its outcome under
  // (released here). In this order, so that a link ends up whole or not at all whenever the
  // program is stopped: drops what an earlier link of another worker left queued, writes the
  // link's kv values in one transaction, stores the token (the kv values go back as they were
  // when that fails), then installs identity, policy and session. slug is the one that was
  // polled.
  void completar_vinculacion(Protegido<EstadoInterno>::Guardia estado, TokenListo listo, std::string slug);

  // --- Status (estado.cc) -------------------------------------------------------------------

  Estado estado() override;

  // --- Screen captures (capturas.cc) -------------------------------------------------------

  bool debe_capturar() override;
  Resultado<Nada> guardar_captura(std::span<const std::uint8_t> jpeg, std::int64_t pantalla) override;
  // Deletes, best effort, the capture files whose rows a revocation, an unlink or a new link of
  // another worker dropped. Call it with no lock held, after the rows are gone.
  void borrar_capturas_descartadas();
  // Deletes, best effort, the partial files of captures whose storing never finished: a picture
  // of the screen that nothing will ever upload, left by a program that ended while writing it.
  // Only names the agent gives such files ("<ULID>.jpg.tmp") go. Call it where no capture can
  // still be stored for a link: at start, or once the PC is unlinked or revoked (a capture
  // being written then is refused anyway). With no lock held.
  void borrar_capturas_a_medias();

  // --- Access for the agent's own parts and for tests ---------------------------------------

  const Config& config() const { return config_; }
  Cola& cola() { return cola_; }
  const ClienteApi& api() const { return api_; }
  const Reloj& reloj() const { return *reloj_; }
  // The state, locked until the guard goes away. Call no operation of the agent while holding
  // it: the lock is not re-entrant.
  [[nodiscard]] Protegido<EstadoInterno>::Guardia bloquear_estado() { return estado_.bloquear(); }

 private:
  AgenteImpl(Config config, Cola cola, ClienteApi api, std::unique_ptr<AlmacenSeguro> almacen,
             EstadoInterno estado, std::shared_ptr<const Reloj> reloj,
             std::chrono::milliseconds plazo_detener, std::optional<std::string> aviso_inicio);

  // The cycle run by the loop, with an unexpected fault turned into the last error.
  void ciclo_protegido(bool forzar);
  // `registrar_inicio_sesion` on the state its caller holds.
  void abrir_sesion(EstadoInterno& estado, Instante ahora, InstanteMonotono monotono);
  // A stop or an unlink in `EstadoInterno::cierres`: counted in by empezar, on the state its
  // caller holds; counted out by terminar (which takes the lock) or at the end of the scope.
  class CierreEnCurso {
   public:
    explicit CierreEnCurso(AgenteImpl& agente) : agente_(agente) {}
    CierreEnCurso(const CierreEnCurso&) = delete;
    CierreEnCurso& operator=(const CierreEnCurso&) = delete;
    ~CierreEnCurso() { terminar(); }
    void empezar(EstadoInterno& estado);
    void terminar() noexcept;

   private:
    AgenteImpl& agente_;
    bool contado_ = false;
  };
  // Whether a repair of the queue may be tried now, and, on the locked state, the wait before
  // the next after one that failed.
  bool reparacion_debida();
  void reparacion_fallida(EstadoInterno& estado);
  // A stop's bound on the client's requests: set from now for plazo_detener_, lifted when
  // the last stop under way ends.
  void abrir_plazo_detener();
  void cerrar_plazo_detener();

  Config config_;
  Cola cola_;
  ClienteApi api_;
  std::unique_ptr<AlmacenSeguro> almacen_;
  Protegido<EstadoInterno> estado_;
  ControlSincronizacion control_;
  std::shared_ptr<const Reloj> reloj_;
  std::chrono::milliseconds plazo_detener_;
  const std::optional<std::string> aviso_inicio_;
};

}  // namespace agente
