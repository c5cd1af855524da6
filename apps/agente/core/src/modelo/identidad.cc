/*
 * Reads and writes the stored profile: a worker and a municipality, each read from an
 * nlohmann::json value through a field table by leer_de_valor and written back with a_valor, plus
 * the agent id. restaurar_perfil parses the stored text without exceptions and restores each part
 * on its own. A missing, mistyped or unreadable part stays at its default while the other parts
 * are still taken.
 */
#include "modelo/identidad.h"

#include <nlohmann/json.hpp>

#include "modelo/json.h"

namespace agente {

namespace {

constexpr CampoJson<Trabajador> kCamposTrabajador[] = {
    {"nombres", Presencia::requerida,
     [](LectorJson& l, Trabajador& r) { return guardar(leer_texto(l), r.nombres); }},
    {"apellidos", Presencia::requerida,
     [](LectorJson& l, Trabajador& r) { return guardar(leer_texto(l), r.apellidos); }},
    {"email", Presencia::por_defecto,
     [](LectorJson& l, Trabajador& r) { return guardar(leer_texto(l), r.email); }},
};
constexpr RegistroJson<Trabajador> kRegistroTrabajador{"struct Trabajador", kCamposTrabajador};

constexpr CampoJson<Municipalidad> kCamposMunicipalidad[] = {
    {"slug", Presencia::requerida,
     [](LectorJson& l, Municipalidad& r) { return guardar(leer_texto(l), r.slug); }},
    {"nombre", Presencia::requerida,
     [](LectorJson& l, Municipalidad& r) { return guardar(leer_texto(l), r.nombre); }},
};
constexpr RegistroJson<Municipalidad> kRegistroMunicipalidad{"struct Municipalidad", kCamposMunicipalidad};

// The member of that name, when valor is an object that has it.
const nlohmann::json* miembro(const nlohmann::json& valor, const char* nombre) {
  // Anything that is not an object gives nullptr, so a top-level array or string restores nothing.
  if (!valor.is_object()) return nullptr;
  const auto it = valor.find(nombre);
  return it == valor.end() ? nullptr : &*it;
}

}  // namespace

Esperado<Trabajador, std::string> Trabajador::desde_valor(const nlohmann::json& valor) {
  return leer_de_valor(valor, [](LectorJson& l) { return leer_registro(l, kRegistroTrabajador); });
}

nlohmann::json Trabajador::a_valor() const {
  return nlohmann::json::object({{"nombres", nombres}, {"apellidos", apellidos}, {"email", email}});
}

Esperado<Municipalidad, std::string> Municipalidad::desde_valor(const nlohmann::json& valor) {
  return leer_de_valor(valor, [](LectorJson& l) { return leer_registro(l, kRegistroMunicipalidad); });
}

nlohmann::json Municipalidad::a_valor() const {
  return nlohmann::json::object({{"slug", slug}, {"nombre", nombre}});
}

// The two parts' own a_valor output is nested under "municipalidad" and "trabajador", the keys
// that restaurar_perfil looks for.
nlohmann::json Perfil::a_valor() const {
  return nlohmann::json::object({{"agenteId", agenteId},
                                 {"municipalidad", municipalidad.a_valor()},
                                 {"trabajador", trabajador.a_valor()}});
}

// texto_de_valor dumps compact text and replaces invalid UTF-8 instead of throwing.
std::string Perfil::a_texto() const { return texto_de_valor(a_valor()); }

PerfilRestaurado restaurar_perfil(const std::optional<std::string>& texto) {
  PerfilRestaurado r;
  // With no stored text, every part stays at its default.
  if (!texto) return r;
  // Without exceptions a text that is not JSON parses as "discarded".
  const auto valor = nlohmann::json::parse(*texto, nullptr, false);
  if (valor.is_discarded()) return r;
  // agenteId is taken only when it is a string, so {"agenteId":5} leaves it unset.
  if (const auto* id = miembro(valor, "agenteId"); id && id->is_string())
    r.agente_id = id->get<std::string>();
  if (const auto* t = miembro(valor, "trabajador")) {
    // A trabajador that fails to read is dropped and its error text is discarded; the
    // municipalidad is still tried.
    if (auto leido = Trabajador::desde_valor(*t)) r.trabajador = std::move(leido).value();
  }
  if (const auto* m = miembro(valor, "municipalidad")) {
    if (auto leido = Municipalidad::desde_valor(*m)) r.municipalidad = std::move(leido).value();
  }
  return r;
}

}  // namespace agente
