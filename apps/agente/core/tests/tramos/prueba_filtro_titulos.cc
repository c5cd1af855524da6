#include "tramos/filtro_titulos.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "soporte/memoria.h"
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

// --- The budget of a policy's patterns -------------------------------------------------------------

std::vector<std::string> repetidos(const std::string& patron, int veces) {
  std::vector<std::string> lista;
  for (int i = 0; i < veces; ++i) lista.push_back(patron + "(?:" + std::to_string(i) + ")?");
  return lista;
}

struct CasoPresupuesto {
  const char* nombre;
  std::vector<std::string> patrones;
  bool invalido;
};

class FiltroPresupuesto : public ::testing::TestWithParam<CasoPresupuesto> {};

// A server can send patterns that take seconds to compile, hundreds of megabytes, or a long
// search per title. Beyond the budget the set counts as invalid (no title is kept), and
// getting there costs little time and memory: the compiling stops where the budget ends.
TEST_P(FiltroPresupuesto, MasAllaDelPresupuestoEsInvalidoSinCostarLoQuePide) {
  const CasoPresupuesto& caso = GetParam();
  const Politica p = politica_con(caso.patrones);
  pruebas::MedidorMemoria medidor;
  auto compilado = std::async(std::launch::async, [&p] { return FiltroTitulos::desde_politica(p); });
  // Far above what the budget lets compiling take, even under a sanitizer; far below what
  // these policies took without one (from 10 s to minutes).
  ASSERT_EQ(compilado.wait_for(std::chrono::seconds(5)), std::future_status::ready)
      << "compilar tardo demasiado";
  const FiltroTitulos filtro = compilado.get();
  EXPECT_EQ(filtro.patron_invalido(), caso.invalido);
  if (caso.invalido) {
    EXPECT_EQ(filtro.titulo(std::string("Planilla")), std::nullopt);
  }
  if (medidor.disponible()) {
    EXPECT_LT(medidor.crecimiento(), std::size_t{64} << 20)
        << "crecio " << (medidor.crecimiento() >> 20) << " MiB";
  }
}

std::vector<std::string> con_posiciones(std::uint64_t total) {
  std::vector<std::string> lista;
  for (std::uint64_t quedan = total; quedan > 0;) {
    const std::uint64_t n = std::min<std::uint64_t>(quedan, 1000);
    lista.push_back("a{" + std::to_string(n) + "}" + std::to_string(lista.size()) + "{0}");
    quedan -= n;
  }
  return lista;
}

INSTANTIATE_TEST_SUITE_P(
    Casos, FiltroPresupuesto,
    ::testing::Values(
        // Large programs: 200 (a 3 KB policy) and 1000 of them.
        CasoPresupuesto{"Programas200", repetidos("\\w{120}", 200), true},
        CasoPresupuesto{"Programas1000", repetidos("\\w{120}", 1000), true},
        // Each one over any limit: failing them one after another must not add up.
        CasoPresupuesto{"DemasiadoGrandes", repetidos("\\w{1000}", 200), true},
        // Cheap to compile, costly to search with: every position alive at once.
        CasoPresupuesto{"Posiciones", repetidos("[^x]{1000}", 100), true},
        // Few positions whose translation grows past its bound (12 KB for each \w).
        CasoPresupuesto{"Traduccion", {repetir("\\w", 900)}, true},
        // Right at the bound, and one position past it.
        CasoPresupuesto{"JustoEnElLimite", con_posiciones(POSICIONES_MAXIMAS_PATRONES), false},
        CasoPresupuesto{"UnaPosicionDeMas", con_posiciones(POSICIONES_MAXIMAS_PATRONES + 1), true},
        CasoPresupuesto{"Instrucciones", repetidos("\\w{30}", 3), true},
        CasoPresupuesto{"DentroDelPresupuesto", repetidos("\\w{30}", 2), false}),
    [](const auto& info) { return std::string(info.param.nombre); });

// A policy that keeps the patterns in force shares them: nothing is compiled again, so this is
// cheap enough to do under the agent's lock.
TEST(FiltroPresupuesto, LaMismaListaCompartePatronesCompilados) {
  const FiltroTitulos primero = FiltroTitulos::desde_politica(politica_con({"(?i)banco", "\\d{4}"}));
  const FiltroTitulos mismo =
      FiltroTitulos::desde_politica(politica_con({"(?i)banco", "\\d{4}"}, false), primero);
  const FiltroTitulos otro = FiltroTitulos::desde_politica(politica_con({"(?i)banco"}), primero);
  ASSERT_EQ(mismo.patrones().size(), 2u);
  EXPECT_EQ(mismo.patrones()[0].get(), primero.patrones()[0].get());
  EXPECT_FALSE(mismo.registrar_titulos());
  EXPECT_FALSE(mismo.mismas_reglas(primero));  // other flags
  EXPECT_TRUE(mismo.mismas_reglas(
      FiltroTitulos::desde_politica(politica_con({"(?i)banco", "\\d{4}"}, false), mismo)));
  ASSERT_EQ(otro.patrones().size(), 1u);
  EXPECT_NE(otro.patrones()[0].get(), primero.patrones()[0].get());
}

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
