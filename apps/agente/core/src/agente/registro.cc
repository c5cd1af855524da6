// What the host feeds the agent: permissions, the session start, samples and session events.
// Each decision and the queue write that follows it happen under one hold of the state lock, so
// events reach the queue in the order their calls took the lock.
#include <iterator>
#include <utility>
#include <vector>

#include "agente/agente_impl.h"

namespace agente {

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
  if (!estado->registra() || estado->sesion_iniciada) return;
  estado->sesion_iniciada = true;
  std::vector<Evento> eventos = estado->tramos.comprobar_reloj(ahora, monotono);
  agregar_eventos(eventos, estado->tramos.evento_sesion(TipoEventoSesion::inicio, ahora));
  // The session counts as open even if "inicio" could not be stored: "fin" still closes it.
  (void)cola_.encolar_eventos(eventos);
}

void AgenteImpl::registrar_muestra(const Muestra& muestra) {
  // Both clocks of one moment: a wall clock that was set meanwhile shows against the other.
  const Instante ahora = reloj_->ahora_utc();
  const InstanteMonotono monotono = reloj_->ahora_monotono();
  auto estado = estado_.bloquear();
  if (!estado->registra()) return;
  std::vector<Evento> eventos = estado->tramos.comprobar_reloj(ahora, monotono);
  agregar_eventos(eventos, estado->tramos.procesar_muestra(muestra, ahora));
  if (eventos.empty()) return;
  if (auto escrito = cola_.encolar_eventos(eventos); !escrito) {
    estado->ultimo_error = escrito.error().texto();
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
  return cola_.encolar_eventos(eventos);
}

}  // namespace agente
