// The portal's base address taken from a verification address, and the pause toggle's kind.
#include "win/mod/vinculacion.h"

#include <gtest/gtest.h>

namespace zelvo {
namespace {

struct Caso {
  const char* url;
  const char* base;
};

class BasePortal : public ::testing::TestWithParam<Caso> {};

TEST_P(BasePortal, SinSufijoNiConsulta) { EXPECT_EQ(base_portal(GetParam().url), GetParam().base); }

#define B "https://portal.muni.test/productividad"
INSTANTIATE_TEST_SUITE_P(Tabla, BasePortal,
                         ::testing::Values(Caso{B "/vincular?code=X", B}, Caso{B "/vincular/", B},
                                           Caso{B "/vincular#top", B}, Caso{B "/vincular//?a=/vincular", B},
                                           Caso{B "/x/vincular", B "/x"}, Caso{B "/enlace", B "/enlace"},
                                           Caso{B "/", B "/"}, Caso{B "/?code=1", B "/"}, Caso{B, B},
                                           Caso{"/vincular", ""}, Caso{B "/Vincular", B "/Vincular"},
                                           Caso{B "/desvincular", B "/desvincular"}, Caso{"", ""},
                                           Caso{"?x#y", ""}, Caso{B "#/vincular", B}));
#undef B

TEST(ErrorSinNucleo, ElTextoDeLaCajaDeArranque) {
  EXPECT_EQ(error_sin_nucleo(std::string("direccion no permitida: http://x (se exige HTTPS)")),
            "No se pudo iniciar el núcleo: direccion no permitida: http://x (se exige HTTPS)");
  EXPECT_EQ(error_sin_nucleo(std::nullopt), "No se pudo iniciar el núcleo.");
}

TEST(AlternarPausa, TipoSegunActividad) {
  EXPECT_EQ(tipo_alternar_pausa(std::nullopt), agente::TipoEventoSesion(agente::TipoEventoSesion::pausa));
  agente::Estado e;
  e.fase = agente::FaseAgente::vinculado;
  EXPECT_EQ(tipo_alternar_pausa(e), agente::TipoEventoSesion(agente::TipoEventoSesion::pausa));
  e.actividad = agente::ActividadAgente::pausado;
  EXPECT_EQ(tipo_alternar_pausa(e), agente::TipoEventoSesion(agente::TipoEventoSesion::reanudacion_pausa));
  e.actividad = agente::ActividadAgente::bloqueado;
  EXPECT_EQ(tipo_alternar_pausa(e), agente::TipoEventoSesion(agente::TipoEventoSesion::pausa));
}

}  // namespace
}  // namespace zelvo
