// The link window's phase, button and red line for each state.
#include "win/ui/vista_vincular.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "texto/texto.h"
#include "win/ui/diseno.h"

namespace zelvo {
namespace {

using agente::Estado;
using agente::FaseAgente;

Estado en_fase(FaseAgente fase, bool pendiente = false) {
  Estado e;
  e.fase = fase;
  if (pendiente)
    e.vinculacion = agente::Vinculacion{"ABCD-1234", "http://portal/vincular", "2030-01-01T00:00:00Z"};
  return e;
}

struct Caso {
  const char* nombre;
  std::optional<Estado> estado;
  bool vinculando;
  std::optional<std::string> error;
  const char* slug;
  VistaVincular esperada;
};

class VistaVincularTabla : public ::testing::TestWithParam<Caso> {};

TEST_P(VistaVincularTabla, SegunEstado) {
  const Caso& c = GetParam();
  EXPECT_EQ(vista_vincular(c.estado, c.vinculando, c.error, c.slug), c.esperada);
}

Estado con_error_core(Estado e) {
  e.errorVinculacion = "El codigo vencio. Inicia la vinculacion otra vez.";
  return e;
}

INSTANTIATE_TEST_SUITE_P(
    Tabla, VistaVincularTabla,
    ::testing::Values(Caso{"SinInstantaneaFase1",
                           std::nullopt,
                           false,
                           std::nullopt,
                           "",
                           {FaseVincular::identificador, std::nullopt, TEXTO_CONTINUAR, false, ""}},
                      Caso{"SoloBlancosNoHabilita",
                           en_fase(FaseAgente::no_vinculado),
                           false,
                           std::nullopt,
                           " \t\u3000",
                           {FaseVincular::identificador, std::nullopt, TEXTO_CONTINUAR, false, ""}},
                      Caso{"SlugEscritoHabilita",
                           en_fase(FaseAgente::no_vinculado),
                           false,
                           std::nullopt,
                           " pruebas ",
                           {FaseVincular::identificador, std::nullopt, TEXTO_CONTINUAR, true, ""}},
                      Caso{"EnCursoConectandoDeshabilitado",
                           en_fase(FaseAgente::no_vinculado),
                           true,
                           std::nullopt,
                           "pruebas",
                           {FaseVincular::identificador, std::nullopt, TEXTO_CONECTANDO, false, ""}},
                      Caso{"PendienteMuestraCodigo",
                           en_fase(FaseAgente::vinculando, true),
                           true,
                           std::nullopt,
                           "pruebas",
                           {FaseVincular::pendiente, "ABCD-1234", TEXTO_CONECTANDO, false, ""}},
                      Caso{"PendienteGanaAVinculado",
                           en_fase(FaseAgente::vinculado, true),
                           false,
                           std::nullopt,
                           "x",
                           {FaseVincular::pendiente, "ABCD-1234", TEXTO_CONTINUAR, true, ""}},
                      Caso{"Listo",
                           en_fase(FaseAgente::vinculado),
                           false,
                           std::nullopt,
                           "",
                           {FaseVincular::listo, std::nullopt, TEXTO_CONTINUAR, false, ""}},
                      Caso{"ErrorDelNucleo",
                           con_error_core(en_fase(FaseAgente::no_vinculado)),
                           false,
                           std::nullopt,
                           "a",
                           {FaseVincular::identificador, std::nullopt, TEXTO_CONTINUAR, true,
                            "El codigo vencio. Inicia la vinculacion otra vez."}},
                      Caso{"ErrorLocalGana",
                           con_error_core(en_fase(FaseAgente::no_vinculado)),
                           false,
                           std::string("la API respondio 404"),
                           "a",
                           {FaseVincular::identificador, std::nullopt, TEXTO_CONTINUAR, true,
                            "la API respondio 404"}}),
    [](const auto& info) { return std::string(info.param.nombre); });

// The user code and the red line come from the server: each stays on its one line, bounded,
// whatever it holds. A line break cannot make the red line read like the program's own news.
TEST(VistaVincular, CodigoYLineaRojaDelServidorEnUnaLineaAcotada) {
  Estado e = en_fase(FaseAgente::vinculando, true);
  e.vinculacion->codigoUsuario = std::string("ABCD\r\n\0", 7) + std::string(100000, 'C');
  e.errorVinculacion =
      "la API respondio 403 X: \n\nEquipo vinculado correctamente" + std::string(100000, '.');
  const VistaVincular v = vista_vincular(e, true, std::nullopt, "");
  ASSERT_TRUE(v.codigo);
  EXPECT_EQ(*v.codigo, "ABCD  \uFFFD" + std::string(32, 'C') + "…");
  EXPECT_TRUE(v.estado.starts_with("la API respondio 403 X:   Equipo vinculado correctamente..."))
      << v.estado;
  EXPECT_EQ(agente::contar_caracteres(v.estado), 300u);

  const VistaVincular local =
      vista_vincular(e, false, std::string("a\nb\0c", 5) + std::string(100000, 'd'), "x");
  EXPECT_TRUE(local.estado.starts_with("a b\uFFFDcddd")) << local.estado.substr(0, 20);
  EXPECT_EQ(agente::contar_caracteres(local.estado), 300u);
}

}  // namespace
}  // namespace zelvo
