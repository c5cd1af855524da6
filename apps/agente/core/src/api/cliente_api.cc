/*
 * Builds API requests step by step and sends them over a shared HTTP client, returning either the
 * reply's JSON or an ErrorApi. ClienteApi::solicitud creates a SolicitudApi that owns the request
 * data and a pointer to the client. Each con_* function takes the request by value, adds a header
 * or a body, and returns it; enviar consumes it. A step that cannot be honoured records a failure
 * text, and only the first one is kept. Later steps still run, and enviar reports the failure as
 * SinConexion without touching the network. Formulario collects multipart parts and keeps its own
 * first read failure, which con_formulario moves into the request.
 */
#include "api/cliente_api.h"

#include <fstream>
#include <iterator>
#include <utility>

#include "api/ajustes_prueba.h"
#include "api/cliente_http.h"
#include "modelo/json.h"

namespace agente {

// Per-request state, owned by SolicitudApi through a unique_ptr; enviar moves it out, so a request
// can be sent only once.
struct SolicitudApi::Datos {
  std::shared_ptr<ClienteHttp> http;
  PeticionHttp peticion;
  std::optional<std::string> fallo;  // the first step that could not be honoured

  // Later calls are ignored, so the reported cause is always the earliest step that went wrong.
  void fallar(std::string texto) {
    if (!fallo) fallo = std::move(texto);
  }
};

// --- CuerpoError ---------------------------------------------------------------------------------

CuerpoError CuerpoError::leer(const nlohmann::json& cuerpo) {
  // A missing error object or non-string fields give empty code and message instead of a failure;
  // e.g. {"error":{"code":5}} reads as an empty code.
  CuerpoError leido;
  if (!cuerpo.is_object()) return leido;
  const auto error = cuerpo.find("error");
  if (error == cuerpo.end() || !error->is_object()) return leido;
  const auto texto = [&](const char* clave) {
    const auto miembro = error->find(clave);
    return miembro != error->end() && miembro->is_string() ? miembro->get<std::string>() : std::string();
  };
  leido.code = texto("code");
  leido.message = texto("message");
  return leido;
}

// --- Formulario ----------------------------------------------------------------------------------

Formulario& Formulario::texto(std::string nombre, std::string valor) {
  // A part with no file name (nullopt) and an empty type, i.e. a plain text field.
  partes_.push_back(Parte{std::move(nombre), std::move(valor), std::nullopt, {}});
  return *this;
}

Formulario& Formulario::archivo(std::string nombre, std::string nombre_archivo, std::string tipo,
                                std::string bytes) {
  partes_.push_back(Parte{std::move(nombre), std::move(bytes), std::move(nombre_archivo), std::move(tipo)});
  return *this;
}

Formulario& Formulario::archivo_desde_ruta(std::string nombre, std::string nombre_archivo, std::string tipo,
                                           const std::filesystem::path& ruta) {
  // Read here rather than by libcurl, which opens files by narrow names: on Windows a path
  // with letters outside the ANSI code page would not open.
  std::error_code error;
  std::ifstream entrada;
  // The error_code overload keeps a failed status check from throwing; a directory or a failed
  // check leaves the stream closed.
  if (std::filesystem::is_regular_file(ruta, error)) entrada.open(ruta, std::ios::binary);
  if (!entrada.is_open()) {
    const std::u8string nombre_leible = ruta.filename().u8string();
    // The part is not added; the failure travels with the Formulario until con_formulario hands it
    // to the request.
    if (!fallo_)
      fallo_ = "no se pudo leer el archivo " + std::string(nombre_leible.begin(), nombre_leible.end());
    return *this;
  }
  std::string bytes{std::istreambuf_iterator<char>(entrada), std::istreambuf_iterator<char>()};
  return archivo(std::move(nombre), std::move(nombre_archivo), std::move(tipo), std::move(bytes));
}

// --- SolicitudApi --------------------------------------------------------------------------------

SolicitudApi::SolicitudApi(std::unique_ptr<Datos> datos) : datos_(std::move(datos)) {}
SolicitudApi::SolicitudApi(SolicitudApi&&) noexcept = default;
SolicitudApi& SolicitudApi::operator=(SolicitudApi&&) noexcept = default;
SolicitudApi::~SolicitudApi() = default;

// A request moved from or already sent (no datos_) also counts as failed.
bool SolicitudApi::fallida() const { return !datos_ || datos_->fallo.has_value(); }

SolicitudApi con_cabecera(SolicitudApi solicitud, std::string_view nombre, std::string_view valor) {
  // With no data nothing can be recorded; enviar will answer "solicitud ya enviada".
  if (!solicitud.datos_) return solicitud;
  // A rejected header does not stop the chain: it is simply not added, and enviar later refuses
  // the request.
  if (!es_nombre_de_cabecera(nombre)) {
    solicitud.datos_->fallar("nombre de cabecera no valido: " + std::string(nombre));
    return solicitud;
  }
  if (!es_valor_de_cabecera(valor)) {
    // The value itself stays out of the text: it may be a credential.
    solicitud.datos_->fallar("valor no permitido en la cabecera " + std::string(nombre));
    return solicitud;
  }
  solicitud.datos_->peticion.cabeceras.emplace_back(std::string(nombre), std::string(valor));
  return solicitud;
}

SolicitudApi con_token(SolicitudApi solicitud, std::string_view token) {
  // The token is not checked here; a byte the header cannot carry fails in con_cabecera, whose
  // text names only the header.
  return con_cabecera(std::move(solicitud), "Authorization", "Agent " + std::string(token));
}

SolicitudApi con_tenant(SolicitudApi solicitud, std::string_view slug) {
  return con_cabecera(std::move(solicitud), "X-Tenant", slug);
}

SolicitudApi con_texto_json(SolicitudApi solicitud, std::string texto) {
  if (!solicitud.datos_) return solicitud;
  // Sets the body kind to JSON; the last body call decides tipo_cuerpo.
  solicitud.datos_->peticion.tipo_cuerpo = TipoCuerpo::json;
  solicitud.datos_->peticion.json = std::move(texto);
  return solicitud;
}

SolicitudApi con_json(SolicitudApi solicitud, const nlohmann::json& valor) {
  std::string texto;
  try {
    // Invalid UTF-8 in a text becomes U+FFFD instead of an exception.
    texto = valor.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const std::exception& e) {
    // On failure the body is left as it was and only the failure is recorded.
    if (solicitud.datos_) solicitud.datos_->fallar(std::string("cuerpo JSON no valido: ") + e.what());
    return solicitud;
  }
  return con_texto_json(std::move(solicitud), std::move(texto));
}

SolicitudApi con_formulario(SolicitudApi solicitud, Formulario formulario) {
  if (!solicitud.datos_) return solicitud;
  // A file that could not be read fails the whole request, so the form is not sent without that
  // part.
  if (formulario.fallo_) {
    solicitud.datos_->fallar(std::move(*formulario.fallo_));
    return solicitud;
  }
  solicitud.datos_->peticion.tipo_cuerpo = TipoCuerpo::formulario;
  solicitud.datos_->peticion.partes = std::move(formulario.partes_);
  return solicitud;
}

// --- ClienteApi ----------------------------------------------------------------------------------

ClienteApi::ClienteApi(std::string base, std::shared_ptr<ClienteHttp> http)
    : base_(std::move(base)), http_(std::move(http)) {}

Resultado<ClienteApi> ClienteApi::crear(std::string base, std::string_view version_agente,
                                        std::string_view plataforma, ConfiguracionHttp&& configuracion) {
  // Overwrites any user agent the caller set, formatted as name/version (platform); e.g. version
  // "1.2" and platform "windows" end in "/1.2 (windows)".
  configuracion.agente_usuario =
      "ZelvoVirizidezore/" + std::string(version_agente) + " (" + std::string(plataforma) + ")";
  auto http = ClienteHttp::crear(std::move(configuracion));
  // A client that cannot be created becomes ErrorApi::Otro, unlike send failures, which are
  // SinConexion.
  if (!http) return inesperado(ErrorApi(ErrorApi::Otro{std::move(http).error()}));
  return ClienteApi(std::move(base), std::move(*http));
}

Resultado<ClienteApi> ClienteApi::nuevo(std::string base, std::string_view version_agente,
                                        std::string_view plataforma) {
  return crear(std::move(base), version_agente, plataforma, ConfiguracionHttp{});
}

Resultado<ClienteApi> ClienteApi::nuevo(std::string base, std::string_view version_agente,
                                        std::string_view plataforma, const AjustesPrueba& ajustes) {
  // Only the fields AjustesPrueba carries are copied; every other setting keeps the
  // ConfiguracionHttp default.
  ConfiguracionHttp configuracion;
  configuracion.espera_cabeceras = ajustes.espera_cabeceras;
  configuracion.espera_cuerpo = ajustes.espera_cuerpo;
  configuracion.raices_pem = ajustes.raices_pem;
  configuracion.entorno = ajustes.entorno;
  return crear(std::move(base), version_agente, plataforma, std::move(configuracion));
}

void ClienteApi::limitar(std::optional<std::chrono::steady_clock::time_point> limite) const {
  // The HTTP client is shared through a shared_ptr, so the limit affects every request built from
  // this client or its copies, including requests already created.
  http_->limitar(limite);
}

SolicitudApi ClienteApi::solicitud(Metodo metodo, std::string_view ruta) const {
  auto datos = std::make_unique<SolicitudApi::Datos>();
  datos->http = http_;
  datos->peticion.metodo = metodo;
  datos->peticion.url = base_ + std::string(ruta);
  const auto origen = origen_de(datos->peticion.url);
  // A bad address still yields a request; its failure only surfaces in enviar.
  if (!origen) {
    datos->fallar("direccion no valida: " + origen.error());
  } else if (origen->esquema != "http" && origen->esquema != "https") {
    datos->fallar("direccion no valida: el esquema " + origen->esquema + " no se admite");
  }
  return SolicitudApi(std::move(datos));
}

// --- enviar --------------------------------------------------------------------------------------

namespace {

// Bytes that do not parse, an empty body among them, are the value null; so is a body nested
// as deep as the JSON readers refuse to read (LectorTexto::kProfundidadMaxima levels), which
// no reply of the API needs and which would make any walk over the value recurse that deep.
nlohmann::json leer_cuerpo(const std::string& cuerpo) {
  bool profundo = false;
  // The parser itself keeps its nesting on the heap; it reports every container it opens
  // with the number of containers around it. Once too deep, nothing more is kept.
  const nlohmann::json::parser_callback_t vigilar =
      [&profundo](int niveles, nlohmann::json::parse_event_t evento, nlohmann::json&) {
        // Once the limit is crossed, every later event returns false, so nothing more is built.
        if (profundo) return false;
        if ((evento == nlohmann::json::parse_event_t::object_start ||
             evento == nlohmann::json::parse_event_t::array_start) &&
            niveles + 1 >= LectorTexto::kProfundidadMaxima) {
          profundo = true;
          return false;
        }
        return true;
      };
  try {
    // With allow_exceptions false, a syntax error gives a discarded value instead of a throw.
    nlohmann::json valor = nlohmann::json::parse(cuerpo, vigilar, false);
    if (profundo || valor.is_discarded()) return nullptr;
    return valor;
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

Resultado<nlohmann::json> enviar(SolicitudApi solicitud) {
  if (!solicitud.datos_) return inesperado(ErrorApi(ErrorApi::SinConexion{"solicitud ya enviada"}));
  // The data is moved out first, so the request is spent even when sending fails.
  const std::unique_ptr<SolicitudApi::Datos> datos = std::move(solicitud.datos_);
  // Build failures are reported like transport failures, as SinConexion.
  if (datos->fallo) return inesperado(ErrorApi(ErrorApi::SinConexion{*datos->fallo}));

  auto respuesta = datos->http->ejecutar(datos->peticion);
  if (!respuesta) return inesperado(ErrorApi(ErrorApi::SinConexion{std::move(respuesta).error()}));

  nlohmann::json valor = leer_cuerpo(respuesta->cuerpo);

  // Any status below 400 returns the body as parsed, even null for an empty or unreadable body.
  if (respuesta->estado < 400) return valor;
  CuerpoError error = CuerpoError::leer(valor);
  // Only the server that received the token can say it is revoked: a redirect to another
  // origin answering so would otherwise wipe an agent that origin never knew.
  if (respuesta->estado == 401 && error.code == "AGENTE_REVOCADO" && !respuesta->autorizacion_retenida)
    return inesperado(ErrorApi(ErrorApi::Revocado{}));
  // Every other status of 400 or more becomes Http, with code and message empty when the body had
  // no error object.
  return inesperado(ErrorApi(ErrorApi::Http{static_cast<std::uint16_t>(respuesta->estado),
                                            std::move(error.code), std::move(error.message)}));
}

}  // namespace agente
