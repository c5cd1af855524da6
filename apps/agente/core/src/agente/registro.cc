// What the host feeds the agent: permissions, the session start, samples and session events.
// Each decision and the queue write that follows it happen under one hold of the state lock, so
// events reach the queue in the order their calls took the lock.
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "agente/agente_impl.h"

namespace agente {

namespace {

// Whether queuing works, as the status is to show it: a failure stays until events are queued
// again.
void anotar_grabacion(EstadoInterno& estado, const Resultado<Nada>& escrito) {
  if (escrito) {
    estado.error_grabacion.reset();
  } else {
    estado.error_grabacion = escrito.error().texto();
  }
}

}  // namespace

void agregar_eventos(std::vector<Evento>& eventos, std::vector<Evento> mas) {
  if (eventos.empty()) {
    eventos = std::move(mas);
    return;
  }
  eventos.insert(eventos.end(), std::make_move_iterator(mas.begin()), std::make_move_iterator(mas.end()));
}

void AgenteImpl::fijar_permisos(Permisos permisos) {
  auto estado = estado_.bloquear();
  estado->permisos = permisos;
}

void AgenteImpl::registrar_inicio_sesion() {
  const Instante ahora = reloj_->ahora_utc();
  const InstanteMonotono monotono = reloj_->ahora_monotono();
  auto estado = estado_.bloquear();
  abrir_sesion(*estado, ahora, monotono);
}

void AgenteImpl::abrir_sesion(EstadoInterno& estado, Instante ahora, InstanteMonotono monotono) {
  if (!estado.registra() || estado.sesion_iniciada) return;
  estado.sesion_iniciada = true;
  std::vector<Evento> eventos = estado.tramos.comprobar_reloj(ahora, monotono);
  agregar_eventos(eventos, estado.tramos.evento_sesion(TipoEventoSesion::inicio, ahora));
  // The session counts as open even if "inicio" could not be stored: "fin" still closes it.
  anotar_grabacion(estado, cola_.encolar_eventos(eventos));
}

void AgenteImpl::registrar_muestra(const Muestra& muestra) {
  // Both clocks of one moment: a wall clock that was set meanwhile shows against the other.
  const Instante ahora = reloj_->ahora_utc();
  const InstanteMonotono monotono = reloj_->ahora_monotono();
  // A title not seen last is searched by the policy's patterns with no lock held, so that the
  // status and every other caller never wait for a search, however many patterns there are.
  // Nearly every sample repeats the last title and goes straight through in one hold.
  std::optional<Tramos::TituloFiltrado> filtrado;
  for (;;) {
    auto estado = estado_.bloquear();
    if (!estado->registra()) return;
    if (filtrado) {
      estado->tramos.recordar_titulo(std::move(*filtrado));
    } else if (estado->tramos.buscaria_titulo(muestra)) {
      filtrado.emplace(Tramos::TituloFiltrado{muestra.titulo, std::nullopt, estado->tramos.filtro()});
      { auto soltar = std::move(estado); }
      filtrado->filtrado = filtrado->filtro.titulo(muestra.titulo);
      continue;
    }
    // Should the rules have changed meanwhile, the builder searches the title itself.
    std::vector<Evento> eventos = estado->tramos.comprobar_reloj(ahora, monotono);
    agregar_eventos(eventos, estado->tramos.procesar_muestra(muestra, ahora));
    if (eventos.empty()) return;
    auto escrito = cola_.encolar_eventos(eventos);
    if (!escrito) estado->ultimo_error = escrito.error().texto();
    anotar_grabacion(*estado, escrito);
    return;
  }
}

Resultado<Nada> AgenteImpl::registrar_evento_sesion(TipoEventoSesion tipo) {
  const Instante ahora = reloj_->ahora_utc();
  const InstanteMonotono monotono = reloj_->ahora_monotono();
  auto estado = estado_.bloquear();
  if (!estado->registra()) return Nada{};
  // Ending a pause is always allowed, so a pause outlives a policy that withdrew it.
  if (tipo == TipoEventoSesion(TipoEventoSesion::pausa) && !estado->politica.permitirPausa) {
    return inesperado(ErrorApi(ErrorApi::Otro{std::string(ERROR_PAUSA_NO_PERMITIDA)}));
  }
  std::vector<Evento> eventos = estado->tramos.comprobar_reloj(ahora, monotono);
  agregar_eventos(eventos, estado->tramos.evento_sesion(tipo, ahora));
  if (eventos.empty()) return Nada{};
  auto escrito = cola_.encolar_eventos(eventos);
  anotar_grabacion(*estado, escrito);
  return escrito;
}

}  // namespace agente
