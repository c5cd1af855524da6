// The tray's label and colour for each state of the agent, first matching row wins.
#include "icono/etiqueta.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zelvo {
namespace {

using agente::ActividadAgente;
using agente::Estado;
using agente::FaseAgente;

Estado vinculado(ActividadAgente actividad = ActividadAgente::activo) {
  Estado e;
  e.fase = FaseAgente::vinculado;
  e.actividad = actividad;
  e.enLinea = true;
  return e;
}

Estado offline(Estado e, std::int64_t pendientes) {
  e.enLinea = false;
  e.ultimoError = "sin conexion";
  e.pendientes = pendientes;
  return e;
}

struct Caso {
  const char* nombre;
  std::optional<Estado> estado;
  Etiqueta esperada;
};

Estado con(Estado e, void (*f)(Estado&)) {
  f(e);
  return e;
}

class EtiquetaEstado : public ::testing::TestWithParam<Caso> {};

TEST_P(EtiquetaEstado, PrimeraFilaQueCoincide) {
  EXPECT_EQ(etiqueta_estado(GetParam().estado), GetParam().esperada);
}

INSTANTIATE_TEST_SUITE_P(
    Tabla, EtiquetaEstado,
    ::testing::Values(
        Caso{"SinAgente", std::nullopt, {"No se pudo iniciar el agente", ColorIcono::Error}},
        Caso{"ErrorDeAlmacenamientoAntesQueTodo",
             con(offline(vinculado(ActividadAgente::pausado), 3),
                 [](Estado& e) {
                   e.errorAlmacenamiento = "almacenamiento local: database disk image is malformed";
                 }),
             {"Error al guardar la actividad", ColorIcono::Error}},
        Caso{"ErrorDeAlmacenamientoConectado",
             con(vinculado(), [](Estado& e) { e.errorAlmacenamiento = "almacenamiento local: disco lleno"; }),
             {"Error al guardar la actividad", ColorIcono::Error}},
        Caso{"PausadoAunqueSinConexion",
             offline(vinculado(ActividadAgente::pausado), 5),
             {"Pausado", ColorIcono::Pausado}},
        Caso{"SinConexionSinPendientes", offline(vinculado(), 0), {"Sin conexión", ColorIcono::Desconectado}},
        Caso{"SinConexionConPendientes",
             offline(vinculado(), 12),
             {"Sin conexión · 12 pendientes", ColorIcono::Desconectado}},
        Caso{"DesconectadoSinErrorSigueActivo",
             con(vinculado(), [](Estado& e) { e.enLinea = false; }),
             {"Activo", ColorIcono::Activo}},
        Caso{"AvisoAntesQuePermisos",
             con(vinculado(),
                 [](Estado& e) {
                   e.requiereAviso = true;
                   e.permisosFaltantes = {"automatizacion"};
                 }),
             {"Requiere aceptar el aviso actualizado", ColorIcono::Atencion}},
        Caso{"Permisos",
             con(vinculado(), [](Estado& e) { e.permisosFaltantes = {"automatizacion"}; }),
             {"Requiere permisos", ColorIcono::Atencion}},
        Caso{"Bloqueado", vinculado(ActividadAgente::bloqueado), {"Equipo bloqueado", ColorIcono::Bloqueado}},
        Caso{"Inactivo", vinculado(ActividadAgente::inactivo), {"Inactivo", ColorIcono::Inactivo}},
        Caso{"Reposo", vinculado(ActividadAgente::suspendido), {"Equipo en reposo", ColorIcono::Bloqueado}},
        Caso{"Activo", vinculado(), {"Activo", ColorIcono::Activo}},
        Caso{"Vinculando",
             con(Estado{}, [](Estado& e) { e.fase = FaseAgente::vinculando; }),
             {"Vinculando…", ColorIcono::Vinculando}},
        Caso{"Revocado",
             con(Estado{}, [](Estado& e) { e.revocado = true; }),
             {"Acceso revocado: vuelve a vincular", ColorIcono::Error}},
        Caso{"NoVinculado", Estado{}, {"No vinculado", ColorIcono::NoVinculado}}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST(ColorIcono, ColoresDeLaTabla) {
  EXPECT_EQ(color_de(ColorIcono::Activo), (ColorRgb{46, 170, 80}));
  EXPECT_EQ(color_de(ColorIcono::Inactivo), (ColorRgb{140, 148, 158}));
  EXPECT_EQ(color_de(ColorIcono::Desconectado), (ColorRgb{240, 150, 20}));
  EXPECT_EQ(color_de(ColorIcono::Pausado), (ColorRgb{60, 130, 230}));
  EXPECT_EQ(color_de(ColorIcono::Atencion), (ColorRgb{240, 150, 20}));
  EXPECT_EQ(color_de(ColorIcono::Bloqueado), (ColorRgb{110, 90, 190}));
  EXPECT_EQ(color_de(ColorIcono::NoVinculado), (ColorRgb{210, 60, 55}));
  EXPECT_EQ(color_de(ColorIcono::Vinculando), (ColorRgb{60, 130, 230}));
  EXPECT_EQ(color_de(ColorIcono::Error), (ColorRgb{210, 60, 55}));
}

}  // namespace
}  // namespace zelvo
