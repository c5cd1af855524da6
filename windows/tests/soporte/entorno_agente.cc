#include "soporte/entorno_agente.h"

#include <utility>

namespace zelvo::pruebas {

AlmacenMemoria::AlmacenMemoria(std::shared_ptr<Datos> datos) : datos_(std::move(datos)) {}

agente::Esperado<std::optional<std::string>, std::string> AlmacenMemoria::leer() {
  std::lock_guard l(datos_->mutex);
  return datos_->token;
}

agente::Esperado<agente::Nada, std::string> AlmacenMemoria::guardar(const std::string& token) {
  std::lock_guard l(datos_->mutex);
  datos_->token = token;
  return agente::Nada{};
}

agente::Esperado<agente::Nada, std::string> AlmacenMemoria::borrar() {
  std::lock_guard l(datos_->mutex);
  datos_->token.reset();
  return agente::Nada{};
}

RelojManual::RelojManual()
    : utc_(std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now())),
      monotono_(std::chrono::steady_clock::now()) {}

agente::Instante RelojManual::ahora_utc() const {
  std::lock_guard l(mutex_);
  return utc_;
}

agente::InstanteMonotono RelojManual::ahora_monotono() const {
  std::lock_guard l(mutex_);
  return monotono_;
}

void RelojManual::avanzar(std::chrono::nanoseconds d) {
  std::lock_guard l(mutex_);
  utc_ += d;
  monotono_ += d;
}

}  // namespace zelvo::pruebas
