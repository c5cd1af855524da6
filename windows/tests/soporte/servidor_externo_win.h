#pragma once
// The native fake municipality server (servidor_municipal) that scripts/con-servidor.sh
// starts beside a test under Wine, seen through HTTP: its test hooks and what reached it.

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zelvo::pruebas {

// An agent the server knows: what the token exchange of an approved enrolment returns.
struct AgenteVinculado {
  std::string agente_id;
  std::string token;
  // The kv values the program writes into its queue when such a link completes ("slug",
  // "aviso_aceptado", "perfil"): with the token, a start needs them to count as linked
  // (OpcionesPrograma::kv).
  std::map<std::string, std::string> kv;
};

class ServidorExterno {
 public:
  // Throws when ZELVO_PRUEBA_URL_SERVIDOR is not set.
  ServidorExterno();

  // "http://127.0.0.1:PORT/api/v1", and the same without the API path.
  std::string url_api() const;
  std::string url_base() const { return base_; }

  // Links an agent the way the program would, in three requests: enrolment for the slug, the
  // approval hook, the token exchange. Its token can then be put into the credential before the
  // program starts, which makes the program a linked agent at once.
  AgenteVinculado vincular(const std::string& slug = "municipalidad-demo") const;

  // What arrived, in arrival order (events deduplicated by id), for one agent.
  std::vector<nlohmann::json> eventos(const std::string& agente_id) const;
  // The kinds of its session events ("inicio", "bloqueo", ...), in arrival order.
  std::vector<std::string> eventos_sesion(const std::string& agente_id) const;
  std::vector<nlohmann::json> latidos(const std::string& agente_id) const;
  // Events of that agent that came again after the server had them: one each time.
  std::vector<nlohmann::json> duplicados(const std::string& agente_id) const;
  // Its captures as the server describes them (id, tomadaEn, pantalla, bytes, ...), and the
  // bytes of one.
  std::vector<nlohmann::json> capturas(const std::string& agente_id) const;
  std::string bytes_captura(const std::string& id) const;
  // The enrolments issued, in order ({"slug", "codigoUsuario", "estado", "agenteId"}).
  std::vector<nlohmann::json> vinculaciones() const;

  // The test hooks: approve a user code, revoke a token, serve a new policy (its version goes
  // up by one), queue faults ({"ruta":..., "tipo":...}), forget them, and go down for ms.
  void aprobar(const std::string& codigo_usuario) const;
  // Approves with the identity the token reply is to carry: {"trabajador": {"nombres",
  // "apellidos", "email"}, "municipalidad": its name}, either may be left out.
  void aprobar(const std::string& codigo_usuario, const nlohmann::json& identidad) const;
  // The verification URL of the enrolment replies from now on, whatever it holds; none: the
  // server's own again.
  void fijar_url_verificacion(const std::optional<std::string>& url) const;
  void revocar(const std::string& token) const;
  nlohmann::json cambiar_politica(const nlohmann::json& politica) const;
  void guionar(const nlohmann::json& falla) const;
  void olvidar_fallas() const;
  void caer(int ms) const;
  // True once the server answers again (after caer); false when it did not within ms.
  bool esperar_disponible(int ms) const;

  // A request to the server; throws when it fails or the status is not 2xx.
  nlohmann::json pedir(const std::string& metodo, const std::string& ruta,
                       const nlohmann::json& cuerpo = nullptr,
                       const std::vector<std::string>& cabeceras = {}) const;
  // The same, with the reply's body as it came.
  std::string pedir_bytes(const std::string& metodo, const std::string& ruta,
                          const nlohmann::json& cuerpo = nullptr,
                          const std::vector<std::string>& cabeceras = {}) const;

 private:
  std::string base_;
};

}  // namespace zelvo::pruebas
