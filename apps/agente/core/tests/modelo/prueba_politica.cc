/*
 * Tests the policy model: Politica and its nested Jornada and PoliticaCapturas are read from JSON
 * text through desde_texto and from a parsed nlohmann value through desde_valor, written through
 * a_texto and compared with ==. Reading cases go through both readers, which must produce the same
 * policy. Failing cases expect the same message from both, and the text reader adds the line and
 * column where it stopped. A policy may be an object or an array in declaration order, and any
 * Politica member left out keeps its default. Writing cases pin the exact stored text and check
 * that it reads back.
 */
#include "modelo/politica.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include <nlohmann/json.hpp>

namespace agente {
namespace {

using nlohmann::json;

// The default policy written out: every member in declaration order, jornada and avisoAceptado as
// null, and the floats in shortest form.
const std::string kTextoPorDefecto =
    R"({"version":0,"inactividadUmbralSeg":300,"jornada":null,"registrarTitulos":true,)"
    R"("patronesTituloExcluidos":[],"registrarDominios":true,"capturas":{"habilitadas":false,)"
    R"("intervaloMin":15,"soloEnJornada":true,"calidad":0.6,"escala":0.5},"avisoVersion":"",)"
    R"("permitirPausa":false,"avisoAceptado":null})";

struct CasoLectura {
  std::string texto;
  std::function<void(Politica&)> ajuste;  // what differs from the default policy
};

// Both readers: the text, and the value parsed from that same text.
TEST(PoliticaLectura, AmbosLectoresLeenLoMismo) {
  const CasoLectura casos[] = {
      {"{}", [](Politica&) {}},
      {"[]", [](Politica&) {}},
      {" {\n} ", [](Politica&) {}},
      {R"({"jornada":null})", [](Politica&) {}},
      {R"({"avisoAceptado":null})", [](Politica&) {}},
      {R"({"avisoAceptado":false})", [](Politica& p) { p.avisoAceptado = false; }},
      {R"({"capturas":{"habilitadas":true}})", [](Politica& p) { p.capturas.habilitadas = true; }},
      {R"({"version":-1})", [](Politica& p) { p.version = -1; }},
      {R"({"version":-9223372036854775808,"inactividadUmbralSeg":18446744073709551615})",
       [](Politica& p) {
         // Both integer limits are read exactly.
         p.version = std::numeric_limits<std::int64_t>::min();
         p.inactividadUmbralSeg = std::numeric_limits<std::uint64_t>::max();
       }},
      {R"({"inactividadUmbralSeg":0,"capturas":{"intervaloMin":0}})",
       [](Politica& p) {
         p.inactividadUmbralSeg = 0;
         p.capturas.intervaloMin = 0;
       }},
      {R"({"capturas":{"intervaloMin":4294967295}})",
       [](Politica& p) { p.capturas.intervaloMin = 4294967295u; }},
      {R"({"capturas":{"calidad":1,"escala":0.25}})",
       [](Politica& p) {
         p.capturas.calidad = 1.0f;
         p.capturas.escala = 0.25f;
       }},
      {R"({"capturas":{"calidad":1e39,"escala":-1e39}})",
       [](Politica& p) {
         p.capturas.calidad = std::numeric_limits<float>::infinity();
         p.capturas.escala = -std::numeric_limits<float>::infinity();
       }},
      // An integer is read by its value: -0 is 0 in every integer field.
      {R"({"version":-0,"inactividadUmbralSeg":-0,"capturas":{"intervaloMin":-0,"calidad":-0}})",
       [](Politica& p) {
         p.version = 0;
         p.inactividadUmbralSeg = 0;
         p.capturas.intervaloMin = 0;
         p.capturas.calidad = 0.0f;
       }},
      {R"({"jornada":{"zonaHoraria":"UTC","dias":[-0,1],"inicio":"08:00","fin":"17:00"}})",
       [](Politica& p) {
         // Jornada members in order: zonaHoraria, dias, inicio, fin; the -0 in dias reads as 0.
         p.jornada = Jornada{"UTC", {0, 1}, "08:00", "17:00"};
       }},
      {R"({"RegistrarTitulos":false,"registrartitulos":false})", [](Politica&) {}},
      {R"({"x":{"y":[1,{"z":null}],"w":"\u00e1"},"registrarDominios":false})",
       [](Politica& p) { p.registrarDominios = false; }},
      {R"({"jornada":{"zonaHoraria":"America/Lima","dias":[0,8],"inicio":"08:00","fin":"17:00","otro":1}})",
       [](Politica& p) {
         p.jornada = Jornada{"America/Lima", {0, 8}, "08:00", "17:00"};
       }},
      {R"({"jornada":["UTC",[5,1,5],"no es hora",""]})",
       [](Politica& p) {
         p.jornada = Jornada{"UTC", {5, 1, 5}, "no es hora", ""};
       }},
      {R"([7,10])",
       [](Politica& p) {
         p.version = 7;
         p.inactividadUmbralSeg = 10;
       }},
      {R"([1,2,null,false,["a","b"],false,[true,1,false,0.5,2],"v1",true,true])",
       [](Politica& p) {
         p.version = 1;
         p.inactividadUmbralSeg = 2;
         p.registrarTitulos = false;
         p.patronesTituloExcluidos = {"a", "b"};
         p.registrarDominios = false;
         // PoliticaCapturas members in order: habilitadas, intervaloMin, soloEnJornada, calidad,
         // escala; the integer 2 in last place reads as 2.0f.
         p.capturas = PoliticaCapturas{true, 1, false, 0.5f, 2.0f};
         p.avisoVersion = "v1";
         p.permitirPausa = true;
         p.avisoAceptado = true;
       }},
  };
  // Each expected value starts from the default and applies the case's change. An empty array
  // reads as the default, and [7,10] sets only the first two members. Unknown keys and keys in
  // another case are skipped. dias and the hours are taken as given, so 8 and "no es hora" are
  // accepted. 1e39 fits a double but overflows a float to infinity.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto);
    Politica esperada;
    c.ajuste(esperada);
    auto t = Politica::desde_texto(c.texto);
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(*t, esperada);
    auto v = Politica::desde_valor(json::parse(c.texto));
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(*v, esperada);
  }
}

struct CasoError {
  std::string texto;
  std::string mensaje;  // of the value reader
  std::size_t columna;  // where the text reader stops (line 1)
};

// An unknown member is skipped whatever its value, a number beyond any float included (a parser
// of values refuses such a text whole, so the text reader alone is asked). A known member with
// such a number still fails.
TEST(PoliticaLectura, UnMiembroDesconocidoSeSaltaSeaCualSeaSuNumero) {
  // 1e400 overflows a double, so only the text reader can take these members; it skips them
  // without converting.
  auto t = Politica::desde_texto(R"({"x":1e400,"y":[-1e999,{"z":123456789e999}],"permitirPausa":true})");
  ASSERT_TRUE(t) << t.error();
  Politica esperada;
  esperada.permitirPausa = true;
  EXPECT_EQ(*t, esperada);
  // In array form the unknown member sits inside capturas, the seventh element, and is skipped as
  // well.
  EXPECT_TRUE(Politica::desde_texto(R"([0,300,null,true,[],true,{"otro":1e400},"",false,null])"));

  // A known float member converts its number and fails at the number's last digit, column 28.
  auto f = Politica::desde_texto(R"({"capturas":{"calidad":1e400}})");
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error(), "number out of range at line 1 column 28");
  // The 11th element has no field, so its number is skipped unconverted and the length error is
  // raised at the closing bracket, column 48.
  auto g = Politica::desde_texto(R"([0,300,null,true,[],true,{},"",false,null,1e400])");
  ASSERT_FALSE(g);
  EXPECT_EQ(g.error(), "invalid length 11, expected fewer elements in array at line 1 column 48");
  // Skipping still checks syntax: a leading zero followed by a digit fails at the 1, column 7.
  auto h = Politica::desde_texto(R"({"x":01})");
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error(), "invalid number at line 1 column 7");
}

TEST(PoliticaLectura, LosErroresDicenQueSeEncontroYQueSeEsperaba) {
  const CasoError casos[] = {
      {"5", "invalid type: integer `5`, expected struct Politica", 1},
      {"null", "invalid type: null, expected struct Politica", 4},
      {R"("x")", "invalid type: string \"x\", expected struct Politica", 3},
      {R"({"capturas":null})", "invalid type: null, expected struct PoliticaCapturas", 16},
      {R"({"capturas":true})", "invalid type: boolean `true`, expected struct PoliticaCapturas", 16},
      {R"({"jornada":5})", "invalid type: integer `5`, expected struct Jornada", 12},
      {R"({"jornada":{}})", "missing field `zonaHoraria`", 13},
      {R"({"jornada":{"zonaHoraria":"UTC","inicio":"08:00","fin":"17:00"}})", "missing field `dias`", 63},
      {R"({"jornada":["UTC",[1],"08:00"]})", "invalid length 3, expected struct Jornada with 4 elements", 30},
      {R"({"jornada":["UTC",[1],"08:00","17:00",5]})", "invalid length 5, expected fewer elements in array",
       40},
      {R"([0,300,null,true,[],true,{},"",false,null,1])",
       "invalid length 11, expected fewer elements in array", 44},
      {R"({"capturas":[true,1,true,0.5,0.5,6]})", "invalid length 6, expected fewer elements in array", 35},
      {R"({"version":3.0})", "invalid type: floating point `3.0`, expected i64", 14},
      {R"({"version":"3"})", "invalid type: string \"3\", expected i64", 14},
      {R"({"version":-0.0})", "invalid type: floating point `-0.0`, expected i64", 15},
      // The found text is shown as it is, between plain double quotes.
      {R"({"version":"\"x"})", "invalid type: string \"\"x\", expected i64", 16},
      {R"({"avisoVersion":false,"version":"a\tb"})", "invalid type: boolean `false`, expected a string", 21},
      {R"({"version":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64",
       30},
      {R"({"version":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected i64", 31},
      {R"({"inactividadUmbralSeg":-1})", "invalid value: integer `-1`, expected u64", 26},
      {R"({"inactividadUmbralSeg":1e3})", "invalid type: floating point `1000.0`, expected u64", 27},
      {R"({"capturas":{"intervaloMin":4294967296}})", "invalid value: integer `4294967296`, expected u32",
       38},
      {R"({"capturas":{"intervaloMin":-1}})", "invalid value: integer `-1`, expected u32", 30},
      {R"({"capturas":{"calidad":"alta"}})", "invalid type: string \"alta\", expected f32", 29},
      {R"({"capturas":{"calidad":null}})", "invalid type: null, expected f32", 27},
      {R"({"registrarTitulos":null})", "invalid type: null, expected a boolean", 24},
      {R"({"registrarTitulos":1})", "invalid type: integer `1`, expected a boolean", 21},
      {R"({"permitirPausa":"true"})", "invalid type: string \"true\", expected a boolean", 23},
      {R"({"avisoAceptado":1})", "invalid type: integer `1`, expected a boolean", 18},
      {R"({"avisoVersion":null})", "invalid type: null, expected a string", 20},
      {R"({"patronesTituloExcluidos":null})", "invalid type: null, expected a sequence", 31},
      {R"({"patronesTituloExcluidos":{}})", "invalid type: map, expected a sequence", 27},
      {R"({"patronesTituloExcluidos":["a",1]})", "invalid type: integer `1`, expected a string", 33},
      {R"({"jornada":{"zonaHoraria":"UTC","dias":[1,-1],"inicio":"08:00","fin":"17:00"}})",
       "invalid value: integer `-1`, expected u32", 44},
      {R"({"jornada":{"zonaHoraria":"UTC","dias":"1","inicio":"08:00","fin":"17:00"}})",
       "invalid type: string \"1\", expected a sequence", 42},
      {R"({"jornada":{"zonaHoraria":3,"dias":[],"inicio":"08:00","fin":"17:00"}})",
       "invalid type: integer `3`, expected a string", 27},
  };
  // The column is where the text reader stopped, mostly the last character of the offending value:
  // in {"version":3.0} the 0 is column 14. A missing field is reported at the closing brace of its
  // object, column 13 in {"jornada":{}}. An integer that fits u64 but not i64 gives "invalid
  // value", while one past u64 becomes a double and gives "invalid type"; 1e3 counts as a float.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto);
    auto v = Politica::desde_valor(json::parse(c.texto));
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error(), c.mensaje);
    auto t = Politica::desde_texto(c.texto);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error(), c.mensaje + " at line 1 column " + std::to_string(c.columna));
  }
}

TEST(PoliticaLectura, ElValorRecorreLasClavesEnOrdenDeBytesYElTextoEnSuOrden) {
  const std::string texto = R"({"version":"x","avisoVersion":5})";
  auto v = Politica::desde_valor(json::parse(texto));
  ASSERT_FALSE(v);
  // The parsed object is visited in byte order of its keys, so avisoVersion, which sorts before
  // version, fails first.
  EXPECT_EQ(v.error(), "invalid type: integer `5`, expected a string");
  auto t = Politica::desde_texto(texto);
  ASSERT_FALSE(t);
  // The text reader meets version first and fails at the closing quote of "x", column 14.
  EXPECT_EQ(t.error(), "invalid type: string \"x\", expected i64 at line 1 column 14");
}

TEST(PoliticaLectura, SoloElTextoVeLasClavesRepetidas) {
  const std::string texto = R"({"version":1,"version":2})";
  auto t = Politica::desde_texto(texto);
  ASSERT_FALSE(t);
  // Column 22 is the closing quote of the repeated key.
  EXPECT_EQ(t.error(), "duplicate field `version` at line 1 column 22");
  // A parsed object keeps the last occurrence.
  auto v = Politica::desde_valor(json::parse(texto));
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->version, 2);

  // Repeats are caught inside nested records too.
  auto otra = Politica::desde_texto(R"({"capturas":{"escala":1,"escala":1}})");
  ASSERT_FALSE(otra);
  EXPECT_EQ(otra.error(), "duplicate field `escala` at line 1 column 32");
}

TEST(PoliticaLectura, ElTextoNoAdmiteNadaFueraDelValor) {
  const std::pair<std::string, std::string> casos[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}{}", "trailing characters at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
  };
  // Only whitespace may surround the value; a second value counts as trailing characters and is
  // reported at its first brace.
  for (const auto& [texto, mensaje] : casos) {
    SCOPED_TRACE(texto);
    auto t = Politica::desde_texto(texto);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error(), mensaje);
  }
  // Tab, carriage return and newline count as whitespace.
  EXPECT_TRUE(Politica::desde_texto("\t{}\r\n"));
}

TEST(PoliticaLectura, LosLectoresDeLosMiembrosAnidados) {
  // Jornada::desde_valor yields an optional: null reads as nullopt, while an object needs all four
  // members.
  auto nula = Jornada::desde_valor(json(nullptr));
  ASSERT_TRUE(nula);
  EXPECT_EQ(*nula, std::nullopt);
  auto jornada =
      Jornada::desde_valor(json::parse(R"({"zonaHoraria":"UTC","dias":[1],"inicio":"a","fin":"b"})"));
  ASSERT_TRUE(jornada) << jornada.error();
  EXPECT_EQ(*jornada, (Jornada{"UTC", {1}, "a", "b"}));
  auto vacia = Jornada::desde_valor(json::object());
  ASSERT_FALSE(vacia);
  EXPECT_EQ(vacia.error(), "missing field `zonaHoraria`");

  // Members left out keep their defaults of 15, true, 0.6f and 0.5f.
  auto capturas = PoliticaCapturas::desde_valor(json::parse(R"({"habilitadas":true})"));
  ASSERT_TRUE(capturas) << capturas.error();
  EXPECT_EQ(*capturas, (PoliticaCapturas{true, 15, true, 0.6f, 0.5f}));
  // Unlike Jornada, PoliticaCapturas does not take null as absent.
  auto nulas = PoliticaCapturas::desde_valor(json(nullptr));
  ASSERT_FALSE(nulas);
  EXPECT_EQ(nulas.error(), "invalid type: null, expected struct PoliticaCapturas");
}

// --- Stored text -----------------------------------------------------------------------------

TEST(PoliticaATexto, LaPoliticaPorDefectoDa293Caracteres) {
  // por_defecto must equal a default-constructed Politica, and the length check pins its stored
  // text to 293 characters.
  const Politica p = Politica::por_defecto();
  EXPECT_EQ(p, Politica{});
  EXPECT_EQ(p.a_texto(), kTextoPorDefecto);
  EXPECT_EQ(p.a_texto().size(), 293u);
}

TEST(PoliticaATexto, EscribeTodoEnOrdenDeDeclaracionYSeRelee) {
  Politica p;
  p.version = -4;
  p.inactividadUmbralSeg = 18446744073709551615u;
  p.jornada = Jornada{"America/Lima", {1, 2, 5}, "08:00", "17:30"};
  p.registrarTitulos = false;
  p.patronesTituloExcluidos = {"(?i)banco", "a\"b\\c\n"};
  p.registrarDominios = false;
  p.capturas = PoliticaCapturas{true, 30, false, 0.1f, 1.0f};
  p.avisoVersion = "aviso-2024-\xc3\xb1";
  p.permitirPausa = true;
  p.avisoAceptado = false;
  // Every member differs from the default. The patterns need escaping, and avisoVersion holds
  // two-byte UTF-8, which is written as it is. The text must read back equal.
  const std::string texto = p.a_texto();
  EXPECT_EQ(
      texto,
      R"({"version":-4,"inactividadUmbralSeg":18446744073709551615,"jornada":{"zonaHoraria":"America/Lima",)"
      R"("dias":[1,2,5],"inicio":"08:00","fin":"17:30"},"registrarTitulos":false,)"
      R"("patronesTituloExcluidos":["(?i)banco","a\"b\\c\n"],"registrarDominios":false,)"
      R"("capturas":{"habilitadas":true,"intervaloMin":30,"soloEnJornada":false,"calidad":0.1,"escala":1.0},)"
      "\"avisoVersion\":\"aviso-2024-\xc3\xb1\",\"permitirPausa\":true,\"avisoAceptado\":false}");
  auto r = Politica::desde_texto(texto);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, p);
}

TEST(PoliticaATexto, LosFloatsUsanLaFormaMasCorta) {
  const std::pair<float, std::string> casos[] = {
      {1e-7f, "1e-7"},
      {1.5e20f, "1.5e+20"},
      {0.000001f, "0.000001"},
      {1.0f, "1.0"},
  };
  for (const auto& [valor, texto] : casos) {
    SCOPED_TRACE(texto);
    Politica p;
    p.capturas.escala = valor;
    // escala is the last member of capturas, so } follows its text; the search includes it to
    // match the whole number.
    EXPECT_NE(p.a_texto().find("\"escala\":" + texto + "}"), std::string::npos) << p.a_texto();
    auto r = Politica::desde_texto(p.a_texto());
    ASSERT_TRUE(r) << r.error();
    // Each shortest form reads back to the same float.
    EXPECT_EQ(r->capturas.escala, valor);
  }
}

TEST(PoliticaATexto, UnaCalidadInfinitaSeGuardaNullYYaNoSeRelee) {
  // From a parsed value, 1e39 is a valid double and becomes infinity when converted to float.
  auto p = Politica::desde_valor(json::parse(R"({"capturas":{"calidad":1e39}})"));
  ASSERT_TRUE(p) << p.error();
  const std::string texto = p->a_texto();
  // An infinity is written as null, and the text reader refuses null for an f32, so this policy
  // does not survive a write and a read; the first 33 characters leave out the position.
  EXPECT_NE(texto.find(R"("calidad":null)"), std::string::npos) << texto;
  auto r = Politica::desde_texto(texto);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().substr(0, 33), "invalid type: null, expected f32 ");
}

// --- Equality --------------------------------------------------------------------------------

TEST(PoliticaIgualdad, CompruebaCadaMiembroPeroNoElOrdenDeLasClaves) {
  // Reads a text that must be valid.
  const auto leer = [](std::string_view texto) { return Politica::desde_texto(texto).value(); };
  EXPECT_EQ(leer(R"({"version":2,"registrarTitulos":false})"),
            leer(R"({"registrarTitulos":false,"version":2})"));
  // 0.6 and the longer decimal both round to the same float, so the policies are equal.
  EXPECT_EQ(leer(R"({"capturas":{"calidad":0.6}})"),
            leer(R"({"capturas":{"calidad":0.60000002384185791015625}})"));
  // That float is also the default calidad.
  EXPECT_EQ(leer(R"({"capturas":{"calidad":0.6}})"), Politica{});

  const std::pair<std::string, std::string> distintas[] = {
      {R"({"patronesTituloExcluidos":["a","b"]})", R"({"patronesTituloExcluidos":["b","a"]})"},
      {R"({"jornada":["UTC",[1,2],"08:00","17:00"]})", R"({"jornada":["UTC",[2,1],"08:00","17:00"]})"},
      {R"({"jornada":["UTC",[1],"08:00","17:00"]})", R"({"jornada":["utc",[1],"08:00","17:00"]})"},
      {R"({"jornada":["UTC",[1],"08:00","17:00"]})", R"({"jornada":null})"},
      {R"({"avisoAceptado":null})", R"({"avisoAceptado":false})"},
      {R"({"avisoAceptado":true})", R"({"avisoAceptado":false})"},
      {R"({"avisoVersion":"a"})", R"({"avisoVersion":"A"})"},
      {R"({"capturas":{"escala":0.5}})", R"({"capturas":{"escala":0.5000001}})"},
      {R"({"version":1})", R"({"version":2})"},
  };
  // The order of sequences, the case of strings, null against false, and 0.5000001, which reads as
  // a float other than 0.5, each make the policies differ.
  for (const auto& [a, b] : distintas) {
    SCOPED_TRACE(a + " / " + b);
    EXPECT_NE(leer(a), leer(b));
  }
}

}  // namespace
}  // namespace agente
