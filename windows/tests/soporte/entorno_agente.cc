/*
 * Keeps the token in a Datos block shared with the test. Each read, write and removal holds its
 * mutex, so the test and the agent's thread see one value, and each call reports success.
 */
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

}  // namespace zelvo::pruebas
