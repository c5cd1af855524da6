// Builds without OpenSSL (Windows): the fake server speaks plain HTTP only. Windows tests that
// need HTTPS use the native servidor_falso program through scripts/con-servidor.sh.
#include "soporte/interno/canal.h"

namespace agente::pruebas::interno {

std::unique_ptr<ContextoTls> crear_contexto_tls(const OpcionesTls&, std::string& error) {
  error = "the fake server has no TLS in this build";
  return nullptr;
}

}  // namespace agente::pruebas::interno
