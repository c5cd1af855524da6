#pragma once
// The core's access to the server API. One `ClienteApi` lives as long as the `Agente`; every
// request is built from it and sent by `enviar`, which blocks its caller and turns the reply
// into a JSON value or an `ErrorApi`.
//
//   auto valor = enviar(con_token(cliente.solicitud(Metodo::get, "/productividad/agentes/politica"), token));
//
// The client may be used from any number of threads at once. Connections to the server are
// kept open and reused between requests.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/error_api.h"

namespace agente {

class ClienteHttp;
class SolicitudApi;
struct AjustesPrueba;
struct ConfiguracionHttp;

enum class Metodo { get, post };

// Largest reply body read, in bytes. The API's replies are tens of kilobytes; a larger body
// fails the request as no connection as soon as it is known to be larger, without reading on.
inline constexpr std::size_t TAMANO_MAXIMO_RESPUESTA = std::size_t{4} << 20;

// The body of a server error reply: {"error": {"code": text, "message": text}}. A member that
// is missing or not a string reads as the empty text, and so does everything when the body is
// not an object or "error" is not an object.
struct CuerpoError {
  std::string code;
  std::string message;

  static CuerpoError leer(const nlohmann::json& cuerpo);
  bool operator==(const CuerpoError&) const = default;
};

// A multipart/form-data body: text parts and file parts, sent in the order they were added.
// The boundary is chosen when the request goes out.
class Formulario {
 public:
  Formulario& texto(std::string nombre, std::string valor);
  Formulario& archivo(std::string nombre, std::string nombre_archivo, std::string tipo, std::string bytes);
  // Reads the whole file now. A file that cannot be read makes the request fail before
  // anything is sent.
  Formulario& archivo_desde_ruta(std::string nombre, std::string nombre_archivo, std::string tipo,
                                 const std::filesystem::path& ruta);

  struct Parte {
    std::string nombre;
    std::string datos;
    std::optional<std::string> nombre_archivo;  // present for file parts
    std::string tipo;                           // empty for text parts
  };

 private:
  friend SolicitudApi con_formulario(SolicitudApi solicitud, Formulario formulario);
  std::vector<Parte> partes_;
  std::optional<std::string> fallo_;
};

// One request, built step by step by the functions below and consumed by `enviar`. A step
// that cannot be honoured (a header value with a forbidden byte, an address that does not
// parse, an unreadable file) marks the request as failed: `enviar` then sends nothing.
class SolicitudApi {
 public:
  SolicitudApi(SolicitudApi&&) noexcept;
  SolicitudApi& operator=(SolicitudApi&&) noexcept;
  SolicitudApi(const SolicitudApi&) = delete;
  SolicitudApi& operator=(const SolicitudApi&) = delete;
  ~SolicitudApi();

  bool fallida() const;

  struct Datos;

 private:
  friend class ClienteApi;
  friend SolicitudApi con_cabecera(SolicitudApi solicitud, std::string_view nombre, std::string_view valor);
  friend SolicitudApi con_json(SolicitudApi solicitud, const nlohmann::json& valor);
  friend SolicitudApi con_texto_json(SolicitudApi solicitud, std::string texto);
  friend SolicitudApi con_formulario(SolicitudApi solicitud, Formulario formulario);
  friend Resultado<nlohmann::json> enviar(SolicitudApi solicitud);
  explicit SolicitudApi(std::unique_ptr<Datos> datos);

  std::unique_ptr<Datos> datos_;
};

class ClienteApi {
 public:
  // Creates the HTTPS client that every request of this `ClienteApi` uses. `Otro` with the
  // client's own text when it cannot be created, for instance a User-Agent that is not a valid
  // header value. base is the normalised API address, without a trailing "/".
  static Resultado<ClienteApi> nuevo(std::string base, std::string_view version_agente,
                                     std::string_view plataforma);
  // The same, with the settings of api/ajustes_prueba.h: for tests only.
  static Resultado<ClienteApi> nuevo(std::string base, std::string_view version_agente,
                                     std::string_view plataforma, const AjustesPrueba& ajustes);

  // A request to base + ruta (ruta begins with "/").
  SolicitudApi solicitud(Metodo metodo, std::string_view ruta) const;

  const std::string& base() const { return base_; }

  // Every request of this client, those under way included, ends by `limite` whatever its own
  // time-outs, failing as no connection; none lifts the limit. For a stop that must not wait.
  void limitar(std::optional<std::chrono::steady_clock::time_point> limite) const;

 private:
  ClienteApi(std::string base, std::shared_ptr<ClienteHttp> http);
  static Resultado<ClienteApi> crear(std::string base, std::string_view version_agente,
                                     std::string_view plataforma, ConfiguracionHttp&& configuracion);

  std::string base_;
  std::shared_ptr<ClienteHttp> http_;
};

// A header value may hold only visible ASCII, blanks and tabs.
bool es_valor_de_cabecera(std::string_view valor);

// Appends a header. Its value may hold only visible ASCII, blanks and tabs; any other byte
// marks the request as failed.
SolicitudApi con_cabecera(SolicitudApi solicitud, std::string_view nombre, std::string_view valor);
// Authorization: "Agent " followed by the token.
SolicitudApi con_token(SolicitudApi solicitud, std::string_view token);
// X-Tenant: the municipality's slug.
SolicitudApi con_tenant(SolicitudApi solicitud, std::string_view slug);

// A JSON body, written compactly in UTF-8, with Content-Type "application/json".
SolicitudApi con_json(SolicitudApi solicitud, const nlohmann::json& valor);
// JSON text that a record wrote itself, sent byte for byte as "application/json".
SolicitudApi con_texto_json(SolicitudApi solicitud, std::string texto);
// A multipart/form-data body; the Content-Type carries the boundary.
SolicitudApi con_formulario(SolicitudApi solicitud, Formulario formulario);

// Sends the request and waits for the whole reply. A status below 400 gives the body as a
// JSON value (null when it is empty or not JSON); 401 with the code "AGENTE_REVOCADO" gives
// `Revocado`, unless a redirect had kept the request's token from the origin that answered;
// any other status of 400 or more gives `Http`; no usable reply gives `SinConexion`. Never
// retries.
Resultado<nlohmann::json> enviar(SolicitudApi solicitud);

}  // namespace agente
