/*
 * Converts events to and from their queue text. Writing goes through EscritorJson in a fixed
 * order, with the "tipo" value taken from kEtiquetas. Reading is driven by constant field tables
 * (CampoJson inside RegistroJson), one per record, handed to leer_registro. Evento::desde_texto
 * finds the tag with one reader, then reads the chosen variant's fields with a second reader over
 * the members set aside, and places that reader's errors with the first. The session kind is a
 * unit value, written as its wire name and read either as that name or as a one-key map whose
 * value is null.
 */
#include "modelo/evento.h"

#include <array>

#include "modelo/json.h"

namespace agente {

namespace {

// Position i is the wire name of the TipoEventoSesion whose Valor is i. desde_texto casts the
// index it finds, and nombre indexes by valor_, so reordering this array renames kinds on the
// wire.
constexpr std::array<std::string_view, TipoEventoSesion::kCantidad> kNombresSesion = {
    "inicio", "fin", "bloqueo", "desbloqueo", "suspension", "reanudacion", "pausa", "reanudacion_pausa",
};

// Values of "tipo", in the order of the variants.
constexpr std::array<std::string_view, 3> kEtiquetas = {"uso_app", "inactividad", "sesion"};

constexpr std::string_view kEsperaFecha = "a formatted date and time string or a unix timestamp";

// Dates must arrive as a string, which leer_fecha parses; any other kind fails with the
// kEsperaFecha wording, and a leer_fecha failure is placed at the reader's position just past the
// string.
Esperado<Instante, ErrorJson> leer_instante(LectorJson& l) {
  auto f = l.siguiente();
  if (!f) return inesperado(std::move(f).error());
  if (f->clase != Encontrado::Clase::texto) return inesperado(error_tipo(l, *f, kEsperaFecha));
  auto t = leer_fecha(f->texto);
  if (!t) return inesperado(l.situar(ErrorJson{std::move(t).error()}));
  return *t;
}

// A wire name, or a one-member object whose key is a wire name and whose value is null.
Esperado<TipoEventoSesion, ErrorJson> leer_tipo_sesion(LectorJson& l) {
  auto f = l.siguiente();
  if (!f) return inesperado(std::move(f).error());
  // A bare string such as "bloqueo" is read directly; an unknown name fails with a message that
  // lists every name in kNombresSesion.
  if (f->clase == Encontrado::Clase::texto) {
    if (auto t = TipoEventoSesion::desde_texto(f->texto)) return *t;
    return inesperado(l.situar(variante_desconocida(f->texto, kNombresSesion)));
  }
  if (f->clase != Encontrado::Clase::objeto) return inesperado(error_tipo(l, *f, "string or map"));
  // The map's own Encontrado is kept so that later errors describe it: {} gives "invalid value:
  // map, expected map with a single key".
  const Encontrado mapa = *f;
  if (auto e = l.entrar(); !e) return inesperado(std::move(e).error());
  auto clave = l.clave();
  if (!clave) return inesperado(std::move(clave).error());
  // In an empty map, clave stops at the closing brace without consuming it, so salir consumes it
  // before the error is built.
  if (!*clave) {
    l.salir();
    return inesperado(error_valor(l, mapa, "map with a single key"));
  }
  // Copied because the key's view may point into the reader's decoding buffer, which decoding an
  // escaped value string would overwrite.
  const std::string nombre(**clave);
  auto valor = l.siguiente();
  if (!valor) return inesperado(std::move(valor).error());
  const bool nulo = valor->clase == Encontrado::Clase::nulo;
  // The description is taken before a container value is skipped. Null is tracked on its own
  // because it is the only value accepted.
  const std::string encontrado = nulo ? std::string() : valor->describir();
  // A container value is skipped whole so that the reader then stands where a second key or the
  // closing brace can be checked.
  if (valor->es_contenedor()) {
    if (auto e = l.saltar(); !e) return inesperado(std::move(e).error());
  }
  auto otra = l.clave();
  if (!otra) return inesperado(std::move(otra).error());
  // A second key fails the read whatever the first one held, before its name or its value is
  // judged.
  if (*otra) return inesperado(l.situar_al_cerrar(error_valor(l, mapa, "map with a single key")));
  l.salir();
  // The name is judged before the value. {"x":1} reports the unknown variant, while {"bloqueo":1}
  // reports "invalid type: integer `1`, expected unit variant".
  const auto tipo = TipoEventoSesion::desde_texto(nombre);
  if (!tipo) return inesperado(l.situar(variante_desconocida(nombre, kNombresSesion)));
  if (!nulo) {
    std::string m = "invalid type: ";
    m.append(encontrado).append(", expected unit variant");
    return inesperado(l.situar(ErrorJson{std::move(m)}));
  }
  return *tipo;
}

// Each entry pairs a JSON key and its presence rule with a lambda that reads the value from the
// reader and stores it into the matching member through guardar.
constexpr CampoJson<AppInfo> kCamposApp[] = {
    {"bundleId", Presencia::requerida,
     [](LectorJson& l, AppInfo& r) { return guardar(leer_texto(l), r.bundleId); }},
    {"nombre", Presencia::requerida,
     [](LectorJson& l, AppInfo& r) { return guardar(leer_texto(l), r.nombre); }},
};
constexpr RegistroJson<AppInfo> kRegistroApp{"struct AppInfo", kCamposApp};

// Both window fields are opcional and read through leer_opcional; a_texto writes a missing one as
// null, so its own text always carries both keys.
constexpr CampoJson<Ventana> kCamposVentana[] = {
    {"titulo", Presencia::opcional,
     [](LectorJson& l, Ventana& r) { return guardar(leer_opcional(l, leer_texto), r.titulo); }},
    {"dominio", Presencia::opcional,
     [](LectorJson& l, Ventana& r) { return guardar(leer_opcional(l, leer_texto), r.dominio); }},
};
constexpr RegistroJson<Ventana> kRegistroVentana{"struct Ventana", kCamposVentana};

// app and ventana are nested records, read by leer_registro with their own tables.
constexpr CampoJson<UsoApp> kCamposUsoApp[] = {
    {"id", Presencia::requerida, [](LectorJson& l, UsoApp& r) { return guardar(leer_texto(l), r.id); }},
    {"inicio", Presencia::requerida,
     [](LectorJson& l, UsoApp& r) { return guardar(leer_instante(l), r.inicio); }},
    {"fin", Presencia::requerida, [](LectorJson& l, UsoApp& r) { return guardar(leer_instante(l), r.fin); }},
    {"app", Presencia::requerida,
     [](LectorJson& l, UsoApp& r) { return guardar(leer_registro(l, kRegistroApp), r.app); }},
    {"ventana", Presencia::requerida,
     [](LectorJson& l, UsoApp& r) { return guardar(leer_registro(l, kRegistroVentana), r.ventana); }},
};
constexpr RegistroJson<UsoApp> kRegistroUsoApp{"struct variant Evento::UsoApp", kCamposUsoApp};

constexpr CampoJson<Inactividad> kCamposInactividad[] = {
    {"id", Presencia::requerida, [](LectorJson& l, Inactividad& r) { return guardar(leer_texto(l), r.id); }},
    {"inicio", Presencia::requerida,
     [](LectorJson& l, Inactividad& r) { return guardar(leer_instante(l), r.inicio); }},
    {"fin", Presencia::requerida,
     [](LectorJson& l, Inactividad& r) { return guardar(leer_instante(l), r.fin); }},
};
constexpr RegistroJson<Inactividad> kRegistroInactividad{"struct variant Evento::Inactividad",
                                                         kCamposInactividad};

// evento goes through leer_tipo_sesion, so both its string form and its one-key map form are
// accepted here.
constexpr CampoJson<Sesion> kCamposSesion[] = {
    {"id", Presencia::requerida, [](LectorJson& l, Sesion& r) { return guardar(leer_texto(l), r.id); }},
    {"evento", Presencia::requerida,
     [](LectorJson& l, Sesion& r) { return guardar(leer_tipo_sesion(l), r.evento); }},
    {"en", Presencia::requerida, [](LectorJson& l, Sesion& r) { return guardar(leer_instante(l), r.en); }},
};
constexpr RegistroJson<Sesion> kRegistroSesion{"struct variant Evento::Sesion", kCamposSesion};

// The tag: which variant "tipo" names.
Esperado<std::size_t, ErrorJson> leer_etiqueta(LectorJson& l) {
  // Returns the kEtiquetas index that desde_texto uses to pick the table: 0 for UsoApp, 1 for
  // Inactividad, 2 for Sesion. A tag that is not a string fails as "expected variant identifier".
  auto f = l.siguiente();
  if (!f) return inesperado(std::move(f).error());
  if (f->clase != Encontrado::Clase::texto) return inesperado(error_tipo(l, *f, "variant identifier"));
  for (std::size_t i = 0; i < kEtiquetas.size(); ++i) {
    if (f->texto == kEtiquetas[i]) return i;
  }
  return inesperado(l.situar(variante_desconocida(f->texto, kEtiquetas)));
}

// Reads the record with the given table, then wraps it through the Evento constructor that takes
// R.
template <class R>
Esperado<Evento, ErrorJson> leer_variante(LectorJson& l, const RegistroJson<R>& registro) {
  auto r = leer_registro(l, registro);
  if (!r) return inesperado(std::move(r).error());
  return Evento(std::move(r).value());
}

// Instants are written as a string, the only kind leer_instante accepts.
void escribir_instante(EscritorJson& w, std::string_view clave, Instante t) {
  w.clave(clave).cadena(serializar_fecha(t));
}

}  // namespace

// Linear, exact search over the eight names; any text not among them, including one that differs
// only in case, gives nullopt.
std::optional<TipoEventoSesion> TipoEventoSesion::desde_texto(std::string_view texto) {
  for (std::size_t i = 0; i < kNombresSesion.size(); ++i) {
    if (kNombresSesion[i] == texto) return TipoEventoSesion(static_cast<Valor>(i));
  }
  return std::nullopt;
}

std::string_view TipoEventoSesion::nombre() const { return kNombresSesion[valor_]; }

const std::string& Evento::id() const {
  // Every alternative has an id member. The generic lambda needs it, so a variant without one
  // would not compile.
  return std::visit([](const auto& e) -> const std::string& { return e.id; }, v_);
}

// For a Sesion the output is {"tipo":"sesion","id":…,"evento":"bloqueo","en":…}; the UsoApp branch
// also nests app and ventana as objects.
std::string Evento::a_texto() const {
  std::string s;
  s.reserve(192);
  EscritorJson w(s);
  w.abrir_objeto();
  if (const auto* u = std::get_if<UsoApp>(&v_)) {
    w.clave("tipo").cadena(kEtiquetas[0]).clave("id").cadena(u->id);
    escribir_instante(w, "inicio", u->inicio);
    escribir_instante(w, "fin", u->fin);
    w.clave("app")
        .abrir_objeto()
        .clave("bundleId")
        .cadena(u->app.bundleId)
        .clave("nombre")
        .cadena(u->app.nombre);
    w.cerrar_objeto();
    // titulo and dominio are always written, as null when absent.
    w.clave("ventana").abrir_objeto().clave("titulo").cadena_opcional(u->ventana.titulo);
    w.clave("dominio").cadena_opcional(u->ventana.dominio).cerrar_objeto();
  } else if (const auto* i = std::get_if<Inactividad>(&v_)) {
    w.clave("tipo").cadena(kEtiquetas[1]).clave("id").cadena(i->id);
    escribir_instante(w, "inicio", i->inicio);
    escribir_instante(w, "fin", i->fin);
  } else {
    // Neither of the first two alternatives matched, so this is the remaining one, Sesion.
    const auto& e = std::get<Sesion>(v_);
    w.clave("tipo").cadena(kEtiquetas[2]).clave("id").cadena(e.id);
    w.clave("evento").cadena(e.evento.nombre());
    escribir_instante(w, "en", e.en);
  }
  w.cerrar_objeto();
  return s;
}

// Two passes, as an internally tagged record is read: the first checks the whole text and finds
// the tag wherever it stands, the second reads the variant's fields from the members set aside.
// Errors of the second pass are placed where the first one stopped. The members set aside are
// parsed, not merely skipped: a number in them that no 64-bit float holds fails the read.
Esperado<Evento, std::string> Evento::desde_texto(std::string_view texto) {
  // The first reader works in texto mode, so its errors carry a line and a column.
  LectorTexto l(texto);
  auto f = l.siguiente();
  if (!f) return inesperado(f.error().texto());
  // Only an object or an array may hold an event: "5" fails as "invalid type: integer `5`,
  // expected internally tagged enum Evento".
  if (!f->es_contenedor()) return inesperado(error_tipo(l, *f, "internally tagged enum Evento").texto());
  const bool objeto = f->clase == Encontrado::Clase::objeto;
  // Taken before entrar, while the reader still stands at the opening bracket, because siguiente
  // does not consume a container's bracket.
  const std::size_t inicio = l.indice();
  if (auto e = l.entrar(); !e) return inesperado(e.error().texto());

  std::optional<std::size_t> variante;
  std::size_t tras_etiqueta = 0;
  if (objeto) {
    for (;;) {
      auto clave = l.clave();
      if (!clave) return inesperado(clave.error().texto());
      if (!*clave) break;
      if (**clave != "tipo") {
        // Other members are walked with number conversion on; that is why an out-of-range number
        // in them fails the read.
        if (auto e = l.saltar_convirtiendo(); !e) return inesperado(e.error().texto());
        continue;
      }
      // A second "tipo" fails even when both name the same variant.
      if (variante) return inesperado(l.situar_al_cerrar(campo_repetido("tipo")).texto());
      auto v = leer_etiqueta(l);
      if (!v) return inesperado(v.error().texto());
      variante = *v;
    }
  } else {
    // In array form the first element is the tag, and the elements after it are the variant's
    // fields.
    auto hay = l.elemento();
    if (!hay) return inesperado(hay.error().texto());
    // An empty array leaves variante unset and ends in "missing field `tipo`".
    if (*hay) {
      auto v = leer_etiqueta(l);
      if (!v) return inesperado(v.error().texto());
      variante = *v;
      // The reader's index where the tag ends; the fields are cut from here.
      tras_etiqueta = l.indice();
      for (;;) {
        auto otro = l.elemento();
        if (!otro) return inesperado(otro.error().texto());
        if (!*otro) break;
        if (auto e = l.saltar_convirtiendo(); !e) return inesperado(e.error().texto());
      }
    }
  }
  // salir leaves the reader just past the closing bracket, which is where errors of the second
  // pass are reported.
  l.salir();
  if (!variante) return inesperado(l.situar(campo_faltante("tipo")).texto());

  // The members other than the tag: in object form the object itself (the tag is one more
  // unknown key there), in array form the elements after the tag.
  std::string_view contenido = texto.substr(inicio, l.indice() - inicio);
  std::string resto;
  if (!objeto) {
    // For ["inactividad", "a", t1, t2], tras is `, "a", t1, t2]`. Stripping the blanks and one
    // comma and prefixing '[' gives `["a", t1, t2]`. ["sesion"] alone gives `[]`.
    std::string_view tras = texto.substr(tras_etiqueta, l.indice() - tras_etiqueta);
    while (!tras.empty() &&
           (tras.front() == ' ' || tras.front() == '\t' || tras.front() == '\n' || tras.front() == '\r')) {
      tras.remove_prefix(1);
    }
    if (!tras.empty() && tras.front() == ',') tras.remove_prefix(1);
    resto.reserve(tras.size() + 1);
    resto.push_back('[');
    resto.append(tras);
    contenido = resto;
  }
  // In contenido mode the second reader puts no line or column on its errors, so l.situar below
  // places them at the first reader's stop.
  LectorTexto miembros(contenido, ModoLector::contenido);
  Esperado<Evento, ErrorJson> evento = [&] {
    switch (*variante) {
      case 0:
        return leer_variante(miembros, kRegistroUsoApp);
      case 1:
        return leer_variante(miembros, kRegistroInactividad);
      // Only index 2 reaches this case, since leer_etiqueta returns indices below three.
      default:
        return leer_variante(miembros, kRegistroSesion);
    }
  }();
  if (!evento) return inesperado(l.situar(std::move(evento).error()).texto());
  // Trailing text is checked only after the variant has been read, so a field error is reported
  // ahead of "trailing characters".
  if (auto e = l.terminar(); !e) return inesperado(e.error().texto());
  return std::move(evento).value();
}

Esperado<AppInfo, ErrorJson> leer_app_info(LectorJson& lector) { return leer_registro(lector, kRegistroApp); }

}  // namespace agente
