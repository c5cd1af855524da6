#include "tramos/filtro_titulos.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <optional>
#include <string>
#include <vector>

#include "tramos/patron.h"
#include "tramos/tramos.h"

namespace agente {
namespace {

Politica politica_con(std::vector<std::string> patrones, bool titulos = true, bool dominios = true) {
  Politica p;
  p.patronesTituloExcluidos = std::move(patrones);
  p.registrarTitulos = titulos;
  p.registrarDominios = dominios;
  return p;
}

std::string repetir(std::string_view pieza, int veces, std::string_view despues = "") {
  std::string texto;
  for (int i = 0; i < veces; ++i) texto += pieza;
  texto += despues;
  return texto;
}

struct CasoCompilacion {
  const char* nombre;
  std::vector<std::string> patrones;
  bool invalido;
  std::vector<std::string> compilados;  // the patterns of patrones(), in order
};

class FiltroCompilacion : public ::testing::TestWithParam<CasoCompilacion> {};

TEST_P(FiltroCompilacion, GuardaLosValidosEnOrdenYMarcaLosInvalidos) {
  const CasoCompilacion& caso = GetParam();
  const FiltroTitulos filtro = FiltroTitulos::desde_politica(politica_con(caso.patrones));
  EXPECT_EQ(filtro.patron_invalido(), caso.invalido);
  std::vector<std::string> compilados, esperados;
  for (const auto& re : filtro.patrones()) compilados.push_back(re->pattern());
  for (const std::string& patron : caso.compilados) esperados.push_back(traducir_patron(patron).value());
  EXPECT_EQ(compilados, esperados);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, FiltroCompilacion,
    ::testing::Values(CasoCompilacion{"ninguno", {}, false, {}},
                      CasoCompilacion{"validos",
                                      {"(?i)banco", "Correo.*privado", "^x$"},
                                      false,
                                      {"(?i)banco", "Correo.*privado", "^x$"}},
                      CasoCompilacion{"sintaxis", {"uno", "(sin cerrar", "dos"}, true, {"uno", "dos"}},
                      CasoCompilacion{"look_around", {"a(?=b)"}, true, {}},
                      CasoCompilacion{"referencia_atras", {"(a)\\1"}, true, {}},
                      CasoCompilacion{
                          "anidado", {repetir("(", 251, "a").append(repetir(")", 251))}, true, {}},
                      CasoCompilacion{"demasiado_grande", {"\\w{1000}", "\\w{50}"}, true, {"\\w{50}"}}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST(FiltroCompilacion, CopiaLasBanderasDeLaPolitica) {
  for (bool titulos : {false, true}) {
    for (bool dominios : {false, true}) {
      const FiltroTitulos filtro = FiltroTitulos::desde_politica(politica_con({}, titulos, dominios));
      EXPECT_EQ(filtro.registrar_titulos(), titulos);
      EXPECT_EQ(filtro.registrar_dominios(), dominios);
    }
  }
}

struct CasoBusqueda {
  std::vector<std::string> patrones;
  std::string titulo;
  bool excluye;
};

class FiltroBusqueda : public ::testing::TestWithParam<CasoBusqueda> {};

TEST_P(FiltroBusqueda, BuscaEnTodoElTituloConLasOpcionesDelLenguaje) {
  const CasoBusqueda& caso = GetParam();
  const FiltroTitulos filtro = FiltroTitulos::desde_politica(politica_con(caso.patrones));
  ASSERT_FALSE(filtro.patron_invalido());
  EXPECT_EQ(filtro.excluye(caso.titulo), caso.excluye) << caso.titulo;
  // Whatever path the filter takes, it answers as each pattern does on its own.
  bool alguno = false;
  for (const auto& re : filtro.patrones()) alguno = alguno || RE2::PartialMatch(caso.titulo, *re);
  EXPECT_EQ(alguno, caso.excluye);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, FiltroBusqueda,
    ::testing::Values(
        // A search, anywhere in the title, unless the pattern anchors itself.
        CasoBusqueda{{"privado"}, "Correo privado - Outlook", true},
        CasoBusqueda{{"^Correo"}, "Mi Correo", false}, CasoBusqueda{{"Outlook$"}, "Outlook - Correo", false},
        // Case-sensitive unless the pattern says otherwise.
        CasoBusqueda{{"banco"}, "Portal Banco Estado", false},
        CasoBusqueda{{"(?i)banco"}, "Portal BANCO Estado", true}, CasoBusqueda{{"(?i)ñandú"}, "ÑANDÚ", true},
        // "." stops at a line feed, a pattern may still name one, $ is the end of the title.
        CasoBusqueda{{"a.b"}, "a\nb", false}, CasoBusqueda{{"(?s)a.b"}, "a\nb", true},
        CasoBusqueda{{"a\\nb"}, "a\nb", true}, CasoBusqueda{{"a.b"}, "a\rb", true},
        CasoBusqueda{{"Correo$"}, "Correo\n", false}, CasoBusqueda{{"(?m)^Correo$"}, "x\nCorreo\ny", true},
        // Unicode-aware classes.
        CasoBusqueda{{"\\d{4}-\\d{4}"}, "Cuenta \u0661\u0662\u0663\u0664-\u0665\u0666\u0667\u0668", true},
        CasoBusqueda{{"^\\w+$"}, "Añoñuevo", true},
        // Several patterns: one pass for all of them, one match is enough.
        CasoBusqueda{{"(?i)banco", "Correo.*privado", "\\d{4}-\\d{4}"}, "Correo muy privado", true},
        CasoBusqueda{{"(?i)banco", "Correo.*privado", "\\d{4}-\\d{4}"}, "Tarjeta 1234-5678", true},
        CasoBusqueda{{"(?i)banco", "Correo.*privado", "\\d{4}-\\d{4}"}, "Planilla de sueldos", false},
        CasoBusqueda{{"^x", "y$", "(?s)a.b"}, "a\nb", true}, CasoBusqueda{{"^x", "y$"}, "zxy z", false},
        CasoBusqueda{{"", "nunca"}, "cualquier cosa", true}));

struct CasoTitulo {
  const char* nombre;
  std::vector<std::string> patrones;
  bool registrar;
  std::optional<std::string> titulo;
  std::optional<std::string> esperado;
};

class FiltroTitulo : public ::testing::TestWithParam<CasoTitulo> {};

TEST_P(FiltroTitulo, TituloQueGuardaElTramo) {
  const CasoTitulo& caso = GetParam();
  const FiltroTitulos filtro = FiltroTitulos::desde_politica(politica_con(caso.patrones, caso.registrar));
  EXPECT_EQ(filtro.titulo(caso.titulo), caso.esperado);
}

const std::string k400 = repetir("x", 100, repetir("ñ", 200, repetir("y", 100)));

INSTANTIATE_TEST_SUITE_P(
    Casos, FiltroTitulo,
    ::testing::Values(
        CasoTitulo{"recortado", {}, true, "  \t Informe mensual \u3000", "Informe mensual"},
        CasoTitulo{"sin_titulo", {}, true, std::nullopt, std::nullopt},
        CasoTitulo{"vacio", {}, true, "", std::nullopt},
        CasoTitulo{"solo_blancos", {}, true, " \t\u3000\u00A0 ", std::nullopt},
        CasoTitulo{"no_se_registran", {}, false, "Informe", std::nullopt},
        CasoTitulo{"excluido", {"(?i)banco"}, true, "Banco Estado", std::nullopt},
        CasoTitulo{"no_excluido", {"(?i)banco"}, true, "Planilla", "Planilla"},
        // One invalid pattern suppresses every title, also those no pattern would match.
        CasoTitulo{"patron_invalido", {"(?i)banco", "(sin cerrar"}, true, "Planilla", std::nullopt},
        // Patterns see the trimmed title, not the raw one.
        CasoTitulo{"anclado_tras_recortar", {"^Banco$"}, true, "  Banco  ", std::nullopt},
        CasoTitulo{"largo", {}, true, k400, repetir("x", 100, repetir("ñ", 200))},
        // Patterns see the whole title, not the cut one.
        CasoTitulo{"coincide_tras_el_corte", {"y"}, true, k400, std::nullopt},
        CasoTitulo{"justo_300", {}, true, repetir(" ", 1, repetir("ñ", 300, " ")), repetir("ñ", 300)},
        CasoTitulo{"invalido_reparado", {}, true, "Doc\xFF", "Doc\uFFFD"}),
    [](const auto& info) { return std::string(info.param.nombre); });

struct CasoDominio {
  const char* nombre;
  bool registrar;
  std::optional<std::string> dominio;
  std::optional<std::string> esperado;
};

class FiltroDominio : public ::testing::TestWithParam<CasoDominio> {};

TEST_P(FiltroDominio, DominioNormalizado) {
  const CasoDominio& caso = GetParam();
  // The title patterns never apply to domains.
  const FiltroTitulos filtro =
      FiltroTitulos::desde_politica(politica_con({"municipio", "(?i)banco"}, true, caso.registrar));
  EXPECT_EQ(filtro.dominio(caso.dominio), caso.esperado);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, FiltroDominio,
    ::testing::Values(CasoDominio{"normalizado", true, "  WWW.Municipio.CL \t", "www.municipio.cl"},
                      CasoDominio{"unicode", true, "\u0130ZM\u0130R.BANCO.TR", "i\u0307zmi\u0307r.banco.tr"},
                      CasoDominio{"sin_dominio", true, std::nullopt, std::nullopt},
                      CasoDominio{"solo_blancos", true, " \u3000 ", std::nullopt},
                      CasoDominio{"no_se_registran", false, "municipio.cl", std::nullopt},
                      CasoDominio{"largo", true, repetir("A", 300), repetir("a", 253)},
                      // Lower case may lengthen a text; the cut comes after it.
                      CasoDominio{"largo_tras_minusculas", true, repetir("\u0130", 200),
                                  repetir("i\u0307", 126, "i")}),
    [](const auto& info) { return std::string(info.param.nombre); });

}  // namespace
}  // namespace agente
