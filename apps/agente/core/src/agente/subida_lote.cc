#include "agente/subida_lote.h"

#include <new>
#include <utility>
#include <variant>

#include "modelo/json.h"

namespace agente {

namespace {

using json = nlohmann::json;

json texto_o_nulo(const std::optional<std::string>& texto) { return texto ? json(*texto) : json(nullptr); }

// The reply's records, read by the rules every server reply follows.
constexpr CampoJson<Rechazado> kCamposRechazado[] = {
    {"id", Presencia::requerida, [](LectorJson& l, Rechazado& r) { return guardar(leer_texto(l), r.id); }},
    {"code", Presencia::por_defecto,
     [](LectorJson& l, Rechazado& r) { return guardar(leer_texto(l), r.code); }},
    {"message", Presencia::por_defecto,
     [](LectorJson& l, Rechazado& r) { return guardar(leer_texto(l), r.message); }},
};
constexpr RegistroJson<Rechazado> kRegistroRechazado{"struct Rechazado", kCamposRechazado};

Esperado<Rechazado, ErrorJson> leer_rechazado(LectorJson& l) { return leer_registro(l, kRegistroRechazado); }

constexpr CampoJson<RespuestaEventos> kCamposRespuesta[] = {
    {"aceptados", Presencia::por_defecto,
     [](LectorJson& l, RespuestaEventos& r) { return guardar(leer_lista(l, leer_texto), r.aceptados); }},
    {"duplicados", Presencia::por_defecto,
     [](LectorJson& l, RespuestaEventos& r) { return guardar(leer_lista(l, leer_texto), r.duplicados); }},
    {"rechazados", Presencia::por_defecto,
     [](LectorJson& l, RespuestaEventos& r) { return guardar(leer_lista(l, leer_rechazado), r.rechazados); }},
};
constexpr RegistroJson<RespuestaEventos> kRegistroRespuesta{"struct RespuestaEventos", kCamposRespuesta};

}  // namespace

json serializar_fecha_valor(Instante t) { return json(serializar_fecha(t)); }

json evento_a_valor(const Evento& evento) {
  // nlohmann keeps object members in a std::map: they come out in byte order of the keys
  // whatever order they are set in.
  json v = json::object();
  if (const auto* u = std::get_if<UsoApp>(&evento.variante())) {
    v["tipo"] = "uso_app";
    v["id"] = u->id;
    v["inicio"] = serializar_fecha_valor(u->inicio);
    v["fin"] = serializar_fecha_valor(u->fin);
    v["app"] = json{{"bundleId", u->app.bundleId}, {"nombre", u->app.nombre}};
    // Both members always, null standing for what was not recorded.
    v["ventana"] =
        json{{"titulo", texto_o_nulo(u->ventana.titulo)}, {"dominio", texto_o_nulo(u->ventana.dominio)}};
  } else if (const auto* i = std::get_if<Inactividad>(&evento.variante())) {
    v["tipo"] = "inactividad";
    v["id"] = i->id;
    v["inicio"] = serializar_fecha_valor(i->inicio);
    v["fin"] = serializar_fecha_valor(i->fin);
  } else {
    const auto& s = std::get<Sesion>(evento.variante());
    v["tipo"] = "sesion";
    v["id"] = s.id;
    v["evento"] = std::string(s.evento.nombre());
    v["en"] = serializar_fecha_valor(s.en);
  }
  return v;
}

namespace {

void escribir_fecha(EscritorJson& w, std::string_view clave, Instante t) {
  w.clave(clave).cadena(serializar_fecha(t));
}

// One event of the body, its keys written in byte order as the value tree sorts them.
void escribir_evento(EscritorJson& w, const Evento& evento) {
  w.abrir_objeto();
  if (const auto* u = std::get_if<UsoApp>(&evento.variante())) {
    w.clave("app").abrir_objeto();
    w.clave("bundleId").cadena(u->app.bundleId).clave("nombre").cadena(u->app.nombre);
    w.cerrar_objeto();
    escribir_fecha(w, "fin", u->fin);
    w.clave("id").cadena(u->id);
    escribir_fecha(w, "inicio", u->inicio);
    w.clave("tipo").cadena("uso_app");
    w.clave("ventana").abrir_objeto();
    w.clave("dominio").cadena_opcional(u->ventana.dominio).clave("titulo").cadena_opcional(u->ventana.titulo);
    w.cerrar_objeto();
  } else if (const auto* i = std::get_if<Inactividad>(&evento.variante())) {
    escribir_fecha(w, "fin", i->fin);
    w.clave("id").cadena(i->id);
    escribir_fecha(w, "inicio", i->inicio);
    w.clave("tipo").cadena("inactividad");
  } else {
    const auto& e = std::get<Sesion>(evento.variante());
    escribir_fecha(w, "en", e.en);
    w.clave("evento").cadena(e.evento.nombre());
    w.clave("id").cadena(e.id);
    w.clave("tipo").cadena("sesion");
  }
  w.cerrar_objeto();
}

}  // namespace

std::string LoteEventos::a_texto() const {
  std::string s;
  // The stored texts carry the same members; the body's differ only in order.
  s.reserve(total + 16 * eventos.size() + 16);
  EscritorJson w(s);
  w.abrir_objeto().clave("eventos").abrir_arreglo();
  for (const Evento& evento : eventos) escribir_evento(w, evento);
  w.cerrar_arreglo().cerrar_objeto();
  return s;
}

json LoteEventos::a_valor() const {
  json lista = json::array();
  lista.get_ref<json::array_t&>().reserve(eventos.size());
  for (const Evento& evento : eventos) lista.push_back(evento_a_valor(evento));
  return json{{"eventos", std::move(lista)}};
}

Resultado<LoteEventos> leer_lote(Cola& cola) {
  // One hold from the select to the last discard: no other operation of the queue (a new
  // event, a revocation's wipe, another cycle's deletion) comes between them.
  Cola::Bloqueo bloqueo = cola.bloquear();
  LoteEventos lote;
  try {
    // Row by row, stopping at the first that does not fit: rows can be large (a host may pass
    // any application name), and reading all EVENTOS_POR_LOTE of them first would hold them
    // all at once, to send only the first few.
    auto leido = bloqueo.recorrer_eventos(EVENTOS_POR_LOTE, [&](std::string_view id, std::string_view json) {
      auto evento = Evento::desde_texto(json);
      if (!evento) {
        // Unreadable rows never count toward the size bound: they are not sent.
        lote.descartes.emplace_back(id);
        return true;
      }
      const std::size_t n = json.size();
      if (!lote.eventos.empty() && lote.total + n >= LIMITE_JSON_LOTE) return false;
      lote.eventos.push_back(std::move(evento).value());
      lote.total += n;
      return true;
    });
    if (!leido) return inesperado(std::move(leido).error());
  } catch (const std::bad_alloc&) {
    return inesperado(ErrorApi::desde_sqlite("memoria insuficiente para leer los eventos"));
  }

  for (const std::string& id : lote.descartes) {
    if (auto r = bloqueo.descartar_evento(id); !r) return inesperado(std::move(r).error());
  }
  return lote;
}

Esperado<Rechazado, std::string> Rechazado::desde_valor(const nlohmann::json& valor) {
  return leer_de_valor(valor, leer_rechazado);
}

Esperado<RespuestaEventos, std::string> RespuestaEventos::desde_valor(const nlohmann::json& valor) {
  return leer_de_valor(valor, [](LectorJson& l) { return leer_registro(l, kRegistroRespuesta); });
}

}  // namespace agente
