#include "ffi/ffi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "agente/agente_impl.h"
#include "agente/config.h"
#include "agente/vinculacion.h"
#include "modelo/json.h"
#include "texto/texto.h"

namespace agente::ffi {

namespace {

// --- Muestra ---------------------------------------------------------------------------------

// Any JSON number as a double; null and everything else fail.
Esperado<double, ErrorJson> leer_f64(LectorJson& l) {
  auto e = l.siguiente();
  if (!e) return inesperado(std::move(e).error());
  switch (e->clase) {
    case Encontrado::Clase::natural:
      return static_cast<double>(e->natural);
    case Encontrado::Clase::negativo:
      return static_cast<double>(e->negativo);
    case Encontrado::Clase::real:
      return e->real;
    default:
      return inesperado(error_tipo(l, *e, "f64"));
  }
}

constexpr CampoJson<Muestra> kCamposMuestra[] = {
    {"app", Presencia::opcional,
     [](LectorJson& l, Muestra& r) { return guardar(leer_opcional(l, leer_app_info), r.app); }},
    {"titulo", Presencia::opcional,
     [](LectorJson& l, Muestra& r) { return guardar(leer_opcional(l, leer_texto), r.titulo); }},
    {"dominio", Presencia::opcional,
     [](LectorJson& l, Muestra& r) { return guardar(leer_opcional(l, leer_texto), r.dominio); }},
    {"inactivoSeg", Presencia::por_defecto,
     [](LectorJson& l, Muestra& r) { return guardar(leer_f64(l), r.inactivoSeg); }},
};
constexpr RegistroJson<Muestra> kRegistroMuestra{"struct Muestra", kCamposMuestra};

// --- Permisos --------------------------------------------------------------------------------

constexpr CampoJson<Permisos> kCamposPermisos[] = {
    {"accesibilidad", Presencia::requerida,
     [](LectorJson& l, Permisos& r) { return guardar(leer_booleano(l), r.accesibilidad); }},
    {"grabacionPantalla", Presencia::requerida,
     [](LectorJson& l, Permisos& r) { return guardar(leer_booleano(l), r.grabacionPantalla); }},
    {"automatizacion", Presencia::requerida,
     [](LectorJson& l, Permisos& r) { return guardar(leer_booleano(l), r.automatizacion); }},
};
constexpr RegistroJson<Permisos> kRegistroPermisos{"struct Permisos", kCamposPermisos};

// The last error lives for the process and is never destroyed, so that a host thread calling in
// while the process exits never meets a destroyed mutex.
struct UltimoError {
  std::mutex mutex;
  std::string texto;
};
UltimoError& ULTIMO_ERROR() {
  static auto* ultimo = new UltimoError();
  return *ultimo;
}

}  // namespace

std::optional<std::string_view> texto_desde_c(const char* texto) {
  if (texto == nullptr) return std::nullopt;
  const std::string_view vista(texto);
  if (primer_byte_invalido(vista)) return std::nullopt;
  return vista;
}

char* a_cadena_c(std::string_view texto) {
  auto* cadena = static_cast<char*>(std::malloc(texto.size() + 1));
  if (cadena == nullptr) return nullptr;
  std::size_t n = 0;
  for (const char c : texto) {
    if (c != '\0') cadena[n++] = c;
  }
  cadena[n] = '\0';
  return cadena;
}

std::string respuesta_ok() { return R"({"ok":true})"; }

std::string respuesta_error(std::string_view texto) {
  nlohmann::json valor = nlohmann::json::object();
  valor["ok"] = false;
  valor["error"] = std::string(texto);
  return texto_de_valor(valor);
}

std::string respuesta_error_api(ErrorApi error) { return respuesta_error(error.texto()); }

std::string respuesta_vinculacion(const Vinculacion& vinculacion) {
  nlohmann::json valor = nlohmann::json::object();
  valor["ok"] = true;
  valor["vinculacion"] = {
      {"codigoUsuario", vinculacion.codigoUsuario},
      {"urlVerificacion", vinculacion.urlVerificacion},
      {"expiraEn", vinculacion.expiraEn},
  };
  return texto_de_valor(valor);
}

std::string estado_a_json(const Estado& e) {
  std::string texto;
  EscritorJson w(texto);
  w.abrir_objeto();
  w.clave("fase").cadena(nombre_fase(e.fase));
  w.clave("actividad").cadena(nombre_actividad(e.actividad));
  w.clave("estadoLatido").cadena(nombre_estado_latido(e.estadoLatido));
  w.clave("enLinea").booleano(e.enLinea);
  w.clave("pendientes").entero(e.pendientes);
  w.clave("capturasPendientes").entero(e.capturasPendientes);
  w.clave("permisos").abrir_objeto();
  w.clave("accesibilidad").booleano(e.permisos.accesibilidad);
  w.clave("grabacionPantalla").booleano(e.permisos.grabacionPantalla);
  w.clave("automatizacion").booleano(e.permisos.automatizacion);
  w.cerrar_objeto();
  w.clave("permisosFaltantes").abrir_arreglo();
  for (const auto& p : e.permisosFaltantes) w.cadena(p);
  w.cerrar_arreglo();
  w.clave("requiereAviso").booleano(e.requiereAviso);
  w.clave("revocado").booleano(e.revocado);
  w.clave("vinculacion");
  if (e.vinculacion) {
    w.abrir_objeto();
    w.clave("codigoUsuario").cadena(e.vinculacion->codigoUsuario);
    w.clave("urlVerificacion").cadena(e.vinculacion->urlVerificacion);
    w.clave("expiraEn").cadena(e.vinculacion->expiraEn);
    w.cerrar_objeto();
  } else {
    w.nulo();
  }
  w.clave("errorVinculacion").cadena_opcional(e.errorVinculacion);
  w.clave("trabajador");
  if (e.trabajador) {
    w.abrir_objeto();
    w.clave("nombres").cadena(e.trabajador->nombres);
    w.clave("apellidos").cadena(e.trabajador->apellidos);
    w.clave("email").cadena(e.trabajador->email);
    w.cerrar_objeto();
  } else {
    w.nulo();
  }
  w.clave("municipalidad");
  if (e.municipalidad) {
    w.abrir_objeto();
    w.clave("slug").cadena(e.municipalidad->slug);
    w.clave("nombre").cadena(e.municipalidad->nombre);
    w.cerrar_objeto();
  } else {
    w.nulo();
  }
  const ResumenPolitica& p = e.politica;
  w.clave("politica").abrir_objeto();
  w.clave("registrarTitulos").booleano(p.registrarTitulos);
  w.clave("registrarDominios").booleano(p.registrarDominios);
  w.clave("capturasHabilitadas").booleano(p.capturasHabilitadas);
  w.clave("capturasIntervaloMin").natural(p.capturasIntervaloMin);
  w.clave("capturasCalidad").real32(p.capturasCalidad);
  w.clave("capturasEscala").real32(p.capturasEscala);
  w.clave("permitirPausa").booleano(p.permitirPausa);
  w.clave("avisoVersion").cadena(p.avisoVersion);
  w.clave("inactividadUmbralSeg").natural(p.inactividadUmbralSeg);
  w.cerrar_objeto();
  w.clave("ultimoError").cadena_opcional(e.ultimoError);
  w.clave("ultimoLatido").cadena_opcional(e.ultimoLatido);
  w.clave("versionAgente").cadena(e.versionAgente);
  w.clave("urlApi").cadena(e.urlApi);
  w.cerrar_objeto();
  return texto;
}

std::optional<Muestra> leer_muestra(std::string_view texto) {
  auto muestra = leer_de_texto(texto, [](LectorJson& l) { return leer_registro(l, kRegistroMuestra); });
  if (!muestra) return std::nullopt;
  return std::move(muestra).value();
}

std::optional<Permisos> leer_permisos(std::string_view texto) {
  auto permisos = leer_de_texto(texto, [](LectorJson& l) { return leer_registro(l, kRegistroPermisos); });
  if (!permisos) return std::nullopt;
  return std::move(permisos).value();
}

// Every token the agent accepts at enrolment fits the host's buffer.
static_assert(LARGO_MAXIMO_TOKEN == LARGO_MAXIMO_TOKEN_AGENTE);

Esperado<std::optional<std::string>, std::string> AlmacenC::leer() {
  std::vector<std::uint8_t> buffer(LARGO_MAXIMO_TOKEN, 0);
  const std::int32_t n = c_.leer(c_.contexto, buffer.data(), buffer.size());
  if (n == 0) return std::optional<std::string>{};
  if (n < 0) return inesperado(std::string(ERROR_LEER_TOKEN));
  // The bytes go to the agent as they are, whatever they hold: it judges a stored token by the
  // rule it applies to the server's (defecto_del_token), and one it could never send counts as
  // none and is deleted, so that the PC can be linked again.
  const std::size_t largo = std::min(static_cast<std::size_t>(n), buffer.size());
  std::string token(reinterpret_cast<const char*>(buffer.data()), largo);
  if (static_cast<std::size_t>(n) > buffer.size()) {
    // Longer than the buffer, so longer than any token the agent sends. Its first bytes are not
    // the token and must never be sent as if they were: one byte more stands for the rest that
    // did not fit, which is all the rule needs to refuse it for its length.
    token.push_back('\0');
  }
  return std::optional<std::string>(std::move(token));
}

Esperado<Nada, std::string> AlmacenC::guardar(const std::string& token) {
  if (const auto nul = token.find('\0'); nul != std::string::npos) {
    return inesperado("nul byte found in provided data at position: " + std::to_string(nul));
  }
  // The copy lives until the call returns; the host copies it if it keeps it.
  const std::string copia = token;
  const std::int32_t r = c_.guardar(c_.contexto, copia.c_str());
  if (r != 0) return inesperado("codigo " + std::to_string(r));
  return Nada{};
}

Esperado<Nada, std::string> AlmacenC::borrar() {
  const std::int32_t r = c_.borrar(c_.contexto);
  if (r != 0) return inesperado("codigo " + std::to_string(r));
  return Nada{};
}

ManejadorAgente* crear_manejador(const char* config, AlmacenSeguroC almacen, OpcionesAgente opciones) {
  const auto texto = texto_desde_c(config);
  if (!texto) {
    fijar_ultimo_error(std::string(ERROR_CONFIGURACION));
    return nullptr;
  }
  auto leida = Config::desde_texto(*texto);
  if (!leida) {
    fijar_ultimo_error(std::move(leida).error());
    return nullptr;
  }
  // A missing callback would be called through a null pointer the first time the agent needs it.
  if (almacen.leer == nullptr || almacen.guardar == nullptr || almacen.borrar == nullptr) {
    fijar_ultimo_error(std::string(ERROR_ARGUMENTOS));
    return nullptr;
  }
  auto agente =
      AgenteImpl::crear(std::move(leida).value(), std::make_unique<AlmacenC>(almacen), std::move(opciones));
  if (!agente) {
    fijar_ultimo_error(agente.error().texto());
    return nullptr;
  }
  return new ManejadorAgente{std::move(agente).value()};
}

void fijar_ultimo_error(std::string texto) {
  auto& ultimo = ULTIMO_ERROR();
  std::lock_guard<std::mutex> guardia(ultimo.mutex);
  ultimo.texto = std::move(texto);
}

std::string ultimo_error() {
  auto& ultimo = ULTIMO_ERROR();
  std::lock_guard<std::mutex> guardia(ultimo.mutex);
  return ultimo.texto;
}

}  // namespace agente::ffi
