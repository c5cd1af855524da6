// The panels' geometry and control kinds: scaling, the status window's layout, fonts.
#include "win/ui/diseno.h"

#include <gtest/gtest.h>

#include <set>

namespace zelvo {
namespace {

TEST(Escalar, CadaLongitudPorSuCuentaTruncada) {
  EXPECT_EQ(escalar(12, 96), 12);
  EXPECT_EQ(escalar(12, 144), 18);
  EXPECT_EQ(escalar(90, 144), 135);
  EXPECT_EQ(escalar(13, 120), 16);  // 16.25
  EXPECT_EQ(escalar(7, 120), 8);    // 8.75
  EXPECT_EQ(escalar(-13, 120), -16);
  // A sum of scaled parts is not the scaled sum.
  EXPECT_EQ(escalar(7, 120) + escalar(7, 120), 16);
  EXPECT_EQ(escalar(14, 120), 17);
}

TEST(ControlesPanel, ClasesYEstilos) {
  struct Caso {
    TipoControl tipo;
    std::u16string_view clase;
    std::uint32_t estilo;
  };
  for (const Caso& c :
       {Caso{TipoControl::Etiqueta, u"STATIC", 0x50000000}, Caso{TipoControl::Boton, u"BUTTON", 0x50010000},
        Caso{TipoControl::BotonPredeterminado, u"BUTTON", 0x50010001},
        Caso{TipoControl::Casilla, u"BUTTON", 0x50010003}, Caso{TipoControl::Edicion, u"EDIT", 0x50810080},
        Caso{TipoControl::EdicionMultilinea, u"EDIT", 0x50A10844}}) {
    EXPECT_TRUE(clase_control(c.tipo) == c.clase) << static_cast<int>(c.tipo);
    EXPECT_EQ(estilo_control(c.tipo), c.estilo) << static_cast<int>(c.tipo);
  }
}

TEST(ColocarPanel, CentradoYUnTercioAbajo) {
  EXPECT_EQ(colocar_panel(596, 679, 1280, 800), (Caja{342, 40, 596, 679}));
  // Larger than the screen: negative, truncated toward zero.
  EXPECT_EQ(colocar_panel(1285, 810, 1280, 800), (Caja{-2, -3, 1285, 810}));
}

TEST(Fuentes, AlturasDeCodigoYTitulo) {
  EXPECT_EQ(altura_fuente_codigo(96), -32);
  EXPECT_EQ(altura_fuente_codigo(120), -40);
  EXPECT_EQ(altura_fuente_codigo(144), -48);
  EXPECT_EQ(altura_fuente_titulo(-11), -16);  // -16.5 toward zero
  EXPECT_EQ(altura_fuente_titulo(-12), -18);
  EXPECT_EQ(altura_fuente_titulo(13), 19);
}

struct CasoDistribucion {
  int ancho, alto, dpi;
  DistribucionEstado esperada;
};

class DistribucionVentanaEstado : public ::testing::TestWithParam<CasoDistribucion> {};

TEST_P(DistribucionVentanaEstado, FilasDesdeAbajo) {
  const CasoDistribucion& c = GetParam();
  EXPECT_EQ(distribuir_estado(c.ancho, c.alto, c.dpi), c.esperada);
}

INSTANTIATE_TEST_SUITE_P(
    Tabla, DistribucionVentanaEstado,
    ::testing::Values(
        // 96 DPI, the initial client area: buttons at 600, message at 550, check box at 522,
        // text from 12 to 514.
        CasoDistribucion{580,
                         640,
                         96,
                         {{478, 600, 90, 28},
                          {12, 600, 130, 28},
                          {150, 600, 130, 28},
                          {288, 600, 170, 28},
                          {12, 550, 556, 44},
                          {12, 522, 556, 24},
                          {12, 12, 556, 502}}},
        // 120 DPI: 12 → 15, 28 → 35, 90 → 112 (112.5), 130 → 162 (162.5), 138 → 172 (172.5),
        // 276 → 345, 170 → 212 (212.5), 44 → 55, 6 → 7 (7.5), 34 → 42 (42.5), 24 → 30, 8 → 10.
        CasoDistribucion{725,
                         800,
                         120,
                         {{725 - 15 - 112, 750, 112, 35},
                          {15, 750, 162, 35},
                          {15 + 172, 750, 162, 35},
                          {15 + 345, 750, 212, 35},
                          {15, 688, 695, 55},
                          {15, 653, 695, 30},
                          {15, 15, 695, 628}}},
        // 144 DPI: margin 18, button height 42, "Cerrar" 135 wide at width − 18 − 135.
        CasoDistribucion{870,
                         960,
                         144,
                         {{870 - 18 - 135, 900, 135, 42},
                          {18, 900, 195, 42},
                          {18 + 207, 900, 195, 42},
                          {18 + 414, 900, 255, 42},
                          {18, 825, 834, 66},
                          {18, 783, 834, 36},
                          {18, 18, 834, 753}}},
        // A client area too low for the text: it keeps its minimum height of 60.
        CasoDistribucion{400,
                         150,
                         96,
                         {{298, 110, 90, 28},
                          {12, 110, 130, 28},
                          {150, 110, 130, 28},
                          {288, 110, 170, 28},
                          {12, 60, 376, 44},
                          {12, 32, 376, 24},
                          {12, 12, 376, 60}}}));

TEST(ControlesVincular, GruposYPapeles) {
  int fase1 = 0, fase2 = 0, listo = 0, siempre = 0;
  std::set<PapelVincular> papeles;
  for (const ControlVincular& c : CONTROLES_VINCULAR) {
    fase1 += c.grupo == GrupoVincular::fase1;
    fase2 += c.grupo == GrupoVincular::fase2;
    listo += c.grupo == GrupoVincular::listo;
    siempre += c.grupo == GrupoVincular::siempre;
    if (c.papel != PapelVincular::ninguno) {
      EXPECT_TRUE(papeles.insert(c.papel).second);
    }
  }
  EXPECT_EQ(fase1, 4);
  EXPECT_EQ(fase2, 6);
  EXPECT_EQ(listo, 1);
  EXPECT_EQ(siempre, 3);
  EXPECT_EQ(papeles.size(), 5u);
  EXPECT_EQ(CONTROLES_VINCULAR[3].papel, PapelVincular::slug);
  EXPECT_EQ(CONTROLES_VINCULAR[5].papel, PapelVincular::continuar);
  EXPECT_EQ(CONTROLES_VINCULAR[7].papel, PapelVincular::codigo);
  EXPECT_EQ(CONTROLES_VINCULAR[12].papel, PapelVincular::listo);
  EXPECT_EQ(CONTROLES_VINCULAR[13].papel, PapelVincular::estado);
}

}  // namespace
}  // namespace zelvo
