#pragma once
// The native fake municipality server (servidor_municipal) that scripts/con-servidor-municipal.sh
// starts beside a test under Wine, seen through HTTP: its test hooks and what reached it.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace zelvo::pruebas {

// An agent the server knows: what the token exchange of an approved enrolment returns.
struct AgenteVinculado {
  std::string agente_id;
  std::string token;
};

class ServidorExterno {
 public:
  // Throws when ZELVO_PRUEBA_URL_SERVIDOR is not set.
  ServidorExterno();

  // "http://127.0.0.1:PORT/api/v1".
  std::string url_api() const;

  // Links an agent the way the program would, in three requests: enrolment for the slug, the
  // approval hook, the token exchange. Its token can then be put into the credential before the
  // program starts, which makes the program a linked agent at once.
  AgenteVinculado vincular(const std::string& slug = "municipalidad-demo") const;

  // What arrived, in arrival order (events deduplicated by id), for one agent.
  std::vector<nlohmann::json> eventos(const std::string& agente_id) const;
  // The kinds of its session events ("inicio", "bloqueo", ...), in arrival order.
  std::vector<std::string> eventos_sesion(const std::string& agente_id) const;
  std::vector<nlohmann::json> latidos(const std::string& agente_id) const;

  // A request to the server; throws when it fails or the status is not 2xx.
  nlohmann::json pedir(const std::string& metodo, const std::string& ruta,
                       const nlohmann::json& cuerpo = nullptr,
                       const std::vector<std::string>& cabeceras = {}) const;

 private:
  std::string base_;
};

}  // namespace zelvo::pruebas
