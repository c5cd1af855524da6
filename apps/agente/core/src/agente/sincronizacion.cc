// The sync thread, the frame of a cycle, and the bookkeeping every phase shares: the backoff
// after failed exchanges and the wipe after a revocation.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agente/agente_impl.h"
#include "agente/hilo.h"
#include "agente/valores_vinculo.h"
#include "modelo/identidad.h"

namespace agente {

namespace {

// The longest single wait of the loop. A tickMs beyond it would only be read as "no automatic
// cycles", and a wait that long overflows some condition variables' clock conversions; a cycle
// once a day instead changes nothing that matters.
constexpr std::uint64_t kTickMaximoMs = 24ull * 60 * 60 * 1000;

// base × 2^(fallos − 1) in milliseconds, or maximo when that overflows or reaches it.
std::uint64_t espera_ms(std::uint64_t base, std::uint64_t maximo, std::uint32_t fallos) {
  const unsigned exponente = fallos - 1;  // fallos is 1..MAX_FALLOS here
  if (base > (std::numeric_limits<std::uint64_t>::max() >> exponente)) return maximo;
  const std::uint64_t producto = base << exponente;
  return producto >= maximo ? maximo : producto;
}

// A notice not yet handed over is not lost to the next one: both reach the user.
void agregar_aviso(EstadoInterno& estado, std::string aviso) {
  estado.aviso = estado.aviso ? *estado.aviso + std::string(SEPARADOR_AVISOS) + aviso : std::move(aviso);
}

}  // namespace

void AgenteImpl::iniciar() {
  {
    std::lock_guard<std::mutex> arranque(control_.mutex_arranque);
    {
      std::lock_guard<std::mutex> cerrojo(control_.mutex_detener);
      control_.detener = false;
    }
    if (!control_.en_marcha.exchange(true)) {
      std::thread hilo;
      try {
        hilo = std::thread([yo = shared_from_this()] {
          nombrar_hilo_actual(NOMBRE_HILO_SINCRONIZACION);
          try {
            yo->bucle_sincronizacion();
          } catch (...) {
            // The loop already absorbs every fault of a cycle; nothing else may end the
            // process from this thread.
          }
        });
      } catch (...) {
        // No sync thread means an agent that never uploads and never learns of a revocation:
        // not a state to run on.
        std::fputs("hilo de sincronizacion\n", stderr);
        std::abort();
      }
      auto guardado = control_.hilo.bloquear();
      if (*guardado && (*guardado)->joinable()) (*guardado)->detach();
      *guardado = std::move(hilo);
    }
  }
  registrar_inicio_sesion();
}

void AgenteImpl::abrir_plazo_detener() {
  const auto limite = std::chrono::steady_clock::now() + plazo_detener_;
  std::lock_guard<std::mutex> cerrojo(control_.mutex_plazo);
  ++control_.detenciones;
  if (!control_.limite || limite < *control_.limite) control_.limite = limite;
  api_.limitar(control_.limite);
}

void AgenteImpl::cerrar_plazo_detener() {
  std::lock_guard<std::mutex> cerrojo(control_.mutex_plazo);
  if (--control_.detenciones > 0) return;
  control_.limite.reset();
  api_.limitar(std::nullopt);
}

void AgenteImpl::detener() {
  // The host waits for this, on Windows on its UI thread and while the session ends: the cycle
  // the sync thread may be in and the last one below end their requests within the limit,
  // whatever the server's pace. What they could not send stays queued for the next run.
  abrir_plazo_detener();
  struct Plazo {
    AgenteImpl& agente;
    ~Plazo() { agente.cerrar_plazo_detener(); }
  } plazo{*this};
  // Counted from the hold that composes "fin": a link restored from then on in this stop (by the
  // sync thread's last cycle, or by the one below) opens no session.
  CierreEnCurso cierre(*this);
  {
    const Instante ahora = reloj_->ahora_utc();
    const InstanteMonotono monotono = reloj_->ahora_monotono();
    auto estado = estado_.bloquear();
    cierre.empezar(*estado);
    if (estado->sesion_iniciada) {
      std::vector<Evento> eventos = estado->tramos.comprobar_reloj(ahora, monotono);
      agregar_eventos(eventos, estado->tramos.evento_sesion(TipoEventoSesion::fin, ahora));
      (void)cola_.encolar_eventos(eventos);
      estado->sesion_iniciada = false;
    }
  }
  {
    std::lock_guard<std::mutex> arranque(control_.mutex_arranque);
    {
      std::lock_guard<std::mutex> cerrojo(control_.mutex_detener);
      control_.detener = true;
    }
    control_.despertar.notify_all();
    std::optional<std::thread> hilo;
    {
      auto guardado = control_.hilo.bloquear();
      hilo = std::move(*guardado);
      guardado->reset();
    }
    // Joined with no lock of the thread's own held: the cycle it may be finishing takes the
    // state and the queue, never the control's locks.
    if (hilo && hilo->joinable()) {
      if (hilo->get_id() == std::this_thread::get_id()) {
        hilo->detach();
      } else {
        hilo->join();
      }
    }
    control_.en_marcha.store(false);
  }
  // The host calls this on its way out: a fault here must not take the process with it.
  ciclo_protegido(true);
}

void AgenteImpl::CierreEnCurso::empezar(EstadoInterno& estado) {
  ++estado.cierres;
  contado_ = true;
}

void AgenteImpl::CierreEnCurso::terminar() noexcept {
  if (!contado_) return;
  contado_ = false;
  try {
    --agente_.estado_.bloquear()->cierres;
  } catch (...) {
    // A lock that cannot be taken leaves sessions closed: the safe side of the rule.
  }
}

void AgenteImpl::cerrar_cola() { (void)cola_.cerrar(); }

void AgenteImpl::bucle_sincronizacion() {
  const auto tick = std::chrono::milliseconds(std::min(config_.tickMs, kTickMaximoMs));
  for (;;) {
    {
      std::unique_lock<std::mutex> cerrojo(control_.mutex_detener);
      if (control_.detener) return;
      // Timeout, notification and spurious wake all lead to the same cycle.
      control_.despertar.wait_for(cerrojo, tick);
      if (control_.detener) return;
    }
    ciclo_protegido(false);
  }
}

void AgenteImpl::ciclo_protegido(bool forzar) {
  try {
    ciclo_sincronizacion(forzar);
    return;
  } catch (...) {
  }
  try {
    auto estado = estado_.bloquear();
    estado->ultimo_error = std::string(ERROR_INTERNO_SINCRONIZACION);
  } catch (...) {
    // Not even the state could be locked: the next cycle tries again.
  }
}

void AgenteImpl::ciclo_sincronizacion(bool forzar) {
  reponer_cola_danada();
  releer_vinculo(forzar);
  sondear_vinculacion();

  std::optional<std::string> token;
  {
    const InstanteMonotono ahora = reloj_->ahora_monotono();
    auto estado = estado_.bloquear();
    // Every request of this cycle carries this copy, whatever happens to the state meanwhile.
    token = estado->token;
    if (!token || estado->vinculo_sin_leer) return;
    if (!forzar && ahora < estado->proximo_intento) return;
  }
  {
    auto estado = estado_.bloquear();
    if (estado->revocado) return;
  }

  if (!refrescar_politica(*token)) return;
  // The queue's kept counts spare an agent at rest the reads of both upload phases (and, on
  // most ticks, any read at all); counts that cannot be read leave each phase to look for
  // itself.
  const std::optional<ConteosCola> pendientes = cola_.conteos_en_reposo();
  const bool hay_eventos = !pendientes || pendientes->eventos > 0;
  if (hay_eventos && !subir_eventos(*token)) return;
  // A failed heartbeat does not keep the captures from going.
  const bool hubo_latido = enviar_latido(*token, forzar);
  // A capture stored while this cycle talked to the server still goes in this cycle.
  const std::optional<ConteosCola> antes_de_capturas =
      hay_eventos || hubo_latido ? cola_.conteos() : pendientes;
  if (!antes_de_capturas || antes_de_capturas->capturas > 0) (void)subir_capturas(*token);
}

bool AgenteImpl::reparacion_debida() {
  const InstanteMonotono ahora = reloj_->ahora_monotono();
  auto estado = estado_.bloquear();
  return ahora >= estado->proxima_reparacion;
}

void AgenteImpl::reparacion_fallida(EstadoInterno& estado) {
  const InstanteMonotono ahora = reloj_->ahora_monotono();
  estado.fallos_reparacion = std::min(estado.fallos_reparacion + 1, MAX_FALLOS);
  estado.proxima_reparacion =
      sumar_ms(ahora, espera_ms(config_.esperaBaseMs, config_.esperaMaxMs, estado.fallos_reparacion));
}

void AgenteImpl::reponer_cola_danada() {
  if (!cola_.danada() || !reparacion_debida()) return;
  // The rename and the new file's open run with no lock held: the UI thread's samples and status
  // meanwhile find the queue closed and go on.
  auto repuesta = cola_.apartar_danada(marca_de_tiempo(reloj_->ahora_utc()));
  if (!repuesta) {
    // Nothing can be recorded until it is replaced: the storage line says so now, not only at
    // the next write that fails (whose own failure, when there was one, it keeps showing).
    auto estado = estado_.bloquear();
    estado->ultimo_error = repuesta.error().texto();
    if (!estado->error_grabacion) estado->error_grabacion = repuesta.error().texto();
    reparacion_fallida(*estado);
    return;
  }
  // Another thread is at it, or there was nothing to do.
  if (!*repuesta) return;

  bool sin_vinculo = false;
  // The builder replaced when the link goes, freed once the lock is released.
  std::optional<Tramos> anterior;
  {
    const Instante ahora = reloj_->ahora_utc();
    auto estado = estado_.bloquear();
    auto cola = cola_.bloquear();
    // The new file is in use from here, and the link's values go into it under this same hold:
    // nothing else sees it without them.
    auto apartada = cola.reponer(std::move(**repuesta));
    if (!apartada) {
      // The queue was closed meanwhile.
      estado->ultimo_error = apartada.error().texto();
      return;
    }
    estado->fallos_reparacion = 0;
    estado->error_grabacion.reset();
    estado->error_subida.reset();
    std::string aviso = aviso_cola_apartada(*apartada);
    const std::optional<std::vector<CambioKv>> cambios = cambios_al_reponer(*estado);
    const bool escritos = cambios && (cambios->empty() || cola.cambiar_kv(*cambios).has_value());
    if (estado->token && !escritos) {
      sin_vinculo = true;
      aviso += AVISO_VINCULAR_OTRA_VEZ;
      anterior.emplace(estado->olvidar_vinculo(ahora));
    }
    agregar_aviso(*estado, std::move(aviso));
  }
  // With no lock held, as after a revocation.
  if (sin_vinculo) (void)almacen_->borrar();
  // The capture rows went aside with the file: their files would never be uploaded.
  borrar_capturas_descartadas();
}

void AgenteImpl::releer_vinculo(bool forzar) {
  {
    auto estado = estado_.bloquear();
    if (!estado->vinculo_sin_leer) return;
  }
  if (!forzar && !reparacion_debida()) return;
  auto leidos = leer_valores_vinculo(cola_);
  if (!leidos) {
    // Still unreadable: still nothing recorded, and the storage error line still says why. It is
    // no failed exchange: the connection's line stays as it was.
    auto estado = estado_.bloquear();
    estado->error_grabacion = leidos.error().texto();
    reparacion_fallida(*estado);
    return;
  }
  VinculoRestaurado vinculo = restaurar_vinculo(*leidos);
  const Instante ahora = reloj_->ahora_utc();
  // Built before the lock: its title patterns may be large to compile.
  std::optional<Tramos> tramos;
  if (vinculo.completo()) tramos.emplace(Tramos::nuevo(vinculo.politica, ahora));
  bool sin_vinculo = false;
  std::optional<Tramos> anterior;
  {
    const InstanteMonotono monotono = reloj_->ahora_monotono();
    auto estado = estado_.bloquear();
    // Unlinked or linked anew meanwhile: nothing of the earlier link is to be restored.
    if (!estado->vinculo_sin_leer) return;
    estado->fallos_reparacion = 0;
    if (!tramos) {
      // Read, and really absent: the link went with its values, as at a start without them.
      sin_vinculo = true;
      anterior.emplace(estado->olvidar_vinculo(ahora));
      agregar_aviso(*estado, std::string(AVISO_VINCULACION_PERDIDA));
    } else {
      anterior.emplace(std::exchange(estado->tramos, std::move(*tramos)));
      estado->politica = std::move(vinculo.politica);
      estado->agente_id = std::move(vinculo.perfil.agente_id);
      estado->trabajador = std::move(vinculo.perfil.trabajador);
      estado->municipalidad = std::move(vinculo.perfil.municipalidad);
      estado->slug = std::move(vinculo.slug);
      estado->aviso_aceptado = std::move(vinculo.aviso_aceptado);
      estado->revocado = vinculo.revocado;
      estado->dar_vinculo_por_leido();
      // The session this run owes the link opens in this same hold, unless the agent is stopped
      // or a stop or an unlink is under way: their last cycle delivers what is queued, and no
      // "fin" would follow.
      if (en_marcha() && estado->cierres == 0) abrir_sesion(*estado, ahora, monotono);
    }
  }
  if (sin_vinculo) (void)almacen_->borrar();
}

void AgenteImpl::manejar_error(ErrorApi error) {
  if (error.es<ErrorApi::Revocado>()) {
    // Outside the lock: the store is the host's and may be slow. Its failure changes nothing,
    // since the agent forgets the token either way.
    (void)almacen_->borrar();
    {
      const Instante ahora = reloj_->ahora_utc();
      auto estado = estado_.bloquear();
      estado->token.reset();
      estado->sesion_iniciada = false;
      estado->en_linea = false;
      estado->revocado = true;
      // The policy stays, and so do its compiled patterns: nothing is compiled under the lock.
      estado->tramos = Tramos::nuevo(
          estado->politica, FiltroTitulos::desde_politica(estado->politica, estado->tramos.filtro()), ahora);
      (void)cola_.guardar_kv(KV_REVOCADO, "1");
      (void)cola_.vaciar();
    }
    // The dropped rows' JPEG files would never be uploaded, nor would partial ones; they go with
    // no lock held.
    borrar_capturas_descartadas();
    borrar_capturas_a_medias();
    return;
  }

  const InstanteMonotono ahora = reloj_->ahora_monotono();
  auto estado = estado_.bloquear();
  estado->ultimo_error = error.texto();
  if (error.es<ErrorApi::SinConexion>()) estado->en_linea = false;
  estado->fallos = std::min(estado->fallos + 1, MAX_FALLOS);
  const std::uint64_t espera = espera_ms(config_.esperaBaseMs, config_.esperaMaxMs, estado->fallos);
  estado->proximo_intento = sumar_ms(ahora, espera);
}

void AgenteImpl::registrar_exito() {
  const InstanteMonotono ahora = reloj_->ahora_monotono();
  auto estado = estado_.bloquear();
  estado->en_linea = true;
  estado->fallos = 0;
  estado->proximo_intento = ahora;
}

}  // namespace agente
