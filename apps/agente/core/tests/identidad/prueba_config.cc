#include "agente/config.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include <nlohmann/json.hpp>

namespace agente {
namespace {

using nlohmann::json;

// The five required keys, in declaration order.
const std::string kRequeridas =
    R"("urlApi":"u","dirDatos":"d","nombreEquipo":"n","versionAgente":"v","versionSo":"s")";

Config requeridas() {
  Config c;
  c.urlApi = "u";
  c.dirDatos = "d";
  c.nombreEquipo = "n";
  c.versionAgente = "v";
  c.versionSo = "s";
  return c;
}

TEST(Config, LosValoresPorDefecto) {
  const Config c;
  EXPECT_EQ(c.plataforma, "macos");
  EXPECT_TRUE(c.dominiosSoportados);
  EXPECT_EQ(c.intervaloLatidoSeg, 60u);
  EXPECT_EQ(c.tickMs, 500u);
  EXPECT_EQ(c.esperaBaseMs, 2000u);
  EXPECT_EQ(c.esperaMaxMs, 300000u);
}

struct CasoLectura {
  std::string texto;
  std::function<void(Config&)> ajuste;  // what differs from requeridas()
};

// Both readers: the text, and the value parsed from that same text.
TEST(Config, AmbosLectoresLeenLoMismo) {
  const CasoLectura casos[] = {
      {"{" + kRequeridas + "}", [](Config&) {}},
      {" {\n" + kRequeridas + R"(,"otra":[1,{"a":null}],"TickMs":1})", [](Config&) {}},
      {"{" + kRequeridas + R"(,"plataforma":"windows","dominiosSoportados":false})",
       [](Config& c) {
         c.plataforma = "windows";
         c.dominiosSoportados = false;
       }},
      {"{" + kRequeridas +
           R"(,"intervaloLatidoSeg":0,"tickMs":18446744073709551615,"esperaBaseMs":1,"esperaMaxMs":2})",
       [](Config& c) {
         c.intervaloLatidoSeg = 0;
         c.tickMs = std::numeric_limits<std::uint64_t>::max();
         c.esperaBaseMs = 1;
         c.esperaMaxMs = 2;
       }},
      {R"({"versionSo":"10.0.22631","versionAgente":"0.1.0","nombreEquipo":"PC-01",)"
       R"("dirDatos":"C:\\Users\\ana\\AppData\\Local\\Zelvo Productividad",)"
       R"("urlApi":"  https://api.example.com/api/v1/ "})",
       [](Config& c) {
         c.urlApi = "  https://api.example.com/api/v1/ ";
         c.dirDatos = R"(C:\Users\ana\AppData\Local\Zelvo Productividad)";
         c.nombreEquipo = "PC-01";
         c.versionAgente = "0.1.0";
         c.versionSo = "10.0.22631";
       }},
      // -0 is the integer 0.
      {"{" + kRequeridas + R"(,"tickMs":-0,"esperaMaxMs":-0})",
       [](Config& c) {
         c.tickMs = 0;
         c.esperaMaxMs = 0;
       }},
      // Arrays: the values in declaration order, from five to eleven of them.
      {R"(["u","d","n","v","s"])", [](Config&) {}},
      {R"(["u","d","n","v","s","linux",false])",
       [](Config& c) {
         c.plataforma = "linux";
         c.dominiosSoportados = false;
       }},
      {R"(["u","d","n","v","s","windows",false,1,2,3,4])",
       [](Config& c) {
         c.plataforma = "windows";
         c.dominiosSoportados = false;
         c.intervaloLatidoSeg = 1;
         c.tickMs = 2;
         c.esperaBaseMs = 3;
         c.esperaMaxMs = 4;
       }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto);
    Config esperada = requeridas();
    c.ajuste(esperada);
    auto t = Config::desde_texto(c.texto);
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(*t, esperada);
    auto v = Config::desde_valor(json::parse(c.texto));
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(*v, esperada);
  }
}

struct CasoError {
  std::string texto;
  std::string mensaje;  // of the value reader
  std::string donde;    // the text reader stops right after the last occurrence of this (line 1)
};

TEST(Config, LosErroresNombranLaClaveOElTipo) {
  const CasoError casos[] = {
      // A null never selects the default.
      {"{" + kRequeridas + R"(,"intervaloLatidoSeg":null})", "invalid type: null, expected u64", "null"},
      {"{" + kRequeridas + R"(,"plataforma":null})", "invalid type: null, expected a string", "null"},
      {"{" + kRequeridas + R"(,"dominiosSoportados":null})", "invalid type: null, expected a boolean",
       "null"},
      {"{" + kRequeridas + R"(,"dominiosSoportados":"true"})",
       "invalid type: string \"true\", expected a boolean", "\"true\""},
      {"{" + kRequeridas + R"(,"tickMs":-1})", "invalid value: integer `-1`, expected u64", "-1"},
      {"{" + kRequeridas + R"(,"tickMs":1.5})", "invalid type: floating point `1.5`, expected u64", "1.5"},
      {"{" + kRequeridas + R"(,"tickMs":500.0})", "invalid type: floating point `500.0`, expected u64",
       "500.0"},
      {"{" + kRequeridas + R"(,"esperaMaxMs":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64", "18446744073709551616"},
      {"{" + kRequeridas + R"(,"esperaBaseMs":"2000"})", "invalid type: string \"2000\", expected u64",
       "\"2000\""},
      {R"({"urlApi":5})", "invalid type: integer `5`, expected a string", "5"},
      {R"({"urlApi":null,"dirDatos":"d"})", "invalid type: null, expected a string", "null"},
      {R"({"dirDatos":"d","nombreEquipo":"n","versionAgente":"v","versionSo":"s"})", "missing field `urlApi`",
       "}"},
      {R"({"urlApi":"u","dirDatos":"d","nombreEquipo":"n","versionAgente":"v"})", "missing field `versionSo`",
       "}"},
      {"{}", "missing field `urlApi`", "}"},
      {R"(["u","d","n","v"])", "invalid length 4, expected struct Config with 11 elements", "]"},
      {"[]", "invalid length 0, expected struct Config with 11 elements", "]"},
      {R"(["u","d","n","v","s",null])", "invalid type: null, expected a string", "null"},
      {R"(["u","d","n","v","s","w",true,1,2,3,4,5])", "invalid length 12, expected fewer elements in array",
       "]"},
      {"null", "invalid type: null, expected struct Config", "null"},
      {"true", "invalid type: boolean `true`, expected struct Config", "true"},
      {R"("https://x")", "invalid type: string \"https://x\", expected struct Config", "\"https://x\""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto);
    auto v = Config::desde_valor(json::parse(c.texto));
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error(), c.mensaje);
    auto t = Config::desde_texto(c.texto);
    ASSERT_FALSE(t);
    const auto columna = c.texto.rfind(c.donde) + c.donde.size();
    EXPECT_EQ(t.error(), c.mensaje + " at line 1 column " + std::to_string(columna));
  }
}

TEST(Config, SoloElTextoVeLasClavesRepetidas) {
  const std::string texto = "{" + kRequeridas + R"(,"tickMs":1,"tickMs":2})";
  auto t = Config::desde_texto(texto);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error(), "duplicate field `tickMs` at line 1 column " + std::to_string(texto.size() - 3));
  // A parsed object keeps the last occurrence.
  auto v = Config::desde_valor(json::parse(texto));
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->tickMs, 2u);

  // A repeated required key too, even with the same value.
  auto r = Config::desde_texto(R"({"urlApi":"u","urlApi":"u"})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "duplicate field `urlApi` at line 1 column 22");
}

TEST(Config, ElTextoSeUbicaPorLineaYNoAdmiteNadaDespues) {
  const std::pair<std::string, std::string> casos[] = {
      {"{\n" + kRequeridas + ",\n  \"tickMs\": null\n}",
       "invalid type: null, expected u64 at line 3 column 16"},
      {"{" + kRequeridas + "}\n x", "trailing characters at line 2 column 2"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{" + kRequeridas, "EOF while parsing an object at line 1 column 83"},
  };
  for (const auto& [texto, mensaje] : casos) {
    SCOPED_TRACE(texto);
    auto t = Config::desde_texto(texto);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error(), mensaje);
  }
}

}  // namespace
}  // namespace agente
