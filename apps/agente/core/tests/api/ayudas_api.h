// What the API client's tests share: a client pointed at a fake server, with short waits and
// an environment of the test's own (the machine's proxy variables never leak into a test).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "api/ajustes_prueba.h"
#include "api/cliente_api.h"

namespace agente::pruebas {

using Entorno = std::map<std::string, std::string, std::less<>>;

inline LectorEntorno lector_de(Entorno entorno) {
  return [entorno = std::move(entorno)](std::string_view nombre) -> std::optional<std::string> {
    const auto variable = entorno.find(nombre);
    if (variable == entorno.end()) return std::nullopt;
    return variable->second;
  };
}

// Waits long enough for a loaded machine, short enough for a hung test to end on its own.
inline AjustesPrueba ajustes_prueba(Entorno entorno = {}) {
  AjustesPrueba ajustes;
  ajustes.espera_cabeceras = std::chrono::seconds(10);
  ajustes.espera_cuerpo = std::chrono::seconds(10);
  ajustes.entorno = lector_de(std::move(entorno));
  return ajustes;
}

inline ClienteApi cliente_prueba(std::string base, const AjustesPrueba& ajustes = ajustes_prueba()) {
  auto cliente = ClienteApi::nuevo(std::move(base), "0.1.0", "windows", ajustes);
  if (!cliente) throw std::runtime_error("ClienteApi::nuevo: " + cliente.error().texto());
  return std::move(*cliente);
}

// The error of a result that must have failed, for readable assertions.
inline std::string texto_error(const Resultado<nlohmann::json>& resultado) {
  return resultado ? "(exito: " + resultado->dump() + ")" : resultado.error().texto();
}

}  // namespace agente::pruebas
