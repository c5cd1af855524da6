/*
 * Tests the JSON readers and writers of Trabajador and Municipalidad, the text form of Perfil, and
 * restaurar_perfil. The readers take either an object, matched by exact key and ignoring unknown
 * keys, or an array holding the fields in order. They return a result that is tested for success,
 * dereferenced for the value, and asked for error() to get the exact message. The writers emit
 * every key in byte order, and restaurar_perfil reads each part of a stored profile separately, so
 * a broken part empties only itself.
 */
#include "modelo/identidad.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace agente {
namespace {

using nlohmann::json;

// --- Readers ---------------------------------------------------------------------------------

struct CasoTrabajador {
  // Each text goes through json::parse before the reader sees it, so every case must be valid
  // JSON.
  std::string texto;
  Trabajador esperado;
};

// Key order does not matter, and unknown keys are skipped even when nested. email may be left out
// of both the object and the array form.
TEST(Trabajador, LeeObjetoYArreglo) {
  const CasoTrabajador casos[] = {
      {R"({"nombres":"Ana","apellidos":"Pérez","email":"ana@muni.cl"})", {"Ana", "Pérez", "ana@muni.cl"}},
      {R"({"email":"a@b","apellidos":"P","nombres":"A","extra":{"x":[1]}})", {"A", "P", "a@b"}},
      // Without email the worker still reads, with the empty text.
      {R"({"nombres":"Ana","apellidos":"Pérez"})", {"Ana", "Pérez", ""}},
      {R"({"nombres":"","apellidos":"","email":""})", {"", "", ""}},
      // Keys are matched exactly: "Email" is an unknown key.
      {R"({"nombres":"A","apellidos":"P","Email":"x@y"})", {"A", "P", ""}},
      {R"(["Ana","Pérez","ana@muni.cl"])", {"Ana", "Pérez", "ana@muni.cl"}},
      {R"(["Ana","Pérez"])", {"Ana", "Pérez", ""}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto);
    auto t = Trabajador::desde_valor(json::parse(c.texto));
    // ASSERT ends the case before *t is dereferenced on failure, and prints the reader's message.
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(*t, c.esperado);
  }
}

struct CasoError {
  std::string texto;
  std::string mensaje;
};

// Messages are compared exactly. A present null email fails, while an absent one is accepted. An
// array of 1 reports "with 3 elements", yet an array of 2 is accepted, as the previous test shows.
TEST(Trabajador, RechazaLoQueNoEsUnTrabajador) {
  const CasoError casos[] = {
      {R"({"nombres":"A","apellidos":"P","email":null})", "invalid type: null, expected a string"},
      {R"({"apellidos":"P","email":"a@b"})", "missing field `nombres`"},
      {R"({"nombres":"A"})", "missing field `apellidos`"},
      {R"({"nombres":null,"apellidos":"P"})", "invalid type: null, expected a string"},
      {R"({"nombres":"A","apellidos":7})", "invalid type: integer `7`, expected a string"},
      {R"({"nombres":"A","apellidos":"P","email":["a@b"]})", "invalid type: sequence, expected a string"},
      {R"(["A"])", "invalid length 1, expected struct Trabajador with 3 elements"},
      {R"(["A","P","a@b","x"])", "invalid length 4, expected fewer elements in array"},
      {"null", "invalid type: null, expected struct Trabajador"},
      {R"("Ana")", "invalid type: string \"Ana\", expected struct Trabajador"},
      {"true", "invalid type: boolean `true`, expected struct Trabajador"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto);
    auto t = Trabajador::desde_valor(json::parse(c.texto));
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error(), c.mensaje);
  }
}

// Municipalidad follows the Trabajador rules with two fields: slug comes first in the array form,
// and the unknown "id" key is ignored.
TEST(Municipalidad, LeeYRechaza) {
  const std::pair<std::string, Municipalidad> validos[] = {
      {R"({"slug":"pruebas","nombre":"Municipalidad de Pruebas"})", {"pruebas", "Municipalidad de Pruebas"}},
      {R"({"nombre":"N","slug":"s","id":9})", {"s", "N"}},
      {R"(["s","N"])", {"s", "N"}},
  };
  for (const auto& [texto, esperada] : validos) {
    SCOPED_TRACE(texto);
    auto m = Municipalidad::desde_valor(json::parse(texto));
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(*m, esperada);
  }
  const CasoError errores[] = {
      {R"({"slug":"s"})", "missing field `nombre`"},
      {R"({"nombre":"N"})", "missing field `slug`"},
      {R"({"slug":"s","nombre":null})", "invalid type: null, expected a string"},
      {R"(["s"])", "invalid length 1, expected struct Municipalidad with 2 elements"},
      {R"(["s","N",1])", "invalid length 3, expected fewer elements in array"},
      {"5", "invalid type: integer `5`, expected struct Municipalidad"},
  };
  for (const auto& c : errores) {
    SCOPED_TRACE(c.texto);
    auto m = Municipalidad::desde_valor(json::parse(c.texto));
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error(), c.mensaje);
  }
}

// --- Writers ---------------------------------------------------------------------------------

TEST(Identidad, LosValoresEscritosTienenTodasLasClavesYSeVuelvenALeer) {
  const Trabajador sin_email{"Ana María", "Pérez \"la\" Soto", ""};
  // dump() with no arguments is compact, and nlohmann's default object keeps keys sorted, so
  // "apellidos" < "email" < "nombres". The empty email is still written, and inner quotes are
  // escaped.
  EXPECT_EQ(sin_email.a_valor().dump(),
            R"({"apellidos":"Pérez \"la\" Soto","email":"","nombres":"Ana María"})");
  auto t = Trabajador::desde_valor(sin_email.a_valor());
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(*t, sin_email);

  const Municipalidad muni{"pruebas", "Municipalidad de Pruebas"};
  EXPECT_EQ(muni.a_valor().dump(), R"({"nombre":"Municipalidad de Pruebas","slug":"pruebas"})");
  auto m = Municipalidad::desde_valor(muni.a_valor());
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(*m, muni);
}

// The top-level keys also sort by byte ('a' < 'm' < 't'), and the newline in the name is written
// as the two characters \n.
TEST(Perfil, ElTextoGuardadoVaCompactoYConLasClavesEnOrdenDeBytes) {
  const Perfil perfil{"01HZX3Q4D5E6F7G8H9J0K1M2N3", {"pruebas", "Muni\nPruebas"}, {"Ana", "Pérez", ""}};
  EXPECT_EQ(perfil.a_texto(), R"({"agenteId":"01HZX3Q4D5E6F7G8H9J0K1M2N3",)"
                              R"("municipalidad":{"nombre":"Muni\nPruebas","slug":"pruebas"},)"
                              R"("trabajador":{"apellidos":"Pérez","email":"","nombres":"Ana"}})");
}

TEST(Perfil, UnTextoQueNoEsUtf8SeEscribeConCaracteresDeReemplazo) {
  // "\xff" is not valid UTF-8. The test shows it written as U+FFFD, the bytes EF BF BD, so a_texto
  // does not fail on it.
  const Perfil perfil{"id", {"s", "N"}, {"A\xff", "P", ""}};
  const auto texto = perfil.a_texto();
  EXPECT_NE(texto.find("\"A\xEF\xBF\xBD\""), std::string::npos) << texto;
  // What is written always reads back.
  const auto r = restaurar_perfil(texto);
  ASSERT_TRUE(r.trabajador);
  EXPECT_EQ(r.trabajador->nombres, "A\xEF\xBF\xBD");
}

// --- Restore ---------------------------------------------------------------------------------

TEST(Perfil, LoEscritoSeRestauraEntero) {
  const Perfil perfil{"agente-1", {"pruebas", "Municipalidad de Pruebas"}, {"Ana", "Pérez", "ana@muni.cl"}};
  // All three parts of the restored profile are present and equal to what was written.
  EXPECT_EQ(restaurar_perfil(perfil.a_texto()),
            (PerfilRestaurado{"agente-1", perfil.trabajador, perfil.municipalidad}));
}

struct CasoRestaurar {
  // nullopt means there is no text at all; like empty or unparsable text, it restores nothing.
  std::optional<std::string> texto;
  PerfilRestaurado esperado;
};

// Anything that does not parse to an object yields all three parts empty, with no error reported.
// Otherwise each part is read on its own. For example, "agenteId":5 drops only agente_id and keeps
// ana and muni. Parts may use the array form, keys match case-sensitively, and an empty agenteId
// is kept as "".
TEST(Perfil, CadaParteSeRestauraPorSuCuenta) {
  const Trabajador ana{"Ana", "Pérez", ""};
  const Municipalidad muni{"s", "N"};
  const std::string t_ok = R"("trabajador":{"nombres":"Ana","apellidos":"Pérez"})";
  const std::string m_ok = R"("municipalidad":{"slug":"s","nombre":"N"})";
  const CasoRestaurar casos[] = {
      {std::nullopt, {}},
      {"", {}},
      {"no es json", {}},
      {R"({"agenteId":"a")", {}},
      {"null", {}},
      {"5", {}},
      {R"(["a",{"slug":"s","nombre":"N"}])", {}},
      {"{}", {}},
      {R"({"agenteId":"a",)" + m_ok + "," + t_ok + "}", {"a", ana, muni}},
      // A worker without apellidos: only the worker is lost.
      {R"({"agenteId":"a",)" + m_ok + R"(,"trabajador":{"nombres":"Ana"}})", {"a", std::nullopt, muni}},
      {R"({"agenteId":"a",)" + m_ok + R"(,"trabajador":{"nombres":"Ana","apellidos":"P","email":null}})",
       {"a", std::nullopt, muni}},
      {R"({"agenteId":5,)" + m_ok + "," + t_ok + "}", {std::nullopt, ana, muni}},
      {R"({"agenteId":null,)" + t_ok + "}", {std::nullopt, ana, std::nullopt}},
      {R"({"agenteId":"a","municipalidad":"s",)" + t_ok + "}", {"a", ana, std::nullopt}},
      {R"({"agenteId":"","municipalidad":["s","N"],"trabajador":["Ana","Pérez"]})", {"", ana, muni}},
      {R"({"AgenteId":"a","Trabajador":{"nombres":"Ana","apellidos":"Pérez"}})", {}},
      // A parsed object keeps the last of a repeated key.
      {R"({"agenteId":"a","agenteId":"b"})", {"b", std::nullopt, std::nullopt}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto.value_or("(ninguno)"));
    const auto r = restaurar_perfil(c.texto);
    // Checking field by field makes a failure name the part that differs.
    EXPECT_EQ(r.agente_id, c.esperado.agente_id);
    EXPECT_EQ(r.trabajador, c.esperado.trabajador);
    EXPECT_EQ(r.municipalidad, c.esperado.municipalidad);
  }
}

}  // namespace
}  // namespace agente
