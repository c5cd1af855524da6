// The status snapshot: phase, activity and the heartbeat word in every combination the host
// draws, the counts, the copies of the state and policy, and the texts written on the way.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agente/agente_impl.h"
#include "agente/estado.h"
#include "ayuda_agente.h"

namespace agente::pruebas {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

VinculacionPendiente pendiente_de_prueba() {
  VinculacionPendiente v;
  v.slug = "pruebas";
  v.codigo_dispositivo = "disp-1";
  v.codigo_usuario = "ABCD-1234";
  v.url_verificacion = "https://portal.example/vincular";
  v.expira_en = "2024-05-06T10:10:00Z";
  return v;
}

// Runs sql on the queue file behind the agent's back.
void ejecutar_sql(const std::filesystem::path& archivo, const char* sql) {
  sqlite3* db = nullptr;
  const std::u8string u8 = archivo.u8string();
  ASSERT_EQ(sqlite3_open(std::string(u8.begin(), u8.end()).c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

class EstadoAgente : public PruebaAgente {};

// --- Phase ------------------------------------------------------------------------------------

struct CasoFase {
  const char* nombre;
  bool token;
  bool revocado;
  bool pendiente;
  FaseAgente fase;
};

class EstadoFase : public PruebaAgente, public ::testing::WithParamInterface<CasoFase> {};

TEST_P(EstadoFase, SegunTokenRevocacionYVinculacionPendiente) {
  const CasoFase& c = GetParam();
  auto agente = c.token ? crear_vinculado() : crear();
  ASSERT_TRUE(agente);
  {
    auto e = agente->bloquear_estado();
    e->revocado = c.revocado;
    if (c.pendiente) e->vinculacion = pendiente_de_prueba();
  }
  const Estado s = agente->estado();
  EXPECT_EQ(s.fase, c.fase);
  EXPECT_EQ(s.revocado, c.revocado);
  if (c.pendiente) {
    EXPECT_EQ(s.vinculacion,
              (Vinculacion{"ABCD-1234", "https://portal.example/vincular", "2024-05-06T10:10:00Z"}));
  } else {
    EXPECT_FALSE(s.vinculacion);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Casos, EstadoFase,
    ::testing::Values(CasoFase{"sinNada", false, false, false, FaseAgente::no_vinculado},
                      CasoFase{"pendiente", false, false, true, FaseAgente::vinculando},
                      CasoFase{"conToken", true, false, false, FaseAgente::vinculado},
                      CasoFase{"conTokenYPendiente", true, false, true, FaseAgente::vinculado},
                      CasoFase{"revocado", true, true, false, FaseAgente::no_vinculado},
                      CasoFase{"revocadoYPendiente", true, true, true, FaseAgente::vinculando}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST(NombresEstado, PalabrasDeFaseYActividad) {
  EXPECT_EQ(nombre_fase(FaseAgente::no_vinculado), "no_vinculado");
  EXPECT_EQ(nombre_fase(FaseAgente::vinculando), "vinculando");
  EXPECT_EQ(nombre_fase(FaseAgente::vinculado), "vinculado");
  EXPECT_EQ(nombre_actividad(ActividadAgente::activo), "activo");
  EXPECT_EQ(nombre_actividad(ActividadAgente::inactivo), "inactivo");
  EXPECT_EQ(nombre_actividad(ActividadAgente::bloqueado), "bloqueado");
  EXPECT_EQ(nombre_actividad(ActividadAgente::suspendido), "suspendido");
  EXPECT_EQ(nombre_actividad(ActividadAgente::pausado), "pausado");
}

// --- Activity, heartbeat word and missing permissions -------------------------------------------

struct CasoActividad {
  const char* nombre;
  std::vector<TipoEventoSesion::Valor> sesiones;
  double inactivo;  // one sample with these idle seconds, when not negative
  bool titulos;
  bool capturas;
  Permisos permisos;
  ActividadAgente actividad;
  EstadoLatido latido;
  std::vector<std::string> faltan;
};

class EstadoActividad : public PruebaAgente, public ::testing::WithParamInterface<CasoActividad> {};

TEST_P(EstadoActividad, LaPrimeraInterrupcionGana) {
  const CasoActividad& c = GetParam();
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  {
    auto e = agente->bloquear_estado();
    Politica p = e->politica;
    p.registrarTitulos = c.titulos;
    p.capturas.habilitadas = c.capturas;
    Instante t = reloj().ahora_utc();
    e->politica = p;
    e->tramos = Tramos::nuevo(p, t);
    e->permisos = c.permisos;
    for (auto tipo : c.sesiones) e->tramos.evento_sesion(tipo, t += 1s);
    if (c.inactivo >= 0) {
      e->tramos.procesar_muestra(Muestra{AppInfo{"a.exe", "a.exe"}, std::nullopt, std::nullopt, c.inactivo},
                                 t += 1s);
    }
  }
  const Estado s = agente->estado();
  EXPECT_EQ(s.actividad, c.actividad);
  EXPECT_EQ(s.estadoLatido, c.latido);
  EXPECT_EQ(s.permisosFaltantes, c.faltan);
  EXPECT_EQ(s.permisos, c.permisos);
}

constexpr Permisos kTodos{true, true, true};
constexpr Permisos kNinguno{false, false, false};
using T = TipoEventoSesion;

INSTANTIATE_TEST_SUITE_P(
    Casos, EstadoActividad,
    ::testing::Values(
        CasoActividad{
            "activo", {}, 0, true, false, kTodos, ActividadAgente::activo, EstadoLatido::activo, {}},
        CasoActividad{"ocioAbierto",
                      {},
                      400,
                      true,
                      false,
                      kTodos,
                      ActividadAgente::inactivo,
                      EstadoLatido::inactivo,
                      {}},
        CasoActividad{"bloqueado",
                      {T::bloqueo},
                      -1,
                      true,
                      false,
                      kTodos,
                      ActividadAgente::bloqueado,
                      EstadoLatido::inactivo,
                      {}},
        CasoActividad{"suspendido",
                      {T::suspension},
                      -1,
                      true,
                      false,
                      kTodos,
                      ActividadAgente::suspendido,
                      EstadoLatido::inactivo,
                      {}},
        CasoActividad{"bloqueoGanaASuspension",
                      {T::suspension, T::bloqueo},
                      -1,
                      true,
                      false,
                      kTodos,
                      ActividadAgente::bloqueado,
                      EstadoLatido::inactivo,
                      {}},
        CasoActividad{"pausadoMientrasBloqueado",
                      {T::bloqueo, T::pausa},
                      -1,
                      true,
                      false,
                      kTodos,
                      ActividadAgente::pausado,
                      EstadoLatido::pausado,
                      {}},
        CasoActividad{"pausaGanaAFaltaDePermisos",
                      {T::pausa},
                      -1,
                      true,
                      true,
                      kNinguno,
                      ActividadAgente::pausado,
                      EstadoLatido::pausado,
                      {"accesibilidad", "grabacionPantalla"}},
        CasoActividad{"activoSinAccesibilidad",
                      {},
                      0,
                      true,
                      false,
                      {false, true, true},
                      ActividadAgente::activo,
                      EstadoLatido::sin_permisos,
                      {"accesibilidad"}},
        CasoActividad{"sinTitulosNoFaltaAccesibilidad",
                      {},
                      0,
                      false,
                      false,
                      kNinguno,
                      ActividadAgente::activo,
                      EstadoLatido::activo,
                      {}},
        CasoActividad{"capturasSinPermisos",
                      {},
                      0,
                      true,
                      true,
                      kNinguno,
                      ActividadAgente::activo,
                      EstadoLatido::sin_permisos,
                      {"accesibilidad", "grabacionPantalla"}},
        CasoActividad{"bloqueadoSinPermisos",
                      {T::bloqueo},
                      -1,
                      true,
                      false,
                      kNinguno,
                      ActividadAgente::bloqueado,
                      EstadoLatido::sin_permisos,
                      {"accesibilidad"}}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST_F(EstadoAgente, DesvinculadoIgnoraLasSesionesYSigueActivo) {
  auto agente = crear();
  ASSERT_TRUE(agente);
  agente->fijar_permisos(kTodos);
  ASSERT_TRUE(agente->registrar_evento_sesion(T::bloqueo));
  agente->registrar_muestra(Muestra{AppInfo{"a.exe", "a.exe"}, std::nullopt, std::nullopt, 1000});
  const Estado s = agente->estado();
  EXPECT_EQ(s.fase, FaseAgente::no_vinculado);
  EXPECT_EQ(s.actividad, ActividadAgente::activo);
  EXPECT_FALSE(s.vinculacion);
  EXPECT_FALSE(s.trabajador);
  EXPECT_FALSE(s.municipalidad);
}

// --- Counts -------------------------------------------------------------------------------------

TEST_F(EstadoAgente, CuentaEventosYCapturasEnCola) {
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  std::vector<Evento> eventos;
  for (int i = 0; i < 3; ++i) {
    eventos.push_back(
        Sesion{"01HX0000000000000000000E0" + std::to_string(i), T::bloqueo, inicio_reloj_manual()});
  }
  ASSERT_TRUE(agente->cola().encolar_eventos(eventos));
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(agente->cola().insertar_captura(
        {"01HX0000000000000000000C0" + std::to_string(i), "no-existe.jpg", "2024-05-06T10:00:00.000Z", i}));
  }
  const Estado s = agente->estado();
  EXPECT_EQ(s.pendientes, 3);
  EXPECT_EQ(s.capturasPendientes, 2);
}

TEST_F(EstadoAgente, UnConteoQueFallaSeLeeComoCero) {
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  ASSERT_TRUE(agente->cola().encolar_eventos(
      {Sesion{"01HX00000000000000000000E1", T::bloqueo, inicio_reloj_manual()}}));
  ejecutar_sql(dir_datos() / "cola.sqlite3", "DROP TABLE eventos; DROP TABLE capturas;");
  const Estado s = agente->estado();
  EXPECT_EQ(s.pendientes, 0);
  EXPECT_EQ(s.capturasPendientes, 0);
  EXPECT_EQ(s.fase, FaseAgente::vinculado);
}

// --- Copies ---------------------------------------------------------------------------------

TEST_F(EstadoAgente, CopiaIdentidadErroresYConexion) {
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  {
    auto e = agente->bloquear_estado();
    e->trabajador = Trabajador{"Ana", "Rojas", ""};
    e->municipalidad = Municipalidad{"pruebas", "Municipalidad de Pruebas"};
    e->ultimo_error = std::string(5000, 'x');
    e->error_vinculacion = "El codigo vencio. Inicia la vinculacion otra vez.";
    e->en_linea = true;
  }
  const Estado s = agente->estado();
  EXPECT_EQ(s.trabajador, (Trabajador{"Ana", "Rojas", ""}));
  EXPECT_EQ(s.municipalidad, (Municipalidad{"pruebas", "Municipalidad de Pruebas"}));
  EXPECT_EQ(s.ultimoError, std::string(5000, 'x'));  // copied whatever its length
  EXPECT_EQ(s.errorVinculacion, "El codigo vencio. Inicia la vinculacion otra vez.");
  EXPECT_TRUE(s.enLinea);
  EXPECT_EQ(s.versionAgente, "0.1.0");

  // The snapshot is the caller's: later changes of the agent do not reach it.
  agente->bloquear_estado()->trabajador.reset();
  EXPECT_EQ(s.trabajador, (Trabajador{"Ana", "Rojas", ""}));
}

TEST_F(EstadoAgente, SinLatidoNiErroresLosOpcionalesFaltan) {
  auto agente = crear();
  ASSERT_TRUE(agente);
  const Estado s = agente->estado();
  EXPECT_FALSE(s.ultimoLatido);
  EXPECT_FALSE(s.ultimoError);
  EXPECT_FALSE(s.errorVinculacion);
  EXPECT_FALSE(s.enLinea);
  EXPECT_EQ(s.pendientes, 0);
  EXPECT_THAT(s.permisosFaltantes, ElementsAre("accesibilidad"));  // the default policy wants titles
}

struct CasoLatidoTexto {
  const char* nombre;
  std::chrono::nanoseconds tras_las_10_15_07;
  const char* texto;
};

class EstadoUltimoLatido : public PruebaAgente, public ::testing::WithParamInterface<CasoLatidoTexto> {};

TEST_P(EstadoUltimoLatido, SegundosEnterosTruncados) {
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  const Instante base = leer_fecha("2024-05-06T10:15:07Z").value();
  agente->bloquear_estado()->ultimo_latido = base + GetParam().tras_las_10_15_07;
  EXPECT_EQ(agente->estado().ultimoLatido, GetParam().texto);
}

INSTANTIATE_TEST_SUITE_P(Casos, EstadoUltimoLatido,
                         ::testing::Values(CasoLatidoTexto{"exacto", 0ns, "2024-05-06T10:15:07Z"},
                                           CasoLatidoTexto{"novecientosMs", 900ms, "2024-05-06T10:15:07Z"},
                                           CasoLatidoTexto{"unNanoAntesDelSiguiente", 999'999'999ns,
                                                           "2024-05-06T10:15:07Z"},
                                           CasoLatidoTexto{"siguiente", 1s, "2024-05-06T10:15:08Z"}),
                         [](const auto& info) { return std::string(info.param.nombre); });

TEST_F(EstadoAgente, ResumenDeLaPoliticaSinMinimos) {
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  Politica p = Politica::por_defecto();
  p.registrarTitulos = false;
  p.registrarDominios = false;
  p.capturas.habilitadas = true;
  p.capturas.intervaloMin = 0;
  p.capturas.calidad = 0.35f;
  p.capturas.escala = 0.75f;
  p.permitirPausa = true;
  p.avisoVersion = "2024-05";
  p.inactividadUmbralSeg = 0;
  agente->bloquear_estado()->politica = p;
  EXPECT_EQ(agente->estado().politica, (ResumenPolitica{.registrarTitulos = false,
                                                        .registrarDominios = false,
                                                        .capturasHabilitadas = true,
                                                        .capturasIntervaloMin = 0,
                                                        .capturasCalidad = 0.35f,
                                                        .capturasEscala = 0.75f,
                                                        .permitirPausa = true,
                                                        .avisoVersion = "2024-05",
                                                        .inactividadUmbralSeg = 0}));
}

TEST_F(EstadoAgente, LaDireccionEsLaBaseNormalizada) {
  Config config = config_base();
  const std::string base = config.urlApi;  // "http://127.0.0.1:PORT"
  config.urlApi = "  HTTP://127.0.0.1:" + base.substr(base.rfind(':') + 1) + "/api/v1//  ";
  auto agente = crear(config);
  ASSERT_TRUE(agente);
  EXPECT_EQ(agente->estado().urlApi, base + "/api/v1");
}

// --- The notice ---------------------------------------------------------------------------------

struct CasoAviso {
  const char* nombre;
  std::optional<bool> aceptado_en_politica;
  const char* aceptada;  // null: unknown
  bool esperado;
};

class EstadoRequiereAviso : public PruebaAgente, public ::testing::WithParamInterface<CasoAviso> {};

TEST_P(EstadoRequiereAviso, SegunLaVersionAceptada) {
  const CasoAviso& c = GetParam();
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  {
    auto e = agente->bloquear_estado();
    e->aviso_aceptado = c.aceptada ? std::optional<std::string>(c.aceptada) : std::nullopt;
    e->politica.avisoVersion = "v2";
    e->politica.avisoAceptado = c.aceptado_en_politica;
  }
  EXPECT_EQ(agente->estado().requiereAviso, c.esperado);
}

INSTANTIATE_TEST_SUITE_P(Casos, EstadoRequiereAviso,
                         ::testing::Values(CasoAviso{"versionAnterior", std::nullopt, "v1", true},
                                           CasoAviso{"versionActual", std::nullopt, "v2", false},
                                           CasoAviso{"servidorDiceAceptado", true, "v1", false},
                                           CasoAviso{"servidorDiceNoAceptado", false, "v2", true},
                                           CasoAviso{"desconocida", std::nullopt, nullptr, true}),
                         [](const auto& info) { return std::string(info.param.nombre); });

// --- One moment ---------------------------------------------------------------------------------

TEST_F(EstadoAgente, FaseYVinculacionSiempreConcuerdan) {
  auto agente = crear();
  ASSERT_TRUE(agente);
  // Each change swaps the pending link and its error under one hold of the lock, so a snapshot
  // always sees exactly one of them, and the phase that goes with it.
  agente->bloquear_estado()->error_vinculacion = "fallo";
  std::atomic<bool> fin{false};
  std::thread cambios([&] {
    for (int i = 0; !fin.load(); ++i) {
      auto e = agente->bloquear_estado();
      if (i % 2 == 0) {
        e->vinculacion = pendiente_de_prueba();
        e->error_vinculacion.reset();
      } else {
        e->vinculacion.reset();
        e->error_vinculacion = "fallo";
      }
    }
  });
  int discordancias = 0;
  for (int i = 0; i < 2000; ++i) {
    const Estado s = agente->estado();
    if ((s.fase == FaseAgente::vinculando) != s.vinculacion.has_value()) ++discordancias;
    if (s.vinculacion.has_value() == s.errorVinculacion.has_value()) ++discordancias;
  }
  fin = true;
  cambios.join();
  EXPECT_EQ(discordancias, 0);
}

}  // namespace
}  // namespace agente::pruebas
