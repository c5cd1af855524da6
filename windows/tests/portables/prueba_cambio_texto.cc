// Which lines of the status text area are replaced when its text changes, and where the
// selection and the first visible line go.
#include "win/ui/cambio_texto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comun/utf16.h"
#include "win/ui/texto_estado.h"

namespace zelvo {

void PrintTo(const LineasARepintar& l, std::ostream* os) {
  *os << "[" << l.desde << ", " << (l.hasta ? std::to_string(*l.hasta) : std::string("end")) << ")";
}

void PrintTo(const FranjaPixeles& f, std::ostream* os) { *os << "[" << f.arriba << ", " << f.abajo << ")"; }

void PrintTo(const CambioTexto& c, std::ostream* os) {
  std::string puesto;
  for (const char u : desde_utf16(c.puesto))
    puesto += u == '\r' ? "\\r" : u == '\n' ? "\\n" : std::string(1, u);
  *os << "{" << c.inicio << ", " << c.quitados << ", \"" << puesto << "\"}";
}

namespace {

struct Caso {
  const char* nombre;
  std::u16string viejo;
  std::u16string nuevo;
  CambioTexto esperado;
};

// The old text with the change applied.
std::u16string aplicar(std::u16string_view viejo, const CambioTexto& c) {
  std::u16string r(viejo);
  return r.replace(c.inicio, c.quitados, c.puesto);
}

// Whether the units [inicio, inicio + largo) of texto are whole lines: they begin where a line
// begins and end after an LF or at the end of the text.
bool lineas_enteras(std::u16string_view texto, std::size_t inicio, std::size_t largo) {
  const auto empieza_linea = [&](std::size_t p) { return p == 0 || texto[p - 1] == u'\n'; };
  const std::size_t fin = inicio + largo;
  return empieza_linea(inicio) && (fin == texto.size() || empieza_linea(fin));
}

TEST(CambioTexto, SoloLasLineasQueDifieren) {
  const std::vector<Caso> casos = {
      {"a line in the middle",
       u"Estado\r\nPendientes: 3\r\nÚltimo latido: 10:00\r\nfin\r\n",
       u"Estado\r\nPendientes: 12\r\nÚltimo latido: 10:01\r\nfin\r\n",
       {8, 37, u"Pendientes: 12\r\nÚltimo latido: 10:01\r\n"}},
      {"same length, one digit",
       u"uno\r\ndos 1\r\ntres\r\n",
       u"uno\r\ndos 2\r\ntres\r\n",
       {5, 7, u"dos 2\r\n"}},
      {"a line added", u"a\r\nc\r\n", u"a\r\nb\r\nc\r\n", {3, 0, u"b\r\n"}},
      {"a line taken away", u"a\r\nb\r\nc\r\n", u"a\r\nc\r\n", {3, 3, u""}},
      {"the first line", u"x\r\nsigue\r\n", u"yy\r\nsigue\r\n", {0, 3, u"yy\r\n"}},
      {"the last line, unended", u"a\r\nb", u"a\r\nbc", {3, 1, u"bc"}},
      {"a line added at the end", u"a\r\n", u"a\r\nb\r\n", {3, 0, u"b\r\n"}},
      {"from nothing", u"", u"a\r\nb\r\n", {0, 0, u"a\r\nb\r\n"}},
      {"to nothing", u"a\r\nb\r\n", u"", {0, 6, u""}},
      // Repeated lines: the shared start and end never overlap.
      {"a repeated line added", u"a\r\na\r\n", u"a\r\na\r\na\r\n", {6, 0, u"a\r\n"}},
      // A line that only gains or loses units at its beginning is still replaced whole, on both
      // sides: what follows the change in the new text begins a line there too.
      {"the text grows at its start", u"b", u"ab", {0, 1, u"ab"}},
      {"a line joined to the next", u"a\r\nb", u"ab", {0, 4, u"ab"}},
      {"a line gains a beginning", u"a\r\nb\r\n", u"a\r\nxb\r\n", {3, 3, u"xb\r\n"}},
      {"a line gains a beginning, more follow", u"a\r\nb\r\nc\r\n", u"a\r\nxb\r\nc\r\n", {3, 3, u"xb\r\n"}},
      {"a line loses its beginning", u"a\r\nxb\r\nc\r\n", u"a\r\nb\r\nc\r\n", {3, 4, u"b\r\n"}},
      {"a line split in two", u"ab\r\nc\r\n", u"a\r\nb\r\nc\r\n", {0, 4, u"a\r\nb\r\n"}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const std::optional<CambioTexto> cambio = cambio_texto(c.viejo, c.nuevo);
    ASSERT_TRUE(cambio);
    EXPECT_EQ(*cambio, c.esperado);
    EXPECT_EQ(aplicar(c.viejo, *cambio), c.nuevo);
    EXPECT_TRUE(lineas_enteras(c.viejo, cambio->inicio, cambio->quitados));
    EXPECT_TRUE(lineas_enteras(c.nuevo, cambio->inicio, cambio->puesto.size()));
  }
  EXPECT_FALSE(cambio_texto(u"igual\r\n", u"igual\r\n"));
  EXPECT_FALSE(cambio_texto(u"", u""));
}

TEST(CambioTexto, ElTextoDeEstadoCambiaSoloEnSusLineas) {
  agente::Estado e;
  e.fase = agente::FaseAgente::vinculado;
  e.pendientes = 3;
  e.ultimoLatido = "2026-12-13T10:00:00Z";
  const std::u16string viejo = a_utf16(con_crlf(componer_texto_estado(e)));
  e.pendientes = 12;
  e.ultimoLatido = "2026-12-13T10:01:00Z";
  const std::u16string nuevo = a_utf16(con_crlf(componer_texto_estado(e)));
  const std::optional<CambioTexto> cambio = cambio_texto(viejo, nuevo);
  ASSERT_TRUE(cambio);
  EXPECT_EQ(desde_utf16(cambio->puesto),
            "Pendientes de enviar: 12\r\nÚltimo latido: 2026-12-13T10:01:00Z\r\n");
  EXPECT_EQ(aplicar(viejo, *cambio), nuevo);
  // The long text after them is left alone.
  EXPECT_LT(cambio->quitados, viejo.size() / 10);
}

TEST(CambioTexto, PosicionesSiguenAlTexto) {
  // Units 10 to 15 become 8 units.
  const CambioTexto c{10, 5, u"12345678"};
  struct {
    std::size_t antes, despues;
  } const casos[] = {{0, 0}, {9, 9}, {10, 10}, {12, 12}, {14, 14}, {15, 18}, {40, 43}};
  for (const auto& p : casos) EXPECT_EQ(trasladar_posicion(p.antes, c), p.despues) << p.antes;
  // A shorter run: a position inside it is cut to its end.
  const CambioTexto corto{10, 5, u"ab"};
  EXPECT_EQ(trasladar_posicion(11, corto), 11u);
  EXPECT_EQ(trasladar_posicion(14, corto), 12u);
  EXPECT_EQ(trasladar_posicion(20, corto), 17u);
}

TEST(CambioTexto, PrimeraLineaVisible) {
  struct {
    int primera, intacta, antes, despues, esperada;
  } const casos[] = {
      {20, 3, 60, 60, 20},   // above, as many lines: the same line stays first
      {20, 3, 60, 61, 21},   // above, a line more: the lines below it went down one
      {20, 3, 60, 58, 18},   // above, two lines fewer
      {20, 20, 60, 61, 21},  // just above: the first visible line is the first one left whole
      {20, 21, 60, 61, 20},  // it touches the first visible line: that number stays
      {20, 30, 60, 55, 20},  // below
      {0, 1, 60, 62, 0},     // at the top
      {0, 0, 1, 60, 0},      // the whole text put into an empty area: the view stays at the top
      {0, 0, 60, 62, 0},     // lines put before the first one, seen from the top
      {5, 1, 60, 50, 0},     // never above the top
  };
  for (const auto& c : casos) {
    EXPECT_EQ(primera_linea_tras_cambio(c.primera, c.intacta, c.antes, c.despues), c.esperada)
        << c.primera << " " << c.intacta << " " << c.antes << " " << c.despues;
  }
}

TEST(CambioTexto, LineasQueSeVenDistintas) {
  // The change replaces lines 10 and 11 (line 12 is the first one left whole) of 60.
  struct {
    const char* que;
    int lineas_despues, primera_antes, primera_despues;
    LineasARepintar esperadas;
  } const casos[] = {
      {"as many lines, the view still", 60, 0, 0, {10, 12}},
      {"as many lines, the view further down", 60, 20, 20, {10, 12}},
      {"a line more, the view still: everything from the change on moved", 61, 0, 0, {10, std::nullopt}},
      {"two lines fewer, the view still", 58, 0, 0, {10, std::nullopt}},
      {"a line more above the view, which went down with the lines below it", 61, 20, 21, {0, 13}},
      {"two lines fewer above the view, which went up with them", 58, 20, 18, {0, 10}},
      {"the view somewhere else (the end of a shorter text)", 58, 50, 40, {0, std::nullopt}},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(lineas_a_repintar(10, 12, 60, c.lineas_despues, c.primera_antes, c.primera_despues),
              c.esperadas)
        << c.que;
  }
}

TEST(CambioTexto, FranjaDeLasLineasQueSeVenDistintas) {
  // Lines 16 pixels high, the formatting rectangle 2 pixels down an area 200 pixels high, line
  // 20 first in view.
  struct {
    const char* que;
    LineasARepintar lineas;
    FranjaPixeles franja;
  } const casos[] = {
      {"two lines in view", {22, 24}, {34, 66}},
      {"from a line in view to the end", {22, std::nullopt}, {34, 200}},
      {"from above the view, into it", {15, 21}, {0, 18}},
      {"every line", {0, std::nullopt}, {0, 200}},
      {"above the view: nothing", {5, 20}, {0, 0}},
      {"below the view: nothing", {40, 42}, {200, 200}},
      {"the last line in view, in part", {31, 32}, {178, 194}},
      {"lines that end below the view", {30, 45}, {162, 200}},
  };
  for (const auto& c : casos) EXPECT_EQ(franja_a_repintar(c.lineas, 20, 16, 2, 200), c.franja) << c.que;
}

}  // namespace
}  // namespace zelvo
