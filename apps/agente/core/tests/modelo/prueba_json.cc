/*
 * Tests the JSON layer: the streaming text reader LectorTexto, the reader over parsed nlohmann
 * values LectorValor, the table-driven record reader and the writers. Both readers sit behind the
 * common LectorJson interface and are driven by the same read functions, so most cases check that
 * they agree. Errors from the text reader also carry the line and column where reading stopped.
 * The helpers at the top run a reader over one whole value and reduce the outcome to a string, so
 * expected messages compare directly. Writer cases check escaping, byte order of keys, compact
 * layout and float forms that read back exactly.
 */
#include "modelo/json.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace agente {
namespace {

using nlohmann::json;

// Skips one value of any shape: the syntax alone is checked.
Esperado<Nada, ErrorJson> cualquiera(LectorJson& l) { return l.saltar(); }

// The "found" text of the next value.
Esperado<std::string, ErrorJson> describir(LectorJson& l) {
  // A failure of siguiente, such as a number that cannot be converted, is passed on as the result
  // in place of a description.
  auto f = l.siguiente();
  if (!f) return inesperado(std::move(f).error());
  return f->describir();
}

// Returns the fixed marker "(se leyo)" on success and the error otherwise; leer_de_texto already
// gives its error as a string that carries the position.
std::string error_de_texto(std::string_view texto) {
  auto r = leer_de_texto(texto, cualquiera);
  return r ? std::string("(se leyo)") : r.error();
}

// The same, with every number converted on the way, as a read converts it.
std::string error_convirtiendo(std::string_view texto) {
  // Unlike error_de_texto, saltar_convirtiendo converts each number it passes, so an out-of-range
  // number fails here; its error is an ErrorJson, whose text() gives the message.
  LectorTexto l(texto);
  auto r = l.saltar_convirtiendo();
  // terminar runs only after a successful skip and rejects anything but whitespace after the
  // value, which is what makes "[1] x" fail with trailing characters.
  if (r) r = l.terminar();
  return r ? std::string("(se leyo)") : r.error().texto();
}

// One input and the exact message expected for it, position included.
struct CasoError {
  std::string texto;
  std::string mensaje;
};

TEST(LectorTexto, InformaErroresDeSintaxisConLineaYColumnaDondeSeDetuvo) {
  const CasoError casos[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"[1] x", "trailing characters at line 1 column 5"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.a", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"\n\n  x", "expected value at line 3 column 3"},
      {"[1,\n2 3]", "expected `,` or `]` at line 2 column 3"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto);
    EXPECT_EQ(error_de_texto(c.texto), c.mensaje);
    EXPECT_EQ(error_convirtiendo(c.texto), c.mensaje);
  }
}

// A number beyond the 64-bit float range fails where it is read; a skipped one only has its
// syntax checked, whatever its value.
TEST(LectorTexto, UnNumeroFueraDeRangoFallaAlLeerloNoAlSaltarlo) {
  const CasoError casos[] = {
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"[0, {\"a\": [123456789e999]}]", "number out of range at line 1 column 24"},
  };
  // The column is the last character of the number: in the nested case the digits 123456789 take
  // columns 12 to 20 and "e999" ends at column 24, so the range check runs only once the whole
  // number has been read.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto);
    EXPECT_EQ(error_convirtiendo(c.texto), c.mensaje);
    EXPECT_EQ(error_de_texto(c.texto), "(se leyo)");
  }
  // describir goes through siguiente, which converts the number, so a lone value fails at the same
  // position as the converting skip.
  LectorTexto l("1e400");
  auto r = describir(l);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto(), "number out of range at line 1 column 5");
}

TEST(LectorTexto, RechazaCadenasMalFormadasYTextoQueNoEsUtf8) {
  const CasoError casos[] = {
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\", "EOF while parsing a string at line 1 column 2"},
      {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
      {"\"\\uZZZZ\"", "invalid escape at line 1 column 7"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"\"a\xc3\"", "invalid unicode code point at line 1 column 4"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},
      {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 4"},
      // Bytes that are not UTF-8 outside a string are simply not JSON.
      {"\xff", "expected value at line 1 column 1"},
      // Keys and skipped values are checked as well.
      {"{\"\xff\":1}", "invalid unicode code point at line 1 column 4"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto);
    EXPECT_EQ(error_de_texto(c.texto), c.mensaje);
  }
}

TEST(LectorTexto, DecodificaEscapesYParesSustitutos) {
  struct Caso {
    std::string texto;
    std::string valor;
  } casos[] = {
      {R"("a\"b\\c\/d")", "a\"b\\c/d"},
      {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
      {R"("\u00e1\u20AC")", "\xc3\xa1\xe2\x82\xac"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {"\"\xc3\xb1"
       "and\xc3\xba\"",
       "\xc3\xb1"
       "and\xc3\xba"},
      {R"("\u0000")", std::string(1, '\0')},
  };
  // The split literals in the table keep a hex escape such as \xb1 from absorbing the letters
  // after it, since a and d are hex digits.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto);
    auto r = leer_de_texto(c.texto, leer_texto);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, c.valor);
  }
}

TEST(LectorTexto, DescribeLoEncontradoComoElLectorLoMuestra) {
  const std::pair<std::string, std::string> casos[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"5", "integer `5`"},
      {"-5", "integer `-5`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"-9223372036854775808", "integer `-9223372036854775808`"},
      {"18446744073709551616", "floating point `1.8446744073709552e19`"},
      {"-9223372036854775809", "floating point `-9.223372036854776e18`"},
      {"-0", "integer `0`"},
      {"-0.0", "floating point `-0.0`"},
      {"-0e0", "floating point `-0.0`"},
      {"3.0", "floating point `3.0`"},
      {"0.1", "floating point `0.1`"},
      {"1e39", "floating point `1e39`"},
      {"1.5E-7", "floating point `1.5e-7`"},
      {"0.0001", "floating point `0.0001`"},
      {"1e-400", "floating point `0.0`"},
      {"1234567890123456.5", "floating point `1234567890123456.5`"},
      {"12345678901234567.5", "floating point `1.2345678901234568e16`"},
      // The text as it is between the quotes: nothing escaped, not even a quote or a NUL.
      {R"("a\"b\n")", "string \"a\"b\n\""},
      {R"("\u0000\\")", std::string("string \"") + '\0' + "\\\""},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  // Integers that fit in u64 or i64 stay integers; one past either limit is read as a double and
  // shown in shortest form, as 18446744073709551616 becomes 1.8446744073709552e19. "-0" is the
  // integer 0, while "-0.0" and "-0e0" keep the sign. 1e-400 underflows to 0.0 without an error,
  // unlike an overflow. Floats show a fraction or an exponent, as in 3.0.
  for (const auto& [texto, descripcion] : casos) {
    SCOPED_TRACE(texto);
    LectorTexto l(texto);
    auto r = describir(l);
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_EQ(*r, descripcion);
  }
}

// 127 levels of arrays or objects read; the 128th fails where it opens, without recursion.
TEST(LectorTexto, LimitaElAnidamientoA127Niveles) {
  // n arrays nested one inside another, all closed.
  const auto arreglos = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  // n objects nested through the key "a"; each opening takes the five characters {"a": and the
  // innermost value is 1.
  const auto objetos = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "{\"a\":";
    s += "1";
    return s + std::string(n, '}');
  };
  // The limit is checked where a container opens: the 128th [ is column 128, and the 128th object
  // opens at 127 × 5 + 1 = 636. A run of a million unclosed brackets fails at that same column
  // 128, so reading stops there.
  EXPECT_EQ(error_de_texto(arreglos(127)), "(se leyo)");
  EXPECT_EQ(error_de_texto(arreglos(128)), "recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(error_de_texto(objetos(127)), "(se leyo)");
  EXPECT_EQ(error_de_texto(objetos(128)), "recursion limit exceeded at line 1 column 636");
  EXPECT_EQ(error_de_texto(std::string(1'000'000, '[')), "recursion limit exceeded at line 1 column 128");
}

// A parsed value is held to the same depth: 127 levels read, the 128th is refused where it
// opens, so that a walk over it through the reader never recurses deeper.
TEST(LectorValor, LimitaElAnidamientoA127Niveles) {
  // Walks a parsed tree down its first elements. It enters each container and takes its first
  // element, and returns "(se leyo)" at a non-container or an empty container. If a step fails it
  // returns that message, which carries no position because a value has none.
  const auto bajar = [](int niveles) -> std::string {
    const nlohmann::json valor = nlohmann::json::parse(std::string(niveles, '[') + std::string(niveles, ']'));
    LectorValor l(valor);
    for (;;) {
      auto f = l.siguiente();
      if (!f) return f.error().texto();
      if (!f->es_contenedor()) return "(se leyo)";
      // The depth limit applies at entrar: with 128 levels, the 128th entry fails.
      if (auto e = l.entrar(); !e) return e.error().texto();
      auto hay = l.elemento();
      if (!hay) return hay.error().texto();
      if (!*hay) return "(se leyo)";
    }
  };
  EXPECT_EQ(bajar(127), "(se leyo)");
  EXPECT_EQ(bajar(128), "recursion limit exceeded");
  EXPECT_EQ(bajar(10'000), "recursion limit exceeded");
}

// A small record with one field of each kind of presence.
struct Muestra {
  std::string a;
  std::optional<std::string> b;
  // A record that lacks c keeps this 7, which shows the por_defecto presence; b, being opcional,
  // ends as nullopt when absent or null.
  std::uint64_t c = 7;
  bool operator==(const Muestra&) const = default;
};

// Table order is the element order of the array form, so ["x","y",3] fills a, b and c in turn.
// Each entry reads its value and stores it in the record through guardar.
constexpr CampoJson<Muestra> kCamposMuestra[] = {
    {"a", Presencia::requerida, [](LectorJson& l, Muestra& r) { return guardar(leer_texto(l), r.a); }},
    {"b", Presencia::opcional,
     [](LectorJson& l, Muestra& r) { return guardar(leer_opcional(l, leer_texto), r.b); }},
    {"c", Presencia::por_defecto, [](LectorJson& l, Muestra& r) { return guardar(leer_u64(l), r.c); }},
};
// This name is quoted in errors, as in "expected struct Muestra with 3 elements".
constexpr RegistroJson<Muestra> kMuestra{"struct Muestra", kCamposMuestra};

Esperado<Muestra, ErrorJson> leer_muestra(LectorJson& l) { return leer_registro(l, kMuestra); }

struct CasoRegistro {
  std::string texto;
  std::string error;  // empty: reads as `valor`
  Muestra valor;
};

TEST(Registro, AceptaObjetoYArregloConLasReglasDePresencia) {
  const CasoRegistro casos[] = {
      {R"({"a":"x"})", "", {"x", std::nullopt, 7}},
      {R"({"c":1,"b":null,"a":"x"})", "", {"x", std::nullopt, 1}},
      {R"({"a":"x","b":"y","A":1,"otra":[{}]})", "", {"x", "y", 7}},
      {R"(["x",null])", "", {"x", std::nullopt, 7}},
      {R"(["x","y",3])", "", {"x", "y", 3}},
      {R"({})", "missing field `a` at line 1 column 2", {}},
      {R"({"b":"y"} )", "missing field `a` at line 1 column 9", {}},
      {R"(["x"])", "invalid length 1, expected struct Muestra with 3 elements at line 1 column 5", {}},
      {R"([])", "invalid length 0, expected struct Muestra with 3 elements at line 1 column 2", {}},
      {R"(["x",null,1,2])", "invalid length 4, expected fewer elements in array at line 1 column 14", {}},
      {R"({"a":"x","a":"y"})", "duplicate field `a` at line 1 column 12", {}},
      {R"({"a":"x","a" :"y"})", "duplicate field `a` at line 1 column 13", {}},
      {R"({"a":"x","z":1,"z":2})", "duplicate field `z` at line 1 column 18", {}},
      {R"({"a":5})", "invalid type: integer `5`, expected a string at line 1 column 6", {}},
      {R"({"a":["x"]})", "invalid type: sequence, expected a string at line 1 column 5", {}},
      {R"({"a":"x","c":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 15", {}},
      {R"("x")", "invalid type: string \"x\", expected struct Muestra at line 1 column 3", {}},
  };
  // In object form, unknown keys are skipped, "A" included since keys compare exactly, and a
  // missing required field is reported at the closing brace, column 2 for "{}". In array form the
  // trailing por_defecto c may be left out but the opcional b may not, so ["x",null] reads and
  // ["x"] fails. An extra element fails at the closing bracket, and a repeated key fails whether
  // or not it is known.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto);
    auto r = leer_de_texto(c.texto, leer_muestra);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, c.valor);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST(Registro, DetectaClavesRepetidasAunEntreMuchasClavesDesconocidas) {
  std::string texto = R"({"a":"x")";
  // 5000 distinct unknown keys, k0 to k4999, after a; all of them are accepted.
  for (int i = 0; i < 5000; ++i) texto += ",\"k" + std::to_string(i) + "\":0";
  EXPECT_TRUE(leer_de_texto(texto + "}", leer_muestra));
  const std::string repetida = texto + R"(,"k4321":1})";
  auto r = leer_de_texto(repetida, leer_muestra);
  ASSERT_FALSE(r);
  // The column lands on the closing quote of the repeated key, which is followed only by :1},
  // hence size − 3.
  EXPECT_EQ(r.error(), "duplicate field `k4321` at line 1 column " + std::to_string(repetida.size() - 3));
}

TEST(Registro, LosMiembrosApartadosYLosValoresNoLlevanPosicion) {
  {
    // In contenido mode the message has no position and words the extra element differently.
    LectorTexto l(R"(["x",null,1,2])", ModoLector::contenido);
    auto r = leer_muestra(l);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texto(), "invalid length 4, expected 3 elements in sequence");
  }
  {
    // Values have no position, so the same errors come without "at line".
    auto r = leer_de_valor(json::array({"x", nullptr, 1, 2}), leer_muestra);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "invalid length 4, expected fewer elements in array");
  }
  {
    auto r = leer_de_valor(json::object({{"b", "y"}}), leer_muestra);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "missing field `a`");
  }
}

TEST(LectorValor, RecorreLosMiembrosEnOrdenDeBytesDeSusClaves) {
  // "a" and "c" are both wrong: a parsed object is examined in byte order of its keys.
  const json valor = json::parse(R"({"c":"no","a":5})");
  // nlohmann::json keeps object members in a std::map, so a is visited before c and its integer 5
  // fails first.
  auto r = leer_de_valor(valor, leer_muestra);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "invalid type: integer `5`, expected a string");
  // Text keeps the order of the text.
  auto t = leer_de_texto(R"({"c":"no","a":5})", leer_muestra);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error(), "invalid type: string \"no\", expected u64 at line 1 column 9");
}

TEST(LectorValor, ClasificaLosNumerosComoElTexto) {
  const std::pair<json, std::string> casos[] = {
      {json(5), "integer `5`"},
      {json(-5), "integer `-5`"},
      {json(std::numeric_limits<std::uint64_t>::max()), "integer `18446744073709551615`"},
      {json(2.5), "floating point `2.5`"},
      {json(nullptr), "null"},
      {json("x"), "string \"x\""},
      {json::array(), "sequence"},
      {json::object(), "map"},
  };
  // A parsed value gives the same descriptions as text, the u64 maximum included.
  for (const auto& [valor, descripcion] : casos) {
    SCOPED_TRACE(descripcion);
    LectorValor l(valor);
    auto r = describir(l);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, descripcion);
  }
}

TEST(EscritorJson, EscapaSoloComillasBarrasYControles) {
  const std::pair<std::string, std::string> casos[] = {
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"/ \x7f \xc3\xa1 \xe2\x82\xac \xf0\x9f\x98\x80", "\"/ \x7f \xc3\xa1 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      // Not UTF-8: each stray byte becomes U+FFFD, so the text always reads back.
      {"a\xff"
       "b\xc3",
       "\"a\xef\xbf\xbd"
       "b\xef\xbf\xbd\""},
  };
  for (const auto& [texto, esperado] : casos) {
    SCOPED_TRACE(esperado);
    std::string s;
    // Only the quote, the backslash and bytes below 0x20 are escaped; /, DEL and valid multi-byte
    // UTF-8 pass through. The split literals keep \xff and \xc3 from absorbing the b that follows.
    escribir_cadena_json(s, texto);
    EXPECT_EQ(s, esperado);
  }
}

TEST(EscritorJson, EscapaIgualQueLosArbolesDeValores) {
  std::string todos;
  // Every byte from 0x01 to 0x7F, then two-, three- and four-byte UTF-8 sequences.
  for (int c = 1; c < 0x80; ++c) todos.push_back(static_cast<char>(c));
  todos += "\xc3\xb1\xe2\x82\xac\xf0\x9f\x98\x80";
  std::string directo;
  escribir_cadena_json(directo, todos);
  // The direct writer must produce the same text as serializing a nlohmann value that holds the
  // string.
  EXPECT_EQ(directo, texto_de_valor(json(todos)));
}

TEST(EscritorJson, LosArbolesSalenCompactosConClavesEnOrdenDeBytes) {
  json v = json::object();
  v["b"] = 1;
  v["a"] = json::array({true, nullptr});
  v["B"] = "x";
  v["\xc3\xa1"] = json::object({{"z", 1}, {"y", 2}});
  // Keys come out in byte order, so "B" (0x42) precedes "a" and "b", and the key starting with
  // 0xC3 comes last. Nested objects are sorted too, and no spaces are added. A stray byte in a
  // value becomes U+FFFD here as well.
  EXPECT_EQ(texto_de_valor(v), "{\"B\":\"x\",\"a\":[true,null],\"b\":1,\"\xc3\xa1\":{\"y\":2,\"z\":1}}");
  EXPECT_EQ(texto_de_valor(json("a\xff")), "\"a\xef\xbf\xbd\"");
}

TEST(EscritorJson, EscribeEnElOrdenDeLasLlamadas) {
  std::string s;
  EscritorJson w(s);
  // Each call returns the writer so the chain goes on; the commas between members and elements
  // come from the writer, since no call asks for them.
  w.abrir_objeto().clave("z").entero(-3).clave("a").abrir_arreglo().natural(18446744073709551615u).nulo();
  w.booleano(false).cerrar_arreglo().clave("o").abrir_objeto().cerrar_objeto().clave("f").real32(0.25f);
  w.clave("t").cadena_opcional(std::nullopt).clave("b").booleano_opcional(true).cerrar_objeto();
  EXPECT_EQ(s, R"({"z":-3,"a":[18446744073709551615,null,false],"o":{},"f":0.25,"t":null,"b":true})");
}

TEST(EscritorJson, EscribeFloatsEnLaFormaMasCortaQueSeReleeIgual) {
  const std::pair<float, std::string> casos[] = {
      {0.6f, "0.6"},
      {0.5f, "0.5"},
      {1.0f, "1.0"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {-1.5f, "-1.5"},
      {100.0f, "100.0"},
      {0.1f, "0.1"},
      {1e-6f, "0.000001"},
      {1.5e-6f, "0.0000015"},
      {1e-7f, "1e-7"},
      {1.25e-7f, "1.25e-7"},
      {123456789.0f, "123456790.0"},
      {9999999e6f, "9999999000000.0"},
      {1e13f, "1e+13"},
      {1.5e20f, "1.5e+20"},
      {3.4028235e38f, "3.4028235e+38"},
      {1e-45f, "1e-45"},
      {std::numeric_limits<float>::infinity(), "null"},
      {-std::numeric_limits<float>::infinity(), "null"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
  };
  // Plain decimal form is kept from 1e-6 up to 9999999e6, with ".0" added to whole numbers; beyond
  // that the exponent form is used, with + before a positive exponent. 123456789.0f prints as
  // 123456790.0 because that is the shortest text that reads back to the same float. Infinities
  // and NaN are written as null.
  for (const auto& [valor, esperado] : casos) {
    SCOPED_TRACE(esperado);
    std::string s;
    escribir_f32_json(s, valor);
    EXPECT_EQ(s, esperado);
    // Finite values must read back through from_chars to the same float; null cannot be read that
    // way, so non-finite cases are left out.
    if (std::isfinite(valor)) {
      float releido = 0;
      std::from_chars(s.data(), s.data() + s.size(), releido);
      EXPECT_EQ(releido, valor);
    }
  }
}

TEST(LeerF32, RedondeaAlFloatMasCercanoYDesbordaAInfinito) {
  const std::pair<std::string, float> casos[] = {
      {"0.6", 0.6f},
      {"1", 1.0f},
      {"-2", -2.0f},
      {"16777217", 16777216.0f},
      {"3.4028235e38", 3.4028235e38f},
      {"3.40282356e38", 3.4028235e38f},  // above the largest float, still rounds down to it
      {"1e39", std::numeric_limits<float>::infinity()},
      {"-1e39", -std::numeric_limits<float>::infinity()},
      {"1e-50", 0.0f},
  };
  for (const auto& [texto, esperado] : casos) {
    SCOPED_TRACE(texto);
    // 16777217 lies past 2^24, where floats step by 2, so it rounds to 16777216. A text just above
    // the largest float still rounds to it, 1e39 overflows to infinity and not to an error, and
    // 1e-50 underflows to zero.
    auto r = leer_de_texto(texto, leer_f32);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, esperado);
  }
}

}  // namespace
}  // namespace agente
