#pragma once
// The agent token in the Windows Credential Manager: one generic credential of this user,
// kept on this PC across logons. Stateless, so any thread may call it; it never calls the
// agent back.

#include <optional>
#include <string>

#include "agente/almacen_seguro.h"

namespace zelvo {

inline constexpr const char* DESTINO_CREDENCIAL = "com.veltranehq.ZelvoProductividad";
inline constexpr const char* USUARIO_CREDENCIAL = "token-agente";

class AlmacenCredenciales final : public agente::AlmacenSeguro {
 public:
  // The token's bytes as stored (UTF-8 when this program wrote them, no terminator); none when
  // there is no credential. Bytes that are not UTF-8 are returned as they are.
  agente::Esperado<std::optional<std::string>, std::string> leer() override;
  // Replaces any earlier credential of the target.
  agente::Esperado<agente::Nada, std::string> guardar(const std::string& token) override;
  // A missing credential is no failure.
  agente::Esperado<agente::Nada, std::string> borrar() override;
};

}  // namespace zelvo
