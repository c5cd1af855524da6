#pragma once
// The HTTPS client under `ClienteApi`, on libcurl. One instance serves every thread:
//
// - A small pool of curl handles, each easy handle with a multi handle of its own. A request
//   takes an idle pair (the one used last, whose connection is most likely still open) or makes
//   a new one, and gives it back when done; the pair's multi handle keeps its connections open
//   for the next request. Connections themselves are never shared between threads: libcurl
//   does not support that.
// - One curl share, under mutexes, for the DNS cache and the TLS sessions, so that a new
//   connection can resume a session another handle opened.
// - Time-outs by two deadlines on the monotonic clock: one for the status and headers
//   (counted from the start of the request, across redirects) and one for the body (counted
//   from the end of that reply's headers). libcurl has no option for the first, so the
//   transfer is driven by its own poll loop.
// - Redirects are followed here rather than by libcurl, so that each hop is checked before it
//   is made: at most 10; plain http only to localhost, 127.0.0.1 or [::1]; the Authorization
//   header only to the origin (scheme, host and port) of the first request; the proxy chosen
//   again for the new scheme.

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/cliente_api.h"
#include "api/proxy_entorno.h"
#include "modelo/resultado.h"

namespace agente {

enum class TipoCuerpo { ninguno, json, formulario };

// Why a request ended at the limit set by `ClienteHttp::limitar`.
inline constexpr std::string_view PLAZO_AGOTADO = "se agoto el plazo para detener el agente";

struct PeticionHttp {
  Metodo metodo = Metodo::get;
  std::string url;
  std::vector<std::pair<std::string, std::string>> cabeceras;
  TipoCuerpo tipo_cuerpo = TipoCuerpo::ninguno;
  std::string json;
  std::vector<Formulario::Parte> partes;
};

struct RespuestaHttp {
  int estado = 0;
  std::string cuerpo;
  // The request carried an Authorization header that a redirect to another origin kept from
  // the hop that gave this reply: whoever answered never saw the credential.
  bool autorizacion_retenida = false;
};

struct ConfiguracionHttp {
  std::string agente_usuario;
  std::chrono::milliseconds espera_cabeceras{30000};
  std::chrono::milliseconds espera_cuerpo{30000};
  std::optional<std::string> raices_pem;  // the built-in set when empty
  LectorEntorno entorno;                  // the process environment when empty
};

// A header name is a non-empty HTTP token: letters, digits and !#$%&'*+-.^_`|~.
bool es_nombre_de_cabecera(std::string_view nombre);

// Scheme (lower case), host (lower case, IPv6 in brackets) and port of an absolute URL.
struct Origen {
  std::string esquema;
  std::string host;
  std::string puerto;
  bool operator==(const Origen&) const = default;
};
Esperado<Origen, std::string> origen_de(const std::string& url);

class ClienteHttp {
 public:
  // The text says why the client cannot be made.
  static Esperado<std::shared_ptr<ClienteHttp>, std::string> crear(ConfiguracionHttp configuracion);
  ~ClienteHttp();
  ClienteHttp(const ClienteHttp&) = delete;
  ClienteHttp& operator=(const ClienteHttp&) = delete;

  // Sends the request and reads the whole reply of the last hop. The text describes a failure.
  Esperado<RespuestaHttp, std::string> ejecutar(const PeticionHttp& peticion);

  // An instant by which every request of this client ends, those already under way included
  // (they see it within a second), whatever their own time-outs; none lifts it. A request
  // that meets it fails with PLAZO_AGOTADO.
  void limitar(std::optional<std::chrono::steady_clock::time_point> limite);

  struct Ranura;
  struct Estado;

 private:
  explicit ClienteHttp(ConfiguracionHttp configuracion);

  Esperado<std::unique_ptr<Ranura>, std::string> tomar_ranura();
  void devolver_ranura(std::unique_ptr<Ranura> ranura);

  ConfiguracionHttp configuracion_;
  std::string_view raices_;
  std::unique_ptr<Estado> estado_;
};

}  // namespace agente
