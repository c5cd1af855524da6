#include "soporte/servidor_municipal.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <variant>

namespace agente::pruebas {

namespace {

using nlohmann::json;
using Reloj = std::chrono::steady_clock;

// url_api appends this to the server's base URL.
constexpr std::string_view kBaseApi = "/api/v1";
// Prefix of every agent endpoint the constructor registers.
constexpr std::string_view kAgentes = "/api/v1/productividad/agentes";
// 2 MiB (2 × 1024 × 1024). A file part larger than this gets 413.
constexpr std::size_t kTamanoMaximoCaptura = 2097152;
// A GET path with this prefix returns the stored bytes of the capture whose id is the rest of the
// path.
constexpr std::string_view kCapturaPorId = "/_pruebas/capturas/";
// Upper bound for `/_pruebas/caida`: 600000 ms is ten minutes.
constexpr std::int64_t kCaidaMaximaMs = 600000;

// Every refusal uses the shape `{"error": {"code": ..., "message": ...}}`.
json cuerpo_error(std::string_view codigo, std::string_view mensaje) {
  return json{{"error", {{"code", codigo}, {"message", mensaje}}}};
}

// Texts echo what a client sent (a tenant, an event): bytes that are not UTF-8 are replaced
// rather than failing the reply.
std::string escribir(const json& valor) { return valor.dump(-1, ' ', false, json::error_handler_t::replace); }

// A JSON error reply with the given HTTP status.
Respuesta error(int estado, std::string_view codigo, std::string_view mensaje) {
  return Respuesta::json(estado, escribir(cuerpo_error(codigo, mensaje)));
}

// A JSON reply whose body is `cuerpo` serialized compactly.
Respuesta ok(int estado, const json& cuerpo) { return Respuesta::json(estado, escribir(cuerpo)); }

// Parsed body, or a discarded value when it is not JSON.
json leer_json(const std::string& cuerpo) { return json::parse(cuerpo, nullptr, false); }

// True only when the key is present and holds a JSON string. A number or null under the key counts
// as absent.
bool es_texto(const json& objeto, const char* clave) {
  const auto it = objeto.find(clave);
  return it != objeto.end() && it->is_string();
}

// The identity an approval hook asks for: the worker ("trabajador", the default one when
// absent) and the municipality's name ("municipalidad", the municipality's own when absent);
// none when either is there but malformed.
std::optional<std::pair<TrabajadorFalso, std::optional<std::string>>> identidad_de(const json& cuerpo) {
  // Starts from the default worker and no name override, so an approval without either field keeps
  // the defaults. The token exchange then falls back to the municipality's own name.
  std::pair<TrabajadorFalso, std::optional<std::string>> identidad;
  if (const auto t = cuerpo.find("trabajador"); t != cuerpo.end()) {
    if (!t->is_object() || !es_texto(*t, "nombres") || !es_texto(*t, "apellidos")) return std::nullopt;
    identidad.first.nombres = (*t)["nombres"].get<std::string>();
    identidad.first.apellidos = (*t)["apellidos"].get<std::string>();
    // Cleared first, so a worker sent without "email" has none, even when the default worker
    // carries one.
    identidad.first.email.reset();
    if (const auto e = t->find("email"); e != t->end()) {
      if (!e->is_string()) return std::nullopt;
      identidad.first.email = e->get<std::string>();
    }
  }
  // A "municipalidad" that is present but not a string rejects the whole identity, like a
  // malformed worker.
  if (const auto m = cuerpo.find("municipalidad"); m != cuerpo.end()) {
    if (!m->is_string()) return std::nullopt;
    identidad.second = m->get<std::string>();
  }
  return identidad;
}

// Trims only spaces and tabs, at both ends.
std::string_view recortar(std::string_view texto) {
  while (!texto.empty() && (texto.front() == ' ' || texto.front() == '\t')) texto.remove_prefix(1);
  while (!texto.empty() && (texto.back() == ' ' || texto.back() == '\t')) texto.remove_suffix(1);
  return texto;
}

// ASCII-only case folding. Bytes outside A–Z must match exactly.
bool igual_sin_mayusculas(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto baja = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (baja(a[i]) != baja(b[i])) return false;
  }
  return true;
}

// The value of parameter `nombre` in a header such as
// `form-data; name="archivo"; filename="captura.jpg"`.
std::optional<std::string> parametro(std::string_view cabecera, std::string_view nombre) {
  // Matching starts after the first ';', so the leading type (`form-data`, `multipart/form-data`)
  // is never taken as a parameter. Trace of `form-data; name="archivo"; filename="captura.jpg"`
  // looking for "filename": the first piece `name="archivo"` does not match, pos moves to the
  // second ';', and the next piece yields `captura.jpg`.
  std::size_t pos = cabecera.find(';');
  while (pos != std::string_view::npos) {
    std::string_view resto = cabecera.substr(pos + 1);
    const std::size_t fin = resto.find(';');
    std::string_view trozo = recortar(resto.substr(0, fin));
    const std::size_t igual = trozo.find('=');
    if (igual != std::string_view::npos && igual_sin_mayusculas(recortar(trozo.substr(0, igual)), nombre)) {
      std::string_view valor = recortar(trozo.substr(igual + 1));
      // Quotes are removed only when both ends carry one.
      if (valor.size() >= 2 && valor.front() == '"' && valor.back() == '"')
        valor = valor.substr(1, valor.size() - 2);
      return std::string(valor);
    }
    // `fin` is relative to `resto`, which starts one byte after `pos`, so the next ';' in the
    // whole header sits at pos + 1 + fin.
    pos = fin == std::string_view::npos ? fin : pos + 1 + fin;
  }
  return std::nullopt;
}

// One form part. `tipo` stays empty when the part has no Content-Type, and `nombre_archivo` is set
// only when the disposition has a filename.
struct Parte {
  std::string nombre;
  std::optional<std::string> nombre_archivo;
  std::string tipo;
  std::string contenido;
};

// multipart/form-data as curl writes it; nullopt when the body does not follow the form.
std::optional<std::vector<Parte>> leer_multipart(const std::string& tipo, const std::string& cuerpo) {
  // The media type is what precedes the first ';', trimmed and compared without case.
  const std::string_view medio = recortar(std::string_view(tipo).substr(0, tipo.find(';')));
  if (!igual_sin_mayusculas(medio, "multipart/form-data")) return std::nullopt;
  const auto limite = parametro(tipo, "boundary");
  if (!limite || limite->empty()) return std::nullopt;
  // `marca` is the delimiter `--boundary`. `separador` adds the CRLF that precedes each later
  // delimiter, so that CRLF is not counted as part content.
  const std::string marca = "--" + *limite;
  const std::string separador = "\r\n" + marca;

  std::vector<Parte> partes;
  // The body must open with the delimiter at once; any preamble makes it unreadable.
  if (cuerpo.compare(0, marca.size(), marca) != 0) return std::nullopt;
  std::size_t pos = marca.size();
  for (;;) {
    // `--` right after a delimiter closes the form, and anything after it is ignored. A body of
    // only `--b--` yields an empty list.
    if (cuerpo.compare(pos, 2, "--") == 0) return partes;
    if (cuerpo.compare(pos, 2, "\r\n") != 0) return std::nullopt;
    pos += 2;
    // A part's header block ends at its first blank line. A part without one rejects the whole
    // body.
    const std::size_t fin_cabeceras = cuerpo.find("\r\n\r\n", pos);
    if (fin_cabeceras == std::string::npos) return std::nullopt;
    Parte parte;
    bool con_nombre = false;
    std::string_view cabeceras(cuerpo.data() + pos, fin_cabeceras - pos);
    while (!cabeceras.empty()) {
      const std::size_t fin_linea = cabeceras.find("\r\n");
      const std::string_view linea = cabeceras.substr(0, fin_linea);
      // A last header line without CRLF is consumed whole.
      cabeceras = fin_linea == std::string_view::npos ? std::string_view{} : cabeceras.substr(fin_linea + 2);
      const std::size_t dos_puntos = linea.find(':');
      // A header line without a colon, or a disposition without `name`, rejects the whole body
      // rather than just the part.
      if (dos_puntos == std::string_view::npos) return std::nullopt;
      const std::string_view nombre = recortar(linea.substr(0, dos_puntos));
      const std::string_view valor = recortar(linea.substr(dos_puntos + 1));
      if (igual_sin_mayusculas(nombre, "Content-Disposition")) {
        const auto n = parametro(valor, "name");
        if (!n) return std::nullopt;
        parte.nombre = *n;
        con_nombre = true;
        parte.nombre_archivo = parametro(valor, "filename");
      } else if (igual_sin_mayusculas(nombre, "Content-Type")) {
        parte.tipo = std::string(valor);
      }
    }
    // A part must carry a Content-Disposition with a name.
    if (!con_nombre) return std::nullopt;
    pos = fin_cabeceras + 4;
    // Content runs to the next CRLF plus delimiter, so it may contain CRLFs and arbitrary bytes.
    // Without a closing delimiter the body is refused.
    const std::size_t fin_parte = cuerpo.find(separador, pos);
    if (fin_parte == std::string::npos) return std::nullopt;
    parte.contenido = cuerpo.substr(pos, fin_parte - pos);
    partes.push_back(std::move(parte));
    // Moves past the delimiter, where the loop checks for `--` or CRLF.
    pos = fin_parte + separador.size();
  }
}

// State names used by `/_pruebas/vinculaciones`. The empty string is reached only for a value
// outside the enum.
const char* nombre_estado(EstadoCodigo estado) {
  switch (estado) {
    case EstadoCodigo::pendiente:
      return "pendiente";
    case EstadoCodigo::aprobado:
      return "aprobado";
    case EstadoCodigo::entregado:
      return "entregado";
    case EstadoCodigo::rechazado:
      return "rechazado";
    case EstadoCodigo::vencido:
      return "vencido";
  }
  return "";
}

// Keys of the "rutas" object in resumen().
const char* nombre_ruta(Ruta ruta) {
  switch (ruta) {
    case Ruta::enrolamiento:
      return "enrolamiento";
    case Ruta::token:
      return "token";
    case Ruta::politica:
      return "politica";
    case Ruta::latido:
      return "latido";
    case Ruta::eventos:
      return "eventos";
    case Ruta::capturas:
      return "capturas";
  }
  return "";
}

// The policy's "version" when it is a JSON integer. A string or fractional version counts as
// absent.
std::int64_t version_de(const json& politica, std::int64_t por_defecto) {
  const auto it = politica.find("version");
  if (it != politica.end() && it->is_number_integer()) return it->get<std::int64_t>();
  return por_defecto;
}

}  // namespace

// The factories fill in only what atender reads for each Tipo; the other fields keep their
// defaults.
FallaGuionada FallaGuionada::error(int estado, std::string codigo, std::string mensaje) {
  FallaGuionada falla;
  falla.tipo = Tipo::error;
  falla.estado = estado;
  falla.codigo = std::move(codigo);
  falla.mensaje = std::move(mensaje);
  return falla;
}

FallaGuionada FallaGuionada::vacia(int estado) {
  FallaGuionada falla;
  falla.tipo = Tipo::vacia;
  falla.estado = estado;
  return falla;
}

FallaGuionada FallaGuionada::rota(int estado) {
  FallaGuionada falla;
  falla.tipo = Tipo::rota;
  falla.estado = estado;
  return falla;
}

FallaGuionada FallaGuionada::cierre() {
  FallaGuionada falla;
  falla.tipo = Tipo::cierre;
  return falla;
}

// atender copies `retraso` into the reply's delay, after the endpoint has already run and recorded
// the request.
FallaGuionada FallaGuionada::lenta(std::chrono::milliseconds retraso) {
  FallaGuionada falla;
  falla.tipo = Tipo::lenta;
  falla.retraso = retraso;
  return falla;
}

// The drip reuses the `retraso` field as the time the body is spread over.
FallaGuionada FallaGuionada::goteo(std::chrono::milliseconds duracion) {
  FallaGuionada falla;
  falla.tipo = Tipo::goteo;
  falla.retraso = duracion;
  return falla;
}

// atender turns this into Falla::retener, so the reply waits for liberar_retenidas().
FallaGuionada FallaGuionada::retenida() {
  FallaGuionada falla;
  falla.tipo = Tipo::retenida;
  return falla;
}

// Handlers run on ServidorFalso's connection threads while tests call in from their own, so every
// entry point below locks `mutex` before touching the state.
struct ServidorMunicipal::Interno {
  // An issued link: what tests read back, when it was issued for the lazy expiry, and the identity
  // an approval sets for the token reply.
  struct Codigo {
    VinculacionEmitida datos;
    Reloj::time_point emitido;
    TrabajadorFalso trabajador;
    std::optional<std::string> nombre_municipalidad;
  };
  // Kept in `agentes` under its token. A revoked agent keeps its entry, so autenticar can answer
  // AGENTE_REVOCADO instead of an unknown token.
  struct AgenteVinculado {
    std::string agente_id;
    std::string slug;
    bool revocado = false;
  };

  explicit Interno(OpcionesMunicipal opciones_)
      : opciones(std::move(opciones_)), azar(std::random_device{}()) {
    // A non-object policy becomes `{}`. The version is the given integer, or 1, so the policy
    // always carries an integer version.
    politica = opciones.politica.is_object() ? opciones.politica : json::object();
    politica["version"] = version_de(politica, 1);
  }

  // Everything below `mutex` is guarded by it.
  OpcionesMunicipal opciones;
  std::mutex mutex;
  std::mt19937_64 azar;
  // One FIFO per endpoint. Each request to that endpoint pops at most one fault.
  std::map<Ruta, std::deque<FallaGuionada>> fallas;
  std::vector<Codigo> codigos;
  std::map<std::string, AgenteVinculado> agentes;  // by token
  // Numbers agents in issue order (agente-1, agente-2, …) and prefixes their tokens.
  std::uint64_t contador = 0;
  json politica;
  // When unset, the heartbeat reply leaves out "avisoAceptado".
  std::optional<bool> aviso_aceptado;
  // When unset, enrolamiento points to this server's `/activar`.
  std::optional<std::string> url_verificacion;
  // Event ids seen so far across all agents. A second agent sending an accepted id is also told it
  // is a duplicate.
  std::set<std::string> ids_eventos;
  std::vector<EventoRecibido> eventos;
  // Events whose id had already been accepted, kept apart from `eventos`.
  std::vector<EventoRecibido> duplicados;
  std::vector<LatidoRecibido> latidos;
  std::vector<CapturaRecibida> capturas;
  // Totals for reports of long runs: the requests of each endpoint with their bytes (request
  // line, header fields and body as received).
  std::map<Ruta, std::pair<std::uint64_t, std::uint64_t>> trafico;
  // Signalled after every request the API handled, for tests waiting on what arrived.
  std::condition_variable atendida;
  // Last, so that it stops before the state its handlers use goes away.
  std::optional<ServidorFalso> servidor;

  // 16 lowercase hex digits from one 64-bit draw, zero-padded. The 17th byte holds the terminator.
  std::string hex_azar() {
    char texto[17];
    std::snprintf(texto, sizeof texto, "%016llx", static_cast<unsigned long long>(azar()));
    return texto;
  }

  // Linear search by slug; nullptr when no configured municipality matches.
  const MunicipalidadFalsa* municipalidad(std::string_view slug) const {
    for (const auto& m : opciones.municipalidades) {
      if (m.slug == slug) return &m;
    }
    return nullptr;
  }

  // The first code with that user code wins.
  Codigo* buscar_codigo_usuario(const std::string& codigo_usuario) {
    for (auto& c : codigos) {
      if (c.datos.codigo_usuario == codigo_usuario) return &c;
    }
    return nullptr;
  }

  // Lazy time rules: expiry and the automatic approval are looked at when a code is read.
  void actualizar(Codigo& codigo, Reloj::time_point ahora) {
    // Only pending codes change; every other state is final for these time rules.
    if (codigo.datos.estado != EstadoCodigo::pendiente) return;
    // Capped at a century so that the duration cannot overflow the clock's.
    const auto vigencia =
        std::chrono::seconds(std::min<std::uint64_t>(opciones.expira_en_seg, 3155760000ull));
    // Expiry is checked before automatic approval. With expira_en_seg 60 and aprobar_tras 10 s, a
    // code read at 5 s stays pending and one read at 30 s becomes aprobado. One first read at 70 s
    // becomes vencido. An approved code never expires afterwards.
    if (ahora - codigo.emitido >= vigencia) {
      codigo.datos.estado = EstadoCodigo::vencido;
    } else if (opciones.aprobar_tras && *opciones.aprobar_tras < vigencia &&
               ahora - codigo.emitido >= *opciones.aprobar_tras) {
      codigo.datos.estado = EstadoCodigo::aprobado;
    }
  }

  // Registers a new, unrevoked agent for the slug and returns its token, `tok-<n>-` followed by 32
  // hex digits. Used by the token exchange and by emitir_token.
  std::string registrar_agente(const std::string& slug) {
    ++contador;
    const std::string agente_id = "agente-" + std::to_string(contador);
    const std::string token = "tok-" + std::to_string(contador) + "-" + hex_azar() + hex_azar();
    agentes[token] = AgenteVinculado{agente_id, slug, false};
    return token;
  }

  // The linked agent behind the request's Authorization header, or the refusal.
  std::variant<std::string, Respuesta> autenticar(const Solicitud& solicitud) {
    constexpr std::string_view prefijo = "Agent ";
    const auto cabecera = solicitud.cabeceras.buscar("Authorization");
    if (!cabecera || cabecera->compare(0, prefijo.size(), prefijo) != 0) {
      return error(401, "NO_AUTORIZADO", "falta el token del agente");
    }
    const auto it = agentes.find(cabecera->substr(prefijo.size()));
    if (it == agentes.end()) return error(401, "NO_AUTORIZADO", "token desconocido");
    if (it->second.revocado) return error(401, "AGENTE_REVOCADO", "el agente fue revocado");
    return it->second.agente_id;
  }

  // The municipality named by X-Tenant: 400 when the header is missing, 404 when no configured
  // slug matches.
  std::variant<const MunicipalidadFalsa*, Respuesta> tenant(const Solicitud& solicitud) const {
    const auto slug = solicitud.cabeceras.buscar("X-Tenant");
    if (!slug) return error(400, "TENANT_REQUERIDO", "falta la cabecera X-Tenant");
    const MunicipalidadFalsa* m = municipalidad(*slug);
    if (!m) return error(404, "MUNICIPALIDAD_DESCONOCIDA", "municipalidad desconocida: " + *slug);
    return m;
  }

  // The four fields must be strings, but their values are not stored.
  Respuesta enrolamiento(const Solicitud& solicitud) {
    auto t = tenant(solicitud);
    if (auto* r = std::get_if<Respuesta>(&t)) return *r;
    const json cuerpo = leer_json(solicitud.cuerpo);
    if (!cuerpo.is_object() || !es_texto(cuerpo, "plataforma") || !es_texto(cuerpo, "versionAgente") ||
        !es_texto(cuerpo, "nombreEquipo") || !es_texto(cuerpo, "versionSO")) {
      return error(400, "SOLICITUD_INVALIDA",
                   "se esperaba plataforma, versionAgente, nombreEquipo y versionSO");
    }
    // The new code is pending, with the default worker and no name override until an approval sets
    // them.
    Codigo codigo;
    codigo.datos.slug = std::get<const MunicipalidadFalsa*>(t)->slug;
    // `disp-` followed by 32 hex digits.
    codigo.datos.codigo_dispositivo = "disp-" + hex_azar() + hex_azar();
    char usuario[16];
    // Numbered by how many codes came before, modulo 10000. The first is ZLV-0001, the 9999th
    // ZLV-9999, and the 10000th ZLV-0000. The 16-byte buffer fits the 8 characters and the
    // terminator.
    std::snprintf(usuario, sizeof usuario, "ZLV-%04u", static_cast<unsigned>(codigos.size() + 1) % 10000u);
    codigo.datos.codigo_usuario = usuario;
    codigo.emitido = Reloj::now();
    codigos.push_back(codigo);
    // `expiraEn` and `intervalo` echo the options.
    return ok(200, json{{"codigoDispositivo", codigo.datos.codigo_dispositivo},
                        {"codigoUsuario", codigo.datos.codigo_usuario},
                        {"urlVerificacion", url_verificacion ? *url_verificacion : servidor->url("/activar")},
                        {"expiraEn", opciones.expira_en_seg},
                        {"intervalo", opciones.intervalo_seg}});
  }

  // Looks the device code up within the tenant's slug, so a code issued for another municipality
  // counts as unknown.
  Respuesta token(const Solicitud& solicitud) {
    auto t = tenant(solicitud);
    if (auto* r = std::get_if<Respuesta>(&t)) return *r;
    const json cuerpo = leer_json(solicitud.cuerpo);
    if (!cuerpo.is_object() || !es_texto(cuerpo, "codigoDispositivo")) {
      return error(400, "SOLICITUD_INVALIDA", "se esperaba codigoDispositivo");
    }
    const auto& dispositivo = cuerpo["codigoDispositivo"].get_ref<const std::string&>();
    const MunicipalidadFalsa& m = *std::get<const MunicipalidadFalsa*>(t);
    Codigo* codigo = nullptr;
    // Keeps scanning, so the last match wins.
    for (auto& c : codigos) {
      if (c.datos.codigo_dispositivo == dispositivo && c.datos.slug == m.slug) codigo = &c;
    }
    if (!codigo) return error(400, "CODIGO_DESCONOCIDO", "codigo de dispositivo desconocido");
    // The lazy rules run on every poll, so expiry and automatic approval show up here without any
    // other call.
    actualizar(*codigo, Reloj::now());
    // Pending answers 428, rejected 403, expired 410, and already delivered 400. Only an approved
    // code goes on to get a token.
    switch (codigo->datos.estado) {
      case EstadoCodigo::pendiente:
        return error(428, "AUTORIZACION_PENDIENTE", "el usuario aun no confirma el codigo");
      case EstadoCodigo::rechazado:
        return error(403, "VINCULACION_RECHAZADA", "el usuario rechazo la vinculacion");
      case EstadoCodigo::vencido:
        return error(410, "CODIGO_VENCIDO", "el codigo vencio");
      case EstadoCodigo::entregado:
        return error(400, "CODIGO_USADO", "el codigo ya fue usado");
      case EstadoCodigo::aprobado:
        break;
    }
    // Marking the code delivered makes a second exchange of the same code answer CODIGO_USADO.
    const std::string token = registrar_agente(m.slug);
    codigo->datos.estado = EstadoCodigo::entregado;
    codigo->datos.token = token;
    // registrar_agente has just inserted this token, so the lookup finds that agent.
    codigo->datos.agente_id = agentes[token].agente_id;
    // "email" appears only when the approval gave one, or the default worker has one.
    json trabajador{{"nombres", codigo->trabajador.nombres}, {"apellidos", codigo->trabajador.apellidos}};
    if (codigo->trabajador.email) trabajador["email"] = *codigo->trabajador.email;
    return ok(200, json{{"agenteId", codigo->datos.agente_id},
                        {"tokenAgente", token},
                        {"trabajador", trabajador},
                        {"municipalidad",
                         {{"slug", m.slug}, {"nombre", codigo->nombre_municipalidad.value_or(m.nombre)}}},
                        {"politica", politica}});
  }

  // Needs a valid agent token but no X-Tenant.
  Respuesta leer_politica(const Solicitud& solicitud) {
    auto a = autenticar(solicitud);
    if (auto* r = std::get_if<Respuesta>(&a)) return *r;
    return ok(200, politica);
  }

  // Records the heartbeat only when it is well formed, together with the id of the agent that sent
  // it.
  Respuesta latido(const Solicitud& solicitud) {
    auto a = autenticar(solicitud);
    if (auto* r = std::get_if<Respuesta>(&a)) return *r;
    const json cuerpo = leer_json(solicitud.cuerpo);
    const auto permisos = cuerpo.is_object() ? cuerpo.find("permisos") : cuerpo.end();
    const auto pendientes = cuerpo.is_object() ? cuerpo.find("pendientesEnCola") : cuerpo.end();
    // Requires string "estado" and "versionAgente", integer "pendientesEnCola", and an object
    // "permisos" with three booleans. `value` yields null for a missing flag, which fails
    // is_boolean. The is_object check comes first, so `value` is never called on a non-object.
    const bool valido = cuerpo.is_object() && es_texto(cuerpo, "estado") &&
                        es_texto(cuerpo, "versionAgente") && pendientes != cuerpo.end() &&
                        pendientes->is_number_integer() && permisos != cuerpo.end() &&
                        permisos->is_object() && permisos->value("accesibilidad", json()).is_boolean() &&
                        permisos->value("grabacionPantalla", json()).is_boolean() &&
                        permisos->value("automatizacion", json()).is_boolean();
    if (!valido) return error(400, "LATIDO_INVALIDO", "latido mal formado");
    latidos.push_back(LatidoRecibido{std::get<std::string>(a), cuerpo});
    // The current policy version, 0 when absent, which cambiar_politica raises by one each time.
    json respuesta{{"politicaVersion", version_de(politica, 0)}};
    if (aviso_aceptado) respuesta["avisoAceptado"] = *aviso_aceptado;
    return ok(200, respuesta);
  }

  // The body must be `{"eventos": [...]}`. Each event then lands in exactly one of three lists, or
  // in none when it has no string id.
  Respuesta recibir_eventos(const Solicitud& solicitud) {
    auto a = autenticar(solicitud);
    if (auto* r = std::get_if<Respuesta>(&a)) return *r;
    const json cuerpo = leer_json(solicitud.cuerpo);
    if (!cuerpo.is_object() || !cuerpo.contains("eventos") || !cuerpo["eventos"].is_array()) {
      return error(400, "LOTE_INVALIDO", "se esperaba {\"eventos\": [...]}");
    }
    json aceptados = json::array();
    json ya_recibidos = json::array();
    json rechazados = json::array();
    for (const json& evento : cuerpo["eventos"]) {
      // Without an id an event cannot be answered for; it is left out of the reply.
      if (!evento.is_object() || !es_texto(evento, "id")) continue;
      const std::string id = evento["id"].get<std::string>();
      const std::string tipo = es_texto(evento, "tipo") ? evento["tipo"].get<std::string>() : "";
      // Only these three types are accepted. A rejected event does not enter `ids_eventos`, so a
      // later valid event with the same id is still accepted.
      if (tipo != "uso_app" && tipo != "inactividad" && tipo != "sesion") {
        rechazados.push_back({{"id", id}, {"code", "EVENTO_INVALIDO"}, {"message", "tipo desconocido"}});
      } else if (!ids_eventos.insert(id).second) {
        ya_recibidos.push_back(id);
        duplicados.push_back(EventoRecibido{std::get<std::string>(a), id, tipo, evento});
      } else {
        aceptados.push_back(id);
        eventos.push_back(EventoRecibido{std::get<std::string>(a), id, tipo, evento});
      }
    }
    // Status 200 even when every event was rejected.
    return ok(200, json{{"aceptados", aceptados}, {"duplicados", ya_recibidos}, {"rechazados", rechazados}});
  }

  Respuesta recibir_captura(const Solicitud& solicitud) {
    auto a = autenticar(solicitud);
    if (auto* r = std::get_if<Respuesta>(&a)) return *r;
    // The request's Content-Type carries the boundary. A missing header gives "", which
    // leer_multipart refuses.
    const auto partes = leer_multipart(solicitud.cabeceras.valor("Content-Type"), solicitud.cuerpo);
    if (!partes) return error(400, "CAPTURA_INVALIDA", "se esperaba multipart/form-data");
    CapturaRecibida captura;
    captura.agente_id = std::get<std::string>(a);
    bool con_archivo = false;
    std::set<std::string> vistas;
    for (const Parte& parte : *partes) {
      // Every part name is kept in arrival order, including unknown and repeated ones; a repeated
      // field overwrites the earlier value.
      captura.partes.push_back(parte.nombre);
      vistas.insert(parte.nombre);
      if (parte.nombre == "id") {
        captura.id = parte.contenido;
      } else if (parte.nombre == "tomadaEn") {
        captura.tomada_en = parte.contenido;
      } else if (parte.nombre == "pantalla") {
        captura.pantalla = parte.contenido;
      } else if (parte.nombre == "archivo" && parte.nombre_archivo) {
        con_archivo = true;
        captura.nombre_archivo = *parte.nombre_archivo;
        captura.tipo_archivo = parte.tipo;
        captura.bytes = parte.contenido;
      }
    }
    // All four parts must be present, though any of them may be empty.
    if (!con_archivo || !vistas.count("id") || !vistas.count("tomadaEn") || !vistas.count("pantalla")) {
      return error(400, "CAPTURA_INVALIDA", "faltan partes: id, tomadaEn, pantalla, archivo");
    }
    // The size check comes before the policy check, so an oversized capture gets 413 even while
    // captures are disabled.
    if (captura.bytes.size() > kTamanoMaximoCaptura) {
      return error(413, "CAPTURA_MUY_GRANDE", "la captura supera 2 MB");
    }
    const auto capturas_politica = politica.find("capturas");
    // Enabled only when `capturas.habilitadas` is exactly `true`.
    const bool habilitadas = capturas_politica != politica.end() && capturas_politica->is_object() &&
                             capturas_politica->value("habilitadas", json()) == json(true);
    if (!habilitadas) return error(403, "CAPTURAS_DESHABILITADAS", "la politica no permite capturas");
    // A capture whose id is already stored is answered 200 with its id, and the new bytes are
    // dropped. A new one is stored and answered 201.
    for (const auto& previa : capturas) {
      if (previa.id == captura.id) return ok(200, json{{"id", captura.id}});
    }
    const std::string id = captura.id;
    capturas.push_back(std::move(captura));
    return ok(201, json{{"id", id}});
  }

  // POST /_pruebas/fallas: {"ruta": "eventos" or "*" for every endpoint, "tipo": "error" |
  // "vacia" | "rota" | "cierre" | "lenta" | "goteo", "estado": 503, "codigo": "", "mensaje": "",
  // "retrasoMs": 2000, "veces": 1}, queued like guionar(); {"olvidar": true} drops them all.
  // Called with mutex held.
  Respuesta guionar_por_http(const json& cuerpo) {
    // Only the literal `true` clears the queues.
    if (cuerpo.contains("olvidar") && cuerpo["olvidar"] == json(true)) {
      fallas.clear();
      return ok(200, json::object());
    }
    // A missing or non-integer field gives the default.
    const auto entero = [&](const char* clave, std::int64_t defecto) {
      const auto it = cuerpo.find(clave);
      return it != cuerpo.end() && it->is_number_integer() ? it->get<std::int64_t>() : defecto;
    };
    const auto texto = [&](const char* clave) {
      const auto it = cuerpo.find(clave);
      return it != cuerpo.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const std::string tipo = texto("tipo");
    // Defaults to 503, except a broken body, which defaults to 200.
    const int estado = static_cast<int>(entero("estado", tipo == "rota" ? 200 : 503));
    std::optional<FallaGuionada> falla;
    // An unknown "tipo" leaves `falla` empty and is refused. A held reply cannot be scripted
    // through HTTP.
    if (tipo == "error") falla = FallaGuionada::error(estado, texto("codigo"), texto("mensaje"));
    if (tipo == "vacia") falla = FallaGuionada::vacia(estado);
    if (tipo == "rota") falla = FallaGuionada::rota(estado);
    if (tipo == "cierre") falla = FallaGuionada::cierre();
    if (tipo == "lenta") falla = FallaGuionada::lenta(std::chrono::milliseconds(entero("retrasoMs", 1000)));
    if (tipo == "goteo") falla = FallaGuionada::goteo(std::chrono::milliseconds(entero("retrasoMs", 1000)));
    // The status range is checked for every type, even those that never send it: `{"tipo":
    // "cierre", "estado": 42}` is refused.
    if (!falla || estado < 100 || estado > 599)
      return error(400, "FALLA_INVALIDA", "tipo o estado no validos");
    const std::string nombre = texto("ruta");
    std::vector<Ruta> rutas;
    // "*" selects all six endpoints, and any other name must be one of the suffixes below.
    for (const auto& [ruta, sufijo] :
         std::initializer_list<std::pair<Ruta, const char*>>{{Ruta::enrolamiento, "enrolamiento"},
                                                             {Ruta::token, "token"},
                                                             {Ruta::politica, "politica"},
                                                             {Ruta::latido, "latido"},
                                                             {Ruta::eventos, "eventos"},
                                                             {Ruta::capturas, "capturas"}}) {
      if (nombre == "*" || nombre == sufijo) rutas.push_back(ruta);
    }
    const std::int64_t veces = entero("veces", 1);
    // Between 1 and 100000 copies.
    if (rutas.empty() || veces < 1 || veces > 100000) {
      return error(400, "FALLA_INVALIDA", "ruta o veces no validas");
    }
    for (const Ruta ruta : rutas) {
      // Copies go behind any faults already queued for that endpoint.
      for (std::int64_t i = 0; i < veces; ++i) fallas[ruta].push_back(*falla);
    }
    // The total queued: "*" with veces 2 reports 12.
    return ok(200, json{{"guionadas", static_cast<std::int64_t>(rutas.size()) * veces}});
  }

  // Called with mutex held.
  void contar_trafico(Ruta ruta, const Solicitud& solicitud) {
    // Estimates the wire size. The request line adds two spaces and a CRLF (+4), each field adds
    // ": " and CRLF (+4), and the blank line adds 2. The body counts as recorded, after any
    // chunked framing was undone.
    std::uint64_t bytes = solicitud.metodo.size() + solicitud.destino.size() + solicitud.version.size() + 4;
    for (const auto& [nombre, valor] : solicitud.cabeceras.lista()) bytes += nombre.size() + valor.size() + 4;
    bytes += 2 + solicitud.cuerpo.size();
    // The first request to an endpoint creates its entry at zero.
    auto& [solicitudes, total] = trafico[ruta];
    ++solicitudes;
    total += bytes;
  }

  // Called with mutex held.
  json resumen() const {
    // Endpoints never requested are absent from "rutas".
    json rutas = json::object();
    for (const auto& [ruta, cuenta] : trafico) {
      rutas[nombre_ruta(ruta)] = {{"solicitudes", cuenta.first}, {"bytes", cuenta.second}};
    }
    return json{{"eventos", eventos.size()},
                {"duplicados", duplicados.size()},
                {"latidos", latidos.size()},
                {"capturas", capturas.size()},
                {"rutas", rutas}};
  }

  // The read-back and test hooks for tests in another process.
  Respuesta pruebas(const Solicitud& solicitud);

  // Every API request is counted, even a faulted one. The error, vacia, rota and cierre faults
  // answer without running the endpoint, so nothing is recorded or changed. The lenta, goteo and
  // retenida faults let the endpoint run and record first, then only alter how the reply is
  // delivered.
  Respuesta atender(Ruta ruta, const Solicitud& solicitud) {
    std::lock_guard<std::mutex> bloqueo(mutex);
    contar_trafico(ruta, solicitud);
    std::optional<FallaGuionada> falla;
    // `operator[]` creates an empty queue for an endpoint never scripted.
    auto& cola = fallas[ruta];
    if (!cola.empty()) {
      falla = std::move(cola.front());
      cola.pop_front();
    }
    if (falla) {
      switch (falla->tipo) {
        case FallaGuionada::Tipo::error:
          return error(falla->estado, falla->codigo, falla->mensaje);
        case FallaGuionada::Tipo::vacia:
          return Respuesta::vacia(falla->estado);
        case FallaGuionada::Tipo::rota:
          // A JSON body cut short, so the client fails to parse it under the scripted status.
          return Respuesta::json(falla->estado, "{\"aceptados\":[");
        case FallaGuionada::Tipo::cierre:
          return Respuesta::cierre();
        case FallaGuionada::Tipo::lenta:
        case FallaGuionada::Tipo::goteo:
        case FallaGuionada::Tipo::retenida:
          break;
      }
    }
    Respuesta respuesta = [&] {
      switch (ruta) {
        case Ruta::enrolamiento:
          return enrolamiento(solicitud);
        case Ruta::token:
          return token(solicitud);
        case Ruta::politica:
          return leer_politica(solicitud);
        case Ruta::latido:
          return latido(solicitud);
        case Ruta::eventos:
          return recibir_eventos(solicitud);
        case Ruta::capturas:
          return recibir_captura(solicitud);
      }
      // Reached only for a value outside the enum.
      return error(500, "", "");
    }();
    if (falla && falla->tipo == FallaGuionada::Tipo::lenta) respuesta.retraso = falla->retraso;
    if (falla && falla->tipo == FallaGuionada::Tipo::goteo) respuesta.goteo = falla->retraso;
    if (falla && falla->tipo == FallaGuionada::Tipo::retenida) respuesta.falla = Falla::retener;
    // Only requests that reached an endpoint signal. The faults that return early changed no
    // recorded state for a waiter to see.
    atendida.notify_all();
    return respuesta;
  }

  // Succeeds only for a code that is still pending after the lazy rules. An unknown, expired,
  // rejected, delivered or already approved code gives false, so an automatically approved code
  // cannot get an identity afterwards.
  bool aprobar(const std::string& codigo_usuario, TrabajadorFalso trabajador,
               std::optional<std::string> nombre_municipalidad) {
    Codigo* codigo = buscar_codigo_usuario(codigo_usuario);
    if (!codigo) return false;
    actualizar(*codigo, Reloj::now());
    if (codigo->datos.estado != EstadoCodigo::pendiente) return false;
    codigo->datos.estado = EstadoCodigo::aprobado;
    codigo->trabajador = std::move(trabajador);
    codigo->nombre_municipalidad = std::move(nombre_municipalidad);
    return true;
  }

  // Approves every code still pending, with the default identity, and returns how many. Codes
  // whose time ran out expire first and are not counted.
  std::size_t aprobar_pendientes() {
    std::size_t aprobados = 0;
    const auto ahora = Reloj::now();
    for (auto& c : codigos) {
      actualizar(c, ahora);
      if (c.datos.estado == EstadoCodigo::pendiente) {
        c.datos.estado = EstadoCodigo::aprobado;
        ++aprobados;
      }
    }
    return aprobados;
  }

  // Allowed from pending or approved, so an approved code that was never exchanged can still be
  // rejected or expired. A delivered, rejected or expired one cannot.
  bool fijar_estado(const std::string& codigo_usuario, EstadoCodigo estado) {
    Codigo* codigo = buscar_codigo_usuario(codigo_usuario);
    if (!codigo) return false;
    actualizar(*codigo, Reloj::now());
    if (codigo->datos.estado != EstadoCodigo::pendiente && codigo->datos.estado != EstadoCodigo::aprobado) {
      return false;
    }
    codigo->datos.estado = estado;
    return true;
  }

  // The version is always the previous one plus one, whatever the new policy says: at version 3,
  // `{"version": 10}` becomes version 4. A non-object becomes `{}` with that version.
  void cambiar_politica(json nueva) {
    if (!nueva.is_object()) nueva = json::object();
    nueva["version"] = version_de(politica, 0) + 1;
    politica = std::move(nueva);
  }

  // A snapshot taken after applying the lazy rules to every code.
  std::vector<VinculacionEmitida> vinculaciones() {
    std::vector<VinculacionEmitida> lista;
    const auto ahora = Reloj::now();
    for (auto& c : codigos) {
      actualizar(c, ahora);
      lista.push_back(c.datos);
    }
    return lista;
  }
};

// Reached only through manejar_resto, not atender, so these hooks are never counted in the traffic
// and never hit by scripted faults. It takes the mutex itself.
Respuesta ServidorMunicipal::Interno::pruebas(const Solicitud& solicitud) {
  const std::string ruta = solicitud.ruta();
  std::lock_guard<std::mutex> bloqueo(mutex);
  if (solicitud.metodo == "GET" && ruta == "/_pruebas/eventos") {
    json lista = json::array();
    for (const auto& e : eventos) {
      lista.push_back({{"agenteId", e.agente_id}, {"id", e.id}, {"tipo", e.tipo}, {"evento", e.valor}});
    }
    return ok(200, lista);
  }
  if (solicitud.metodo == "GET" && ruta == "/_pruebas/duplicados") {
    json lista = json::array();
    for (const auto& e : duplicados) {
      lista.push_back({{"agenteId", e.agente_id}, {"id", e.id}, {"tipo", e.tipo}, {"evento", e.valor}});
    }
    return ok(200, lista);
  }
  // Returns the raw file bytes under the stored content type. The prefix ends in '/', so the exact
  // list path `/_pruebas/capturas` falls through to the branch below.
  if (solicitud.metodo == "GET" && ruta.rfind(kCapturaPorId, 0) == 0) {
    const std::string id = ruta.substr(kCapturaPorId.size());
    for (const auto& c : capturas) {
      if (c.id == id) return Respuesta::texto(200, c.bytes, c.tipo_archivo);
    }
    return error(404, "CAPTURA_DESCONOCIDA", "captura desconocida: " + id);
  }
  if (solicitud.metodo == "GET" && ruta == "/_pruebas/resumen") return ok(200, resumen());
  if (solicitud.metodo == "GET" && ruta == "/_pruebas/latidos") {
    json lista = json::array();
    for (const auto& l : latidos) lista.push_back({{"agenteId", l.agente_id}, {"latido", l.cuerpo}});
    return ok(200, lista);
  }
  if (solicitud.metodo == "GET" && ruta == "/_pruebas/capturas") {
    json lista = json::array();
    for (const auto& c : capturas) {
      lista.push_back({{"agenteId", c.agente_id},
                       {"id", c.id},
                       {"tomadaEn", c.tomada_en},
                       {"pantalla", c.pantalla},
                       {"nombreArchivo", c.nombre_archivo},
                       {"tipoArchivo", c.tipo_archivo},
                       {"bytes", c.bytes.size()},
                       {"partes", c.partes}});
    }
    return ok(200, lista);
  }
  if (solicitud.metodo == "GET" && ruta == "/_pruebas/vinculaciones") {
    json lista = json::array();
    const auto ahora = Reloj::now();
    // Reading applies the lazy rules, so this listing can move codes to approved or expired.
    for (auto& c : codigos) {
      actualizar(c, ahora);
      lista.push_back({{"slug", c.datos.slug},
                       {"codigoUsuario", c.datos.codigo_usuario},
                       {"estado", nombre_estado(c.datos.estado)},
                       {"agenteId", c.datos.agente_id}});
    }
    return ok(200, lista);
  }
  // Any other GET, and any method but POST, gets 404 with the path as the message.
  if (solicitud.metodo != "POST") return error(404, "NO_ENCONTRADO", ruta);

  // An empty body counts as `{}`, so a bare POST approves every pending code, revokes every agent,
  // or resets the verification URL.
  const json cuerpo = solicitud.cuerpo.empty() ? json::object() : leer_json(solicitud.cuerpo);
  if (ruta == "/_pruebas/politica") {
    if (!cuerpo.is_object()) return error(400, "POLITICA_INVALIDA", "se esperaba un objeto");
    cambiar_politica(cuerpo);
    return ok(200, politica);
  }
  if (!cuerpo.is_object()) return error(400, "SOLICITUD_INVALIDA", "se esperaba un objeto");
  // Without "codigoUsuario", aprobar approves every pending code, while rechazar refuses the
  // request.
  if (ruta == "/_pruebas/aprobar" || ruta == "/_pruebas/rechazar") {
    if (!es_texto(cuerpo, "codigoUsuario")) {
      if (ruta == "/_pruebas/rechazar") return error(400, "SOLICITUD_INVALIDA", "falta codigoUsuario");
      return ok(200, json{{"aprobados", aprobar_pendientes()}});
    }
    const std::string codigo = cuerpo["codigoUsuario"].get<std::string>();
    bool hecho = false;
    if (ruta == "/_pruebas/aprobar") {
      auto identidad = identidad_de(cuerpo);
      if (!identidad) return error(400, "SOLICITUD_INVALIDA", "trabajador o municipalidad mal formados");
      hecho = aprobar(codigo, std::move(identidad->first), std::move(identidad->second));
    } else {
      hecho = fijar_estado(codigo, EstadoCodigo::rechazado);
    }
    // The 404 covers both an unknown code and one that can no longer change.
    if (!hecho) return error(404, "CODIGO_DESCONOCIDO", "no hay un codigo pendiente " + codigo);
    return ok(200, json::object());
  }
  // A missing or null "urlVerificacion" restores the server's own `/activar`, and a string
  // replaces it.
  if (ruta == "/_pruebas/enrolamiento") {
    const auto url = cuerpo.find("urlVerificacion");
    if (url == cuerpo.end() || url->is_null()) {
      url_verificacion.reset();
    } else if (url->is_string()) {
      url_verificacion = url->get<std::string>();
    } else {
      return error(400, "SOLICITUD_INVALIDA", "urlVerificacion debe ser un texto");
    }
    return ok(200, json::object());
  }
  if (ruta == "/_pruebas/fallas") return guionar_por_http(cuerpo);
  if (ruta == "/_pruebas/caida") {
    const auto ms = cuerpo.find("ms");
    if (ms == cuerpo.end() || !ms->is_number_integer() || ms->get<std::int64_t>() < 1 ||
        ms->get<std::int64_t>() > kCaidaMaximaMs) {
      return error(400, "CAIDA_INVALIDA", "se esperaba ms entre 1 y 600000");
    }
    // Down once this reply went out; the connection that asked goes too.
    Respuesta respuesta = ok(200, json::object());
    // ServidorFalso applies the outage once this reply has gone out.
    respuesta.caida = std::chrono::milliseconds(ms->get<std::int64_t>());
    respuesta.cabeceras.agregar("Connection", "close");
    return respuesta;
  }
  if (ruta == "/_pruebas/revocar") {
    // Without a token, every agent is revoked, and the count includes agents that were already
    // revoked.
    if (!es_texto(cuerpo, "token")) {
      for (auto& [token, agente] : agentes) agente.revocado = true;
      return ok(200, json{{"revocados", agentes.size()}});
    }
    const auto it = agentes.find(cuerpo["token"].get<std::string>());
    if (it == agentes.end()) return error(404, "TOKEN_DESCONOCIDO", "token desconocido");
    it->second.revocado = true;
    return ok(200, json::object());
  }
  return error(404, "NO_ENCONTRADO", ruta);
}

// TLS only when the options carry certificate material. Either constructor throws when the server
// cannot listen.
ServidorMunicipal::ServidorMunicipal(OpcionesMunicipal opciones)
    : interno_(std::make_unique<Interno>(std::move(opciones))) {
  Interno& interno = *interno_;
  if (interno.opciones.tls) {
    interno.servidor.emplace(*interno.opciones.tls);
  } else {
    interno.servidor.emplace();
  }
  // The handlers hold `interno` by reference. This works because `servidor` is the last member, so
  // it is destroyed first, and the destructor stops it even before that.
  const auto agregar = [&](Ruta ruta, std::string_view sufijo) {
    interno.servidor->manejar("POST", std::string(kAgentes) + std::string(sufijo),
                              [&interno, ruta](const Solicitud& s) { return interno.atender(ruta, s); });
  };
  agregar(Ruta::enrolamiento, "/enrolamiento");
  agregar(Ruta::token, "/enrolamiento/token");
  agregar(Ruta::latido, "/latido");
  agregar(Ruta::eventos, "/eventos");
  agregar(Ruta::capturas, "/capturas");
  // The policy is the only GET endpoint. A request with the wrong method on any agent path falls
  // through to the catch-all handler and gets 404.
  interno.servidor->manejar("GET", std::string(kAgentes) + "/politica",
                            [&interno](const Solicitud& s) { return interno.atender(Ruta::politica, s); });
  interno.servidor->manejar_resto([&interno](const Solicitud& s) {
    // Every `/_pruebas/` path, whatever its method, goes to the hooks; anything else gets a JSON
    // 404.
    if (s.ruta().rfind("/_pruebas/", 0) == 0) return interno.pruebas(s);
    return error(404, "NO_ENCONTRADO", "ruta desconocida: " + s.metodo + " " + s.ruta());
  });
}

// Stopping joins the connection threads, so no handler is still running when Interno's state is
// destroyed.
ServidorMunicipal::~ServidorMunicipal() { interno_->servidor->detener(); }

std::string ServidorMunicipal::url_api() const { return url_base() + std::string(kBaseApi); }
std::string ServidorMunicipal::url_base() const { return interno_->servidor->url_base(); }
std::uint16_t ServidorMunicipal::puerto() const { return interno_->servidor->puerto(); }
// Direct access to the underlying server, for its raw request record or its own script.
ServidorFalso& ServidorMunicipal::servidor() { return *interno_->servidor; }

// Queued behind any faults already waiting for that endpoint; each later request to it consumes
// one.
void ServidorMunicipal::guionar(Ruta ruta, FallaGuionada falla) {
  std::lock_guard<std::mutex> bloqueo(interno_->mutex);
  interno_->fallas[ruta].push_back(std::move(falla));
}

void ServidorMunicipal::olvidar_fallas() {
  std::lock_guard<std::mutex> bloqueo(interno_->mutex);
  interno_->fallas.clear();
}

// Also releases replies held by retenida faults, whose endpoint already ran.
void ServidorMunicipal::liberar_retenidas() { interno_->servidor->liberar_retenidas(); }

void ServidorMunicipal::fijar_url_verificacion(std::optional<std::string> url) {
  std::lock_guard<std::mutex> bloqueo(interno_->mutex);
  interno_->url_verificacion = std::move(url);
}

bool ServidorMunicipal::aprobar(const std::string& codigo_usuario, TrabajadorFalso trabajador,
                                std::optional<std::string> nombre_municipalidad) {
  std::lock_guard<std::mutex> bloqueo(interno_->mutex);
  return interno_->aprobar(codigo_usuario, std::move(trabajador), std::move(nombre_municipalidad));
}

std::size_t ServidorMunicipal::aprobar_pendientes() {
  std::lock_guard<std::mutex> bloqueo(interno_->mutex);
  return interno_->aprobar_pendientes();
}

bool ServidorMunicipal::rechazar(const std::string& codigo_usuario) {
  std::lock_guard<std::mutex> bloqueo(interno_->mutex);
  return interno_->fijar_estado(codigo_usuario, EstadoCodigo::rechazado);
}

bool ServidorMunicipal::expirar(const std::string& codigo_usuario) {
  std::lock_guard<std::mutex> bloqueo(interno_->mutex);
  return interno_->fijar_estado(codigo_usuario, EstadoCodigo::vencido);
}

std::vector<VinculacionEmitida> ServidorMunicipal::vinculaciones() const {
  std::lock_guard<std::mutex> bloqueo(interno_->mutex);
  return interno_->vinculaciones();
}

// An agent token with no enrollment behind it. No slug check is made.
std::string ServidorMunicipal::emitir_token(const std::string& slug) {
  std::lock_guard<std::mutex> bloqueo(interno_->mutex);
  return interno_->registrar_agente(slug);
}

// False for an unknown token. Revoking twice returns true both times.
bool ServidorMunicipal::revocar(const std::string& token) {
  std::lock_guard<std::mutex> bloqueo(interno_->mutex);
  const auto it = interno_->agentes.find(token);
  if (it == interno_->agentes.end()) return false;
  it->second.revocado = true;
  return true;
}

void ServidorMunicipal::cambiar_politica(nlohmann::json politica) {
  std::lock_guard<std::mutex> bloqueo(interno_->mutex);
  interno_->cambiar_politica(std::move(politica));
}

nlohmann::json ServidorMunicipal::politica() const {
  std::lock_guard<std::mutex> bloqueo(interno_->mutex);
  return interno_->politica;
}

std::int64_t ServidorMunicipal::version_politica() const {
  std::lock_guard<std::mutex> bloqueo(interno_->mutex);
  return version_de(interno_->politica, 0);
}

void ServidorMunicipal::fijar_aviso_aceptado(std::optional<bool> aceptado) {
  std::lock_guard<std::mutex> bloqueo(interno_->mutex);
  interno_->aviso_aceptado = aceptado;
}

std::vector<EventoRecibido> ServidorMunicipal::eventos() const {
  std::lock_guard<std::mutex> bloqueo(interno_->mutex);
  return interno_->eventos;
}

std::vector<EventoRecibido> ServidorMunicipal::duplicados() const {
  std::lock_guard<std::mutex> bloqueo(interno_->mutex);
  return interno_->duplicados;
}

// Drops open connections, including held or delayed replies, which are then never sent.
void ServidorMunicipal::caer(std::chrono::milliseconds duracion) { interno_->servidor->caer(duracion); }

std::vector<LatidoRecibido> ServidorMunicipal::latidos() const {
  std::lock_guard<std::mutex> bloqueo(interno_->mutex);
  return interno_->latidos;
}

nlohmann::json ServidorMunicipal::resumen() const {
  std::lock_guard<std::mutex> bloqueo(interno_->mutex);
  return interno_->resumen();
}

std::vector<CapturaRecibida> ServidorMunicipal::capturas() const {
  std::lock_guard<std::mutex> bloqueo(interno_->mutex);
  return interno_->capturas;
}

// The condition is checked under the lock right away, then again after each handled request, until
// the deadline; the result is its last value. It runs with the non-recursive mutex held, so it
// must not call other methods of this class that lock it.
bool ServidorMunicipal::esperar(const std::function<bool(const Recibido&)>& condicion,
                                std::chrono::milliseconds plazo) const {
  std::unique_lock<std::mutex> bloqueo(interno_->mutex);
  return interno_->atendida.wait_for(bloqueo, plazo, [&] {
    return condicion(
        Recibido{interno_->eventos, interno_->latidos, interno_->capturas, interno_->duplicados});
  });
}

}  // namespace agente::pruebas
