// A stand-in for the municipality's server API, for tests and demonstrations: enrolment with
// device and user codes, agent tokens and revocation, the policy, heartbeats, event batches and
// capture uploads, answered in their wire forms. It runs on a ServidorFalso, so the raw
// requests stay readable through servidor(), and it serves the same way in-process (GoogleTest)
// and inside the standalone program servidor_municipal.
//
//   ServidorMunicipal municipal;                    // knows the slug "municipalidad-demo"
//   config.urlApi = municipal.url_api();            // ".../api/v1"
//   ... the agent starts an enrolment; the test reads the user code ...
//   municipal.aprobar(codigo_usuario);              // the next token poll hands out a token
//   municipal.guionar(Ruta::latido, FallaGuionada::error(503));
//   municipal.cambiar_politica({{"capturas", {{"habilitadas", true}}}});
//   EXPECT_EQ(municipal.eventos().size(), 3u);
//
// Requests with a missing or unknown "Authorization: Agent <token>" get 401 "NO_AUTORIZADO",
// a revoked token 401 "AGENTE_REVOCADO"; the enrolment requests need an "X-Tenant" the server
// knows (404 "MUNICIPALIDAD_DESCONOCIDA" otherwise). Bodies that do not read get 400. An event
// whose tipo is not uso_app, inactividad or sesion is answered in rechazados ("EVENTO_INVALIDO");
// a capture gets 403 "CAPTURAS_DESHABILITADAS" unless the served policy has capturas.habilitadas
// true, and 413 "CAPTURA_MUY_GRANDE" above 2 MiB. A token is handed out once; polling its code
// again gets 400 "CODIGO_USADO".
//
// Read-back over HTTP, for tests in another process (paths outside the API base):
//   GET  /_pruebas/eventos | /_pruebas/latidos | /_pruebas/capturas | /_pruebas/vinculaciones
//   GET  /_pruebas/duplicados   events sent again after the server had them, one entry per time
//   GET  /_pruebas/capturas/ID  the bytes of that capture's file, as uploaded
//   POST /_pruebas/aprobar   body {"codigoUsuario": "..."}, or empty: every pending code; with
//                            "trabajador" ({"nombres", "apellidos", "email"}) and "municipalidad"
//                            (its nombre), the identity that code's token reply carries
//   POST /_pruebas/enrolamiento  body {"urlVerificacion": "..."}: the verification URL of the
//                            enrolment replies from then on; {} (or null): the server's own again
//   POST /_pruebas/rechazar  body {"codigoUsuario": "..."}
//   POST /_pruebas/revocar   body {"token": "..."}, or empty: every token
//   POST /_pruebas/politica  body: the new policy (as cambiar_politica)
//   GET  /_pruebas/resumen   totals (as resumen())
//   POST /_pruebas/fallas    body {"ruta": "eventos" or "*",
//                            "tipo": "error"|"vacia"|"rota"|"cierre"|"lenta"|"goteo",
//                            "estado", "codigo", "mensaje", "retrasoMs", "veces"} (as guionar),
//                            or {"olvidar": true}
//   POST /_pruebas/caida     body {"ms": N}: once the reply went out, the server is down for N ms
//                            (connections refused, open ones dropped), then back on its port
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "soporte/servidor_falso.h"

namespace agente::pruebas {

// The endpoints of the API, for scripted faults.
enum class Ruta { enrolamiento, token, politica, latido, eventos, capturas };

// One scripted override of an endpoint's next reply. After a `cierre` on a connection it
// reused, a client may send the request again, and that one takes the next override.
struct FallaGuionada {
  enum class Tipo {
    error,     // estado with {"error":{"code":codigo,"message":mensaje}}; nothing is applied
    vacia,     // estado with an empty body; nothing is applied
    rota,      // estado with a body that is not JSON; nothing is applied
    cierre,    // the connection closes without an answer; nothing is applied
    lenta,     // the request is applied as usual and answered after `retraso`
    goteo,     // applied as usual; the headers go at once, the body in pieces over `retraso`
    retenida,  // applied as usual, answered only after liberar_retenidas()
  };
  Tipo tipo = Tipo::error;
  int estado = 500;
  std::string codigo;
  std::string mensaje;
  std::chrono::milliseconds retraso{0};

  static FallaGuionada error(int estado, std::string codigo = "", std::string mensaje = "");
  static FallaGuionada vacia(int estado);
  static FallaGuionada rota(int estado = 200);
  static FallaGuionada cierre();
  static FallaGuionada lenta(std::chrono::milliseconds retraso);
  static FallaGuionada goteo(std::chrono::milliseconds duracion);
  static FallaGuionada retenida();
};

struct MunicipalidadFalsa {
  std::string slug;
  std::string nombre;
};

struct TrabajadorFalso {
  std::string nombres = "Ana Maria";
  std::string apellidos = "Quispe Rojas";
  std::optional<std::string> email = "ana.quispe@municipalidad.test";  // absent: not sent
};

struct OpcionesMunicipal {
  std::vector<MunicipalidadFalsa> municipalidades{{"municipalidad-demo", "Municipalidad Demo"}};
  // Policy served at start; its "version" is kept when it is an integer, else 1.
  nlohmann::json politica = nlohmann::json::object();
  std::uint64_t expira_en_seg = 600;  // Enrolamiento.expiraEn
  std::uint64_t intervalo_seg = 5;    // Enrolamiento.intervalo
  // When set, a pending code counts as approved once this long has passed since it was issued.
  std::optional<std::chrono::milliseconds> aprobar_tras;
  std::optional<OpcionesTls> tls;  // HTTPS (native build only)
};

enum class EstadoCodigo { pendiente, aprobado, entregado, rechazado, vencido };

// An enrolment the server issued.
struct VinculacionEmitida {
  std::string slug;
  std::string codigo_dispositivo;
  std::string codigo_usuario;
  EstadoCodigo estado = EstadoCodigo::pendiente;
  std::string agente_id;  // once the token was handed out
  std::string token;      // once the token was handed out
};

struct EventoRecibido {
  std::string agente_id;
  std::string id;
  std::string tipo;
  nlohmann::json valor;  // the event as it came in the batch
};

struct LatidoRecibido {
  std::string agente_id;
  nlohmann::json cuerpo;
};

struct CapturaRecibida {
  std::string agente_id;
  std::string id;
  std::string tomada_en;
  std::string pantalla;  // as sent, in decimal
  std::string nombre_archivo;
  std::string tipo_archivo;
  std::string bytes;
  std::vector<std::string> partes;  // part names in arrival order
};

class ServidorMunicipal {
 public:
  // Throws std::runtime_error when the server cannot listen.
  explicit ServidorMunicipal(OpcionesMunicipal opciones = {});
  ~ServidorMunicipal();
  ServidorMunicipal(const ServidorMunicipal&) = delete;
  ServidorMunicipal& operator=(const ServidorMunicipal&) = delete;

  // The API base for Config urlApi: url_base() + "/api/v1".
  std::string url_api() const;
  std::string url_base() const;
  std::uint16_t puerto() const;
  // The underlying server: raw requests, liberar_retenidas(), detener().
  ServidorFalso& servidor();

  // --- Scripted faults: each request to `ruta` takes the oldest override queued for it.
  void guionar(Ruta ruta, FallaGuionada falla);
  void olvidar_fallas();
  void liberar_retenidas();

  // --- Enrolment. The verification URL of the replies from now on, whatever it holds (tests of
  // what a host does with a hostile one); none: the server's own "/activar".
  void fijar_url_verificacion(std::optional<std::string> url);
  // False when no issued code has that user code (or it is no longer pending). The token reply
  // of that code carries this worker and, when given, this municipality name instead of the
  // municipality's own.
  bool aprobar(const std::string& codigo_usuario, TrabajadorFalso trabajador = {},
               std::optional<std::string> nombre_municipalidad = std::nullopt);
  // Every pending code; how many were approved.
  std::size_t aprobar_pendientes();
  // The next poll gets 403 "VINCULACION_RECHAZADA".
  bool rechazar(const std::string& codigo_usuario);
  // The next poll gets 410 "CODIGO_VENCIDO".
  bool expirar(const std::string& codigo_usuario);
  std::vector<VinculacionEmitida> vinculaciones() const;

  // --- Tokens. A token for an agent linked without going through enrolment (tests that start
  // with a stored token).
  std::string emitir_token(const std::string& slug = "municipalidad-demo");
  // Later requests with it get 401 "AGENTE_REVOCADO". False for an unknown token.
  bool revocar(const std::string& token);

  // --- Policy. Replaces the served policy; its version becomes the previous one plus 1,
  // whatever the given object says, and heartbeat replies announce it.
  void cambiar_politica(nlohmann::json politica);
  nlohmann::json politica() const;
  std::int64_t version_politica() const;
  // avisoAceptado of heartbeat replies; absent (the default): not sent.
  void fijar_aviso_aceptado(std::optional<bool> aceptado);

  // --- Outage: connections refused and open ones dropped for `duracion`, then the server is
  // back on the same port with everything it recorded (ServidorFalso::caer).
  void caer(std::chrono::milliseconds duracion);

  // --- What arrived and was accepted, in arrival order (events deduplicated by id).
  std::vector<EventoRecibido> eventos() const;
  // Events sent again after the server had stored them (answered in duplicados): one entry each
  // time, in arrival order.
  std::vector<EventoRecibido> duplicados() const;
  std::vector<LatidoRecibido> latidos() const;
  std::vector<CapturaRecibida> capturas() const;

  // Totals since the start: {"eventos", "duplicados" (event ids that came again), "latidos",
  // "capturas", "rutas": {"eventos": {"solicitudes", "bytes"}, ...}}; bytes count the request
  // line, the header fields and the body as received, for every request to an endpoint.
  nlohmann::json resumen() const;

  // What has arrived, as `esperar` shows it to its condition (under the server's lock).
  struct Recibido {
    const std::vector<EventoRecibido>& eventos;
    const std::vector<LatidoRecibido>& latidos;
    const std::vector<CapturaRecibida>& capturas;
    const std::vector<EventoRecibido>& duplicados;
  };
  // True once condicion holds over what arrived; false at the deadline. A request is recorded
  // by its handler, after the raw server counted it: wait here, not on the raw count, before
  // reading what a request left behind.
  bool esperar(const std::function<bool(const Recibido&)>& condicion,
               std::chrono::milliseconds plazo = std::chrono::seconds(10)) const;

 private:
  struct Interno;
  std::unique_ptr<Interno> interno_;
};

}  // namespace agente::pruebas
