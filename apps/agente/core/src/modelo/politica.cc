/*
 * Reads and writes the agent's policy as JSON, describing each struct as a constant table of keys.
 * Each key has a presence rule and a lambda that reads one value into its member, and the generic
 * record reader from modelo/json.h walks the table. Jornada, PoliticaCapturas and Politica all go
 * through the same tables, whether the input is a parsed nlohmann value or raw text. a_texto
 * writes the keys back by hand rather than from the tables, so a key added to a table must also be
 * added there to survive a round trip.
 */
#include "modelo/politica.h"

#include <cstdio>
#include <cstdlib>

#include "modelo/json.h"

namespace agente {

namespace {

// Every Jornada key is marked requerida, unlike the keys in the other two tables. A jornada object
// that is present therefore has to carry all four keys.
constexpr CampoJson<Jornada> kCamposJornada[] = {
    {"zonaHoraria", Presencia::requerida,
     [](LectorJson& l, Jornada& r) { return guardar(leer_texto(l), r.zonaHoraria); }},
    {"dias", Presencia::requerida,
     [](LectorJson& l, Jornada& r) { return guardar(leer_lista(l, leer_u32), r.dias); }},
    {"inicio", Presencia::requerida,
     [](LectorJson& l, Jornada& r) { return guardar(leer_texto(l), r.inicio); }},
    {"fin", Presencia::requerida, [](LectorJson& l, Jornada& r) { return guardar(leer_texto(l), r.fin); }},
};
constexpr RegistroJson<Jornada> kRegistroJornada{"struct Jornada", kCamposJornada};

// Wrapping the record reader in leer_opcional is what lets "jornada": null read as an empty
// optional instead of failing as a non-object.
Esperado<std::optional<Jornada>, ErrorJson> leer_jornada(LectorJson& l) {
  return leer_opcional(l, [](LectorJson& li) { return leer_registro(li, kRegistroJornada); });
}

constexpr CampoJson<PoliticaCapturas> kCamposCapturas[] = {
    {"habilitadas", Presencia::por_defecto,
     [](LectorJson& l, PoliticaCapturas& r) { return guardar(leer_booleano(l), r.habilitadas); }},
    {"intervaloMin", Presencia::por_defecto,
     [](LectorJson& l, PoliticaCapturas& r) { return guardar(leer_u32(l), r.intervaloMin); }},
    {"soloEnJornada", Presencia::por_defecto,
     [](LectorJson& l, PoliticaCapturas& r) { return guardar(leer_booleano(l), r.soloEnJornada); }},
    {"calidad", Presencia::por_defecto,
     [](LectorJson& l, PoliticaCapturas& r) { return guardar(leer_f32(l), r.calidad); }},
    {"escala", Presencia::por_defecto,
     [](LectorJson& l, PoliticaCapturas& r) { return guardar(leer_f32(l), r.escala); }},
};
constexpr RegistroJson<PoliticaCapturas> kRegistroCapturas{"struct PoliticaCapturas", kCamposCapturas};

// Every Politica key is marked por_defecto, which is what lets por_defecto() build a complete
// policy from an empty object.
constexpr CampoJson<Politica> kCamposPolitica[] = {
    {"version", Presencia::por_defecto,
     [](LectorJson& l, Politica& r) { return guardar(leer_i64(l), r.version); }},
    {"inactividadUmbralSeg", Presencia::por_defecto,
     [](LectorJson& l, Politica& r) { return guardar(leer_u64(l), r.inactividadUmbralSeg); }},
    {"jornada", Presencia::por_defecto,
     [](LectorJson& l, Politica& r) { return guardar(leer_jornada(l), r.jornada); }},
    {"registrarTitulos", Presencia::por_defecto,
     [](LectorJson& l, Politica& r) { return guardar(leer_booleano(l), r.registrarTitulos); }},
    {"patronesTituloExcluidos", Presencia::por_defecto,
     [](LectorJson& l, Politica& r) {
       // leer_texto is passed as the element reader, so each entry of the list must itself be a
       // JSON string.
       return guardar(leer_lista(l, leer_texto), r.patronesTituloExcluidos);
     }},
    {"registrarDominios", Presencia::por_defecto,
     [](LectorJson& l, Politica& r) { return guardar(leer_booleano(l), r.registrarDominios); }},
    {"capturas", Presencia::por_defecto,
     [](LectorJson& l, Politica& r) { return guardar(leer_registro(l, kRegistroCapturas), r.capturas); }},
    {"avisoVersion", Presencia::por_defecto,
     [](LectorJson& l, Politica& r) { return guardar(leer_texto(l), r.avisoVersion); }},
    {"permitirPausa", Presencia::por_defecto,
     [](LectorJson& l, Politica& r) { return guardar(leer_booleano(l), r.permitirPausa); }},
    {"avisoAceptado", Presencia::por_defecto,
     [](LectorJson& l, Politica& r) { return guardar(leer_opcional(l, leer_booleano), r.avisoAceptado); }},
};
constexpr RegistroJson<Politica> kRegistroPolitica{"struct Politica", kCamposPolitica};

// Kept as one named reader so that desde_valor and desde_texto apply exactly the same table.
Esperado<Politica, ErrorJson> leer_politica(LectorJson& l) { return leer_registro(l, kRegistroPolitica); }

}  // namespace

Esperado<std::optional<Jornada>, std::string> Jornada::desde_valor(const nlohmann::json& valor) {
  return leer_de_valor(valor, leer_jornada);
}

Esperado<PoliticaCapturas, std::string> PoliticaCapturas::desde_valor(const nlohmann::json& valor) {
  return leer_de_valor(valor, [](LectorJson& l) { return leer_registro(l, kRegistroCapturas); });
}

Esperado<Politica, std::string> Politica::desde_valor(const nlohmann::json& valor) {
  return leer_de_valor(valor, leer_politica);
}

Esperado<Politica, std::string> Politica::desde_texto(std::string_view texto) {
  return leer_de_texto(texto, leer_politica);
}

Politica Politica::por_defecto() {
  // Because every key is por_defecto, the result carries the defaults chosen by the table and the
  // member initializers.
  auto p = desde_texto("{}");
  if (!p) {
    // Reading "{}" cannot fail; if it ever does the build is broken, not the input.
    std::fputs("politica por defecto\n", stderr);
    std::abort();
  }
  return std::move(p).value();
}

std::string Politica::a_texto() const {
  std::string s;
  // The reserve is only a capacity hint; a longer policy just grows the string.
  s.reserve(320);
  EscritorJson w(s);
  w.abrir_objeto();
  w.clave("version").entero(version);
  w.clave("inactividadUmbralSeg").natural(inactividadUmbralSeg);
  // jornada is written either as a nested object or as null. leer_jornada accepts both when the
  // stored text is read back.
  w.clave("jornada");
  if (jornada) {
    w.abrir_objeto().clave("zonaHoraria").cadena(jornada->zonaHoraria);
    w.clave("dias").abrir_arreglo();
    // Days are written in stored order, with no sorting or removal of repeats.
    for (const auto d : jornada->dias) w.natural(d);
    w.cerrar_arreglo();
    w.clave("inicio").cadena(jornada->inicio).clave("fin").cadena(jornada->fin).cerrar_objeto();
  } else {
    w.nulo();
  }
  w.clave("registrarTitulos").booleano(registrarTitulos);
  w.clave("patronesTituloExcluidos").abrir_arreglo();
  for (const auto& p : patronesTituloExcluidos) w.cadena(p);
  w.cerrar_arreglo();
  w.clave("registrarDominios").booleano(registrarDominios);
  w.clave("capturas").abrir_objeto();
  w.clave("habilitadas").booleano(capturas.habilitadas);
  w.clave("intervaloMin").natural(capturas.intervaloMin);
  w.clave("soloEnJornada").booleano(capturas.soloEnJornada);
  w.clave("calidad").real32(capturas.calidad);
  w.clave("escala").real32(capturas.escala);
  w.cerrar_objeto();
  w.clave("avisoVersion").cadena(avisoVersion);
  w.clave("permitirPausa").booleano(permitirPausa);
  // Writing through booleano_opcional keeps an unset avisoAceptado apart from false, matching how
  // the reader treats it.
  w.clave("avisoAceptado").booleano_opcional(avisoAceptado);
  w.cerrar_objeto();
  return s;
}

}  // namespace agente
