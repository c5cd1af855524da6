/*
 * Records the calls the program makes to the agent and answers with the values a test sets, every
 * field guarded by one mutex so worker threads and the test can reach it together. Most calls from
 * the program count or append into their own field and notify cambio_, which wakes esperar so a
 * test can block until a call shows up. iniciar_vinculacion and desvincular can park on the same
 * condition variable until soltar.
 */
#include "soporte/agente_falso.h"

#include <chrono>
#include <utility>

namespace zelvo::pruebas {

using agente::Nada;
using agente::Resultado;

void AgenteFalso::fijar_estado(agente::Estado estado) {
  std::lock_guard l(mutex_);
  estado_ = std::move(estado);
}
void AgenteFalso::fijar_resultado_vinculacion(Resultado<agente::Vinculacion> r) {
  std::lock_guard l(mutex_);
  resultado_vinculacion_ = std::move(r);
}
void AgenteFalso::fijar_resultado_desvincular(Resultado<Nada> r) {
  std::lock_guard l(mutex_);
  resultado_desvincular_ = std::move(r);
}
void AgenteFalso::fijar_resultado_evento_sesion(Resultado<Nada> r) {
  std::lock_guard l(mutex_);
  resultado_evento_sesion_ = std::move(r);
}
void AgenteFalso::fijar_debe_capturar(bool si) {
  std::lock_guard l(mutex_);
  debe_capturar_ = si;
}
void AgenteFalso::fijar_aviso(std::string aviso) {
  std::lock_guard l(mutex_);
  aviso_ = std::move(aviso);
}
// Swaps the stored notice for none, so a notice set once goes to the first caller only, and later
// calls get none until fijar_aviso sets another.
std::optional<std::string> AgenteFalso::tomar_aviso() {
  std::lock_guard l(mutex_);
  return std::exchange(aviso_, std::nullopt);
}
void AgenteFalso::retener_solicitudes(bool retener) {
  std::lock_guard l(mutex_);
  retener_ = retener;
}
// Clears the hold and, unlike retener_solicitudes, also notifies, so calls parked in
// esperar_soltar re-check retener_ at once and return.
void AgenteFalso::soltar() {
  std::lock_guard l(mutex_);
  retener_ = false;
  cambio_.notify_all();
}

// Each reader locks and returns a copy of its field.
#define ZELVO_LEER(tipo, nombre, campo) \
  tipo AgenteFalso::nombre() const {    \
    std::lock_guard l(mutex_);          \
    return campo;                       \
  }
ZELVO_LEER(int, llamadas_estado, llamadas_estado_)
ZELVO_LEER(int, llamadas_iniciar, llamadas_iniciar_)
ZELVO_LEER(int, llamadas_detener, llamadas_detener_)
ZELVO_LEER(std::vector<std::string>, fin, fin_)
ZELVO_LEER(int, llamadas_debe_capturar, llamadas_debe_capturar_)
ZELVO_LEER(int, llamadas_cancelar_vinculacion, llamadas_cancelar_)
ZELVO_LEER(int, llamadas_desvincular, llamadas_desvincular_)
ZELVO_LEER(std::vector<agente::Muestra>, muestras, muestras_)
ZELVO_LEER(std::vector<agente::TipoEventoSesion>, eventos_sesion, eventos_)
ZELVO_LEER(std::vector<agente::Permisos>, permisos, permisos_)
ZELVO_LEER(std::vector<std::string>, slugs_vinculacion, slugs_)
ZELVO_LEER(std::vector<AgenteFalso::Captura>, capturas, capturas_)
#undef ZELVO_LEER

bool AgenteFalso::esperar(const std::function<bool(const AgenteFalso&)>& pred, int ms) const {
  const auto limite = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // pred takes the lock itself through the readers above, so it is evaluated unlocked and
  // re-checked whenever a call changes something (or every 10 ms, for changes made elsewhere).
  while (!pred(*this)) {
    // The deadline is checked only after pred fails, so a pred that turns true during the last
    // wait still returns true; the overrun is at most one 10 ms wait plus the time pred takes.
    if (std::chrono::steady_clock::now() >= limite) return false;
    std::unique_lock l(mutex_);
    cambio_.wait_for(l, std::chrono::milliseconds(10));
  }
  return true;
}

// Needs l to hold mutex_; the wait releases it while parked so soltar can run, and the predicate
// sends any other notify back to waiting while retener_ is true.
void AgenteFalso::esperar_soltar(std::unique_lock<std::mutex>& l) {
  cambio_.wait(l, [&] { return !retener_; });
}

void AgenteFalso::iniciar() {
  std::lock_guard l(mutex_);
  ++llamadas_iniciar_;
  cambio_.notify_all();
}
void AgenteFalso::detener() {
  std::lock_guard l(mutex_);
  ++llamadas_detener_;
  fin_.emplace_back("detener");
  cambio_.notify_all();
}
void AgenteFalso::cerrar_cola() {
  std::lock_guard l(mutex_);
  fin_.emplace_back("cerrar_cola");
  cambio_.notify_all();
}
void AgenteFalso::fijar_permisos(agente::Permisos permisos) {
  std::lock_guard l(mutex_);
  permisos_.push_back(permisos);
  cambio_.notify_all();
}
void AgenteFalso::registrar_muestra(const agente::Muestra& muestra) {
  std::lock_guard l(mutex_);
  muestras_.push_back(muestra);
  cambio_.notify_all();
}
Resultado<Nada> AgenteFalso::registrar_evento_sesion(agente::TipoEventoSesion tipo) {
  std::lock_guard l(mutex_);
  eventos_.push_back(tipo);
  cambio_.notify_all();
  return resultado_evento_sesion_;
}
agente::Estado AgenteFalso::estado() {
  std::lock_guard l(mutex_);
  ++llamadas_estado_;
  return estado_;
}
// The slug is recorded and waiters notified before the hold, so a test sees the request while it
// is parked; the result is read only after release, so a test may change it meanwhile.
Resultado<agente::Vinculacion> AgenteFalso::iniciar_vinculacion(std::string_view slug) {
  std::unique_lock l(mutex_);
  slugs_.emplace_back(slug);
  cambio_.notify_all();
  esperar_soltar(l);
  return resultado_vinculacion_;
}
void AgenteFalso::cancelar_vinculacion() {
  std::lock_guard l(mutex_);
  ++llamadas_cancelar_;
  cambio_.notify_all();
}
Resultado<Nada> AgenteFalso::desvincular() {
  std::unique_lock l(mutex_);
  ++llamadas_desvincular_;
  cambio_.notify_all();
  esperar_soltar(l);
  return resultado_desvincular_;
}
bool AgenteFalso::debe_capturar() {
  std::lock_guard l(mutex_);
  ++llamadas_debe_capturar_;
  cambio_.notify_all();
  return debe_capturar_;
}
Resultado<Nada> AgenteFalso::guardar_captura(std::span<const std::uint8_t> jpeg, std::int64_t pantalla) {
  std::lock_guard l(mutex_);
  capturas_.push_back(Captura{std::vector<std::uint8_t>(jpeg.begin(), jpeg.end()), pantalla});
  cambio_.notify_all();
  return Nada{};
}

}  // namespace zelvo::pruebas
