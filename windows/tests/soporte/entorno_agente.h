#pragma once
// Stand-ins for what the program gives a real agent, for tests that run one against the fake
// municipality server: the token store kept in memory (the test reads and sets what it holds).
// An agent whose clocks move by hand comes from soporte/reloj_a_mano.h.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "agente/almacen_seguro.h"

namespace zelvo::pruebas {

class AlmacenMemoria final : public agente::AlmacenSeguro {
 public:
  // What the store holds, shared with the test (the agent owns the store itself).
  struct Datos {
    std::mutex mutex;
    std::optional<std::string> token;
  };
  explicit AlmacenMemoria(std::shared_ptr<Datos> datos);
  agente::Esperado<std::optional<std::string>, std::string> leer() override;
  agente::Esperado<agente::Nada, std::string> guardar(const std::string& token) override;
  agente::Esperado<agente::Nada, std::string> borrar() override;

 private:
  std::shared_ptr<Datos> datos_;
};

}  // namespace zelvo::pruebas
