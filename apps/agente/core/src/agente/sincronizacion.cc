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
  struct Cierre {
    AgenteImpl& agente;
    ~Cierre() { agente.cerrar_plazo_detener(); }
  } cierre{*this};
  {
    const Instante ahora = reloj_->ahora_utc();
    const InstanteMonotono monotono = reloj_->ahora_monotono();
    auto estado = estado_.bloquear();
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
  sondear_vinculacion();

  std::optional<std::string> token;
  {
    const InstanteMonotono ahora = reloj_->ahora_monotono();
    auto estado = estado_.bloquear();
    // Every request of this cycle carries this copy, whatever happens to the state meanwhile.
    token = estado->token;
    if (!token) return;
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

namespace {

// The kv values that the agent's memory holds and a new queue must hold again: the revoked mark
// and the slug whenever there are any, and for a linked agent the values its link wrote (the
// slug, the accepted notice, the identity). None when a linked agent lacks any of those. The
// policy is not among them: the next fetch stores it.
std::optional<std::vector<CambioKv>> valores_del_vinculo(const EstadoInterno& e) {
  std::vector<CambioKv> valores;
  if (e.revocado) valores.push_back(CambioKv{"revocado", "1"});
  if (e.slug) valores.push_back(CambioKv{"slug", *e.slug});
  if (!e.token) return valores;
  if (!e.slug || !e.aviso_aceptado || !e.agente_id || !e.trabajador || !e.municipalidad) return std::nullopt;
  valores.push_back(CambioKv{"aviso_aceptado", *e.aviso_aceptado});
  try {
    valores.push_back(CambioKv{"perfil", Perfil{*e.agente_id, *e.municipalidad, *e.trabajador}.a_texto()});
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return valores;
}

}  // namespace

void AgenteImpl::reponer_cola_danada() {
  if (!cola_.danada()) return;
  bool sin_vinculo = false;
  // The builder replaced when the link goes, freed once the lock is released.
  std::optional<Tramos> anterior;
  {
    const Instante ahora = reloj_->ahora_utc();
    auto estado = estado_.bloquear();
    auto cola = cola_.bloquear();
    // Another thread's cycle may have replaced it meanwhile.
    if (!cola_.danada()) return;
    auto apartada = cola.apartar_danada(marca_de_tiempo(ahora));
    if (!apartada) {
      estado->ultimo_error = apartada.error().texto();
      return;
    }
    estado->error_grabacion.reset();
    estado->error_subida.reset();
    std::string aviso = aviso_cola_apartada(*apartada);
    const std::optional<std::vector<CambioKv>> valores = valores_del_vinculo(*estado);
    const bool escritos = valores && (valores->empty() || cola.cambiar_kv(*valores).has_value());
    if (estado->token && !escritos) {
      sin_vinculo = true;
      aviso += AVISO_VINCULAR_OTRA_VEZ;
      anterior.emplace(estado->olvidar_vinculo(ahora));
    } else if (estado->token) {
      // The policy in force goes into the new queue with the next fetch.
      estado->politica_pendiente = true;
    }
    estado->aviso = std::move(aviso);
  }
  // With no lock held, as after a revocation.
  if (sin_vinculo) (void)almacen_->borrar();
  // The capture rows went aside with the file: their files would never be uploaded.
  borrar_capturas_descartadas();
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
      (void)cola_.guardar_kv("revocado", "1");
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
