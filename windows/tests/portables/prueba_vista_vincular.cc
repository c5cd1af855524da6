// The link window's phase, button and red line for each state.
#include "win/ui/vista_vincular.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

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

}  // namespace
}  // namespace zelvo
