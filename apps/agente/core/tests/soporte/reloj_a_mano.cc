/*
 * Gives an agent a clock that starts at the system's present and moves only through avanzar.
 * Movido keeps a wall instant and a monotonic instant under one mutex and always moves both by the
 * same amount. crear_agente hands the shared Movido to the agent through OpcionesAgente, so the
 * test and the agent read and move one clock.
 */
#include "soporte/reloj_a_mano.h"

#include <mutex>
#include <utility>

#include "agente/agente_impl.h"
#include "agente/reloj.h"

namespace agente::pruebas {

class RelojAMano::Movido final : public Reloj {
 public:
  Movido()
      : utc_(std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now())),
        monotono_(std::chrono::steady_clock::now()) {}

  Instante ahora_utc() const override {
    std::lock_guard l(mutex_);
    return utc_;
  }
  InstanteMonotono ahora_monotono() const override {
    std::lock_guard l(mutex_);
    return monotono_;
  }
  void avanzar(std::chrono::nanoseconds d) {
    std::lock_guard l(mutex_);
    utc_ += d;
    monotono_ += d;
  }

 private:
  mutable std::mutex mutex_;
  Instante utc_;
  InstanteMonotono monotono_;
};

RelojAMano::RelojAMano() : reloj_(std::make_shared<Movido>()) {}

void RelojAMano::avanzar(std::chrono::nanoseconds d) const { reloj_->avanzar(d); }

Resultado<std::shared_ptr<Agente>> RelojAMano::crear_agente(Config config,
                                                            std::unique_ptr<AlmacenSeguro> almacen) const {
  OpcionesAgente opciones;
  opciones.reloj = reloj_;
  auto agente = AgenteImpl::crear(std::move(config), std::move(almacen), std::move(opciones));
  // A failure from AgenteImpl::crear is passed on as it is; a success becomes a shared_ptr to the
  // public Agente face.
  if (!agente) return inesperado(std::move(agente).error());
  return std::shared_ptr<Agente>(std::move(agente).value());
}

}  // namespace agente::pruebas
