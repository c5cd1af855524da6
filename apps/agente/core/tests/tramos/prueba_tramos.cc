#include "tramos/tramos.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace agente {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const Instante T0 = Instante(std::chrono::seconds(1'700'000'000));

Politica politica(std::uint64_t umbral = 300, std::vector<std::string> patrones = {}) {
  Politica p;
  p.inactividadUmbralSeg = umbral;
  p.patronesTituloExcluidos = std::move(patrones);
  return p;
}

AppInfo word() { return {"winword.exe", "Microsoft Word"}; }
AppInfo excel() { return {"excel.exe", "Microsoft Excel"}; }

Muestra activa(std::optional<std::string> titulo = "Informe", AppInfo app = word(),
               std::optional<std::string> dominio = std::nullopt) {
  return Muestra{std::move(app), std::move(titulo), std::move(dominio), 0.0};
}

Muestra con_inactividad(double segundos, Muestra muestra = activa()) {
  muestra.inactivoSeg = segundos;
  return muestra;
}

// Texts joined without operator+, whose inlined copies set off a false -Wrestrict in g++ 12 at -O3.
template <class... Partes>
std::string unir(const Partes&... partes) {
  std::string texto;
  (texto += ... += partes);
  return texto;
}

// An instant as its distance from T0: whole milliseconds when it has no fraction of one.
std::string rel(Instante t) {
  const auto d = t - T0;
  if (d % 1ms == 0ns) return unir(std::to_string(d / 1ms), "ms");
  return unir(std::to_string(d.count()), "ns");
}

std::string texto_opcional(const std::optional<std::string>& t) { return t ? *t : "-"; }

// One line per event, instants relative to T0.
std::vector<std::string> resumen(const std::vector<Evento>& eventos) {
  std::vector<std::string> lineas;
  for (const Evento& e : eventos) {
    if (const auto* u = std::get_if<UsoApp>(&e.variante())) {
      lineas.push_back(unir("uso ", u->app.bundleId, " ", texto_opcional(u->ventana.titulo), " ",
                            texto_opcional(u->ventana.dominio), " ", rel(u->inicio), "..", rel(u->fin)));
    } else if (const auto* i = std::get_if<Inactividad>(&e.variante())) {
      lineas.push_back(unir("inactividad ", rel(i->inicio), "..", rel(i->fin)));
    } else {
      const auto& s = std::get<Sesion>(e.variante());
      lineas.push_back(unir("sesion ", s.evento.nombre(), " ", rel(s.en)));
    }
  }
  return lineas;
}

std::vector<std::string> resumen(const std::optional<UsoApp>& uso) {
  if (!uso) return {};
  return resumen(std::vector<Evento>{Evento(*uso)});
}

std::vector<std::string> resumen(const std::optional<Inactividad>& inactividad) {
  if (!inactividad) return {};
  return resumen(std::vector<Evento>{Evento(*inactividad)});
}

// Opens an idle period at T0: an idle sample 400 s later whose last input was at T0.
Tramos con_inactividad_desde_t0(std::uint64_t umbral = 300) {
  Tramos tramos = Tramos::nuevo(politica(umbral), T0);
  EXPECT_THAT(tramos.procesar_muestra(con_inactividad(400), T0 + 400s), IsEmpty());
  EXPECT_EQ(tramos.inactivo_desde(), T0);
  return tramos;
}

// Opens a segment of Word with the title "Informe" at T0.
Tramos con_tramo_en_t0(const Politica& p = politica()) {
  Tramos tramos = Tramos::nuevo(p, T0);
  EXPECT_THAT(tramos.procesar_muestra(activa(), T0), IsEmpty());
  EXPECT_TRUE(tramos.actual().has_value());
  return tramos;
}

TEST(TramosNuevo, EmpiezaVacio) {
  for (const auto& [umbral, esperado] : {std::pair<std::uint64_t, std::uint64_t>{0, 1}, {1, 1}, {300, 300}}) {
    const Tramos tramos = Tramos::nuevo(politica(umbral), T0);
    EXPECT_EQ(tramos.umbral_inactividad_seg(), esperado);
    EXPECT_EQ(tramos.reanudado_en(), T0);
    EXPECT_FALSE(tramos.actual().has_value());
    EXPECT_FALSE(tramos.inactivo_desde().has_value());
    EXPECT_FALSE(tramos.bloqueado());
    EXPECT_FALSE(tramos.suspendido());
    EXPECT_FALSE(tramos.pausado());
  }
}

struct CasoUmbral {
  std::uint64_t umbral;
  double inactivo_seg;
  bool inactivo;
};

class TramosUmbral : public ::testing::TestWithParam<CasoUmbral> {};

TEST_P(TramosUmbral, DecideSiLaMuestraEsInactiva) {
  const CasoUmbral& caso = GetParam();
  Tramos tramos = con_tramo_en_t0(politica(caso.umbral));
  tramos.procesar_muestra(con_inactividad(caso.inactivo_seg), T0 + 10s);
  EXPECT_EQ(tramos.inactivo_desde().has_value(), caso.inactivo);
  EXPECT_EQ(tramos.actual().has_value(), !caso.inactivo);
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

INSTANTIATE_TEST_SUITE_P(Casos, TramosUmbral,
                         ::testing::Values(CasoUmbral{300, 299.999, false}, CasoUmbral{300, 300.0, true},
                                           CasoUmbral{300, -5.0, false}, CasoUmbral{300, -kInf, false},
                                           CasoUmbral{300, std::nan(""), false}, CasoUmbral{0, 1.0, true},
                                           CasoUmbral{0, 0.999, false}, CasoUmbral{1, kInf, true},
                                           CasoUmbral{kMaxU64, 1e19, false},
                                           CasoUmbral{kMaxU64, 1e300, true}));

struct CasoDuracion {
  std::chrono::nanoseconds duracion;
  bool evento;
};

class TramosDuracionMinima : public ::testing::TestWithParam<CasoDuracion> {};

TEST_P(TramosDuracionMinima, TramoCerrado) {
  Tramos tramos = con_tramo_en_t0();
  const auto uso = tramos.cerrar_tramo(T0 + GetParam().duracion);
  EXPECT_FALSE(tramos.actual().has_value());
  if (GetParam().evento) {
    EXPECT_THAT(resumen(uso),
                ElementsAre(unir("uso winword.exe Informe - 0ms..", rel(T0 + GetParam().duracion))));
  } else {
    EXPECT_FALSE(uso.has_value());
  }
}

TEST_P(TramosDuracionMinima, InactividadCerrada) {
  Tramos tramos = con_inactividad_desde_t0();
  const auto inactividad = tramos.cerrar_inactividad(T0 + GetParam().duracion);
  EXPECT_FALSE(tramos.inactivo_desde().has_value());
  if (GetParam().evento) {
    EXPECT_THAT(resumen(inactividad), ElementsAre(unir("inactividad 0ms..", rel(T0 + GetParam().duracion))));
  } else {
    EXPECT_FALSE(inactividad.has_value());
  }
}

INSTANTIATE_TEST_SUITE_P(Casos, TramosDuracionMinima,
                         ::testing::Values(CasoDuracion{500ms, true}, CasoDuracion{499'999us, false},
                                           CasoDuracion{499'999'999ns, false}, CasoDuracion{0ns, false},
                                           CasoDuracion{-5s, false}, CasoDuracion{1h, true}));

TEST(TramosCerrar, SinNadaAbiertoNoDaNada) {
  Tramos tramos = Tramos::nuevo(politica(), T0);
  EXPECT_FALSE(tramos.cerrar_tramo(T0 + 1h).has_value());
  EXPECT_FALSE(tramos.cerrar_inactividad(T0 + 1h).has_value());
}

struct CasoRenovacion {
  std::chrono::nanoseconds transcurrido;
  bool renueva;
};

class TramosRenovacion : public ::testing::TestWithParam<CasoRenovacion> {};

TEST_P(TramosRenovacion, TramoSinCambiosSeRenuevaALosTrescientosSegundos) {
  Tramos tramos = con_tramo_en_t0();
  const Instante ahora = T0 + GetParam().transcurrido;
  const auto eventos = tramos.procesar_muestra(activa(), ahora);
  if (GetParam().renueva) {
    EXPECT_THAT(resumen(eventos), ElementsAre(unir("uso winword.exe Informe - 0ms..", rel(ahora))));
    EXPECT_EQ(tramos.actual(), (TramoApp{word(), "Informe", std::nullopt, ahora}));
  } else {
    EXPECT_THAT(eventos, IsEmpty());
    EXPECT_EQ(tramos.actual(), (TramoApp{word(), "Informe", std::nullopt, T0}));
  }
}

INSTANTIATE_TEST_SUITE_P(Casos, TramosRenovacion,
                         ::testing::Values(CasoRenovacion{2s, false},
                                           CasoRenovacion{299'999'999'999ns, false},
                                           CasoRenovacion{300s, true}, CasoRenovacion{301s, true},
                                           CasoRenovacion{-5s, false}));

class TramosCorteInactividad : public ::testing::TestWithParam<CasoRenovacion> {};

TEST_P(TramosCorteInactividad, InactividadSeCortaALaHora) {
  Tramos tramos = con_inactividad_desde_t0();
  const Instante ahora = T0 + GetParam().transcurrido;
  const auto eventos = tramos.procesar_muestra(con_inactividad(1e6, activa("Otro", excel())), ahora);
  EXPECT_FALSE(tramos.actual().has_value());  // an idle sample opens no segment
  if (GetParam().renueva) {
    EXPECT_THAT(resumen(eventos), ElementsAre(unir("inactividad 0ms..", rel(ahora))));
    EXPECT_EQ(tramos.inactivo_desde(), ahora);
  } else {
    EXPECT_THAT(eventos, IsEmpty());
    EXPECT_EQ(tramos.inactivo_desde(), T0);
  }
}

INSTANTIATE_TEST_SUITE_P(Casos, TramosCorteInactividad,
                         ::testing::Values(CasoRenovacion{3599'999'999'999ns, false},
                                           CasoRenovacion{3600s, true}, CasoRenovacion{7000s, true}));

TEST(TramosInactividad, EmpiezaEnLoMasTardioDeUltimaEntradaInicioDelTramoYReanudacion) {
  {  // the last input is the latest
    Tramos tramos = con_tramo_en_t0();
    EXPECT_THAT(resumen(tramos.procesar_muestra(con_inactividad(300), T0 + 400s)),
                ElementsAre("uso winword.exe Informe - 0ms..100000ms"));
    EXPECT_EQ(tramos.inactivo_desde(), T0 + 100s);
  }
  {  // the segment's start is the latest: it ends where it began and yields nothing
    Tramos tramos = con_tramo_en_t0();
    tramos.procesar_muestra(activa("Otro"), T0 + 200s);
    EXPECT_THAT(tramos.procesar_muestra(con_inactividad(300, activa("Otro")), T0 + 400s), IsEmpty());
    EXPECT_EQ(tramos.inactivo_desde(), T0 + 200s);
  }
  {  // the resume instant is the latest (a session start does not close the segment)
    Tramos tramos = con_tramo_en_t0();
    tramos.evento_sesion(TipoEventoSesion::inicio, T0 + 250s);
    EXPECT_THAT(resumen(tramos.procesar_muestra(con_inactividad(300), T0 + 400s)),
                ElementsAre("uso winword.exe Informe - 0ms..250000ms"));
    EXPECT_EQ(tramos.inactivo_desde(), T0 + 250s);
  }
}

TEST(TramosInactividad, AlVolverCierraEnLaUltimaEntradaYAbreElTramoAhi) {
  Tramos tramos = con_tramo_en_t0();
  tramos.procesar_muestra(con_inactividad(300), T0 + 400s);
  EXPECT_THAT(resumen(tramos.procesar_muestra(con_inactividad(2.5), T0 + 1000s)),
              ElementsAre("inactividad 100000ms..997500ms"));
  EXPECT_FALSE(tramos.inactivo_desde().has_value());
  EXPECT_EQ(tramos.actual(), (TramoApp{word(), "Informe", std::nullopt, T0 + 997'500ms}));
}

TEST(TramosInactividad, NadaInactivoEmpiezaAntesDeLaReanudacion) {
  const auto preparar = [] {
    Tramos tramos = Tramos::nuevo(politica(), T0);
    tramos.evento_sesion(TipoEventoSesion::bloqueo, T0 + 10s);
    tramos.evento_sesion(TipoEventoSesion::desbloqueo, T0 + 100s);
    // The last input lies before the unlock: the idle period opens at the unlock.
    EXPECT_THAT(tramos.procesar_muestra(con_inactividad(400), T0 + 110s), IsEmpty());
    EXPECT_EQ(tramos.inactivo_desde(), T0 + 100s);
    return tramos;
  };
  {  // activity whose last input is still before the unlock: nothing idle to record
    Tramos tramos = preparar();
    EXPECT_THAT(tramos.procesar_muestra(con_inactividad(50), T0 + 120s), IsEmpty());
    EXPECT_EQ(tramos.actual(), (TramoApp{word(), "Informe", std::nullopt, T0 + 100s}));
  }
  {
    Tramos tramos = preparar();
    EXPECT_THAT(resumen(tramos.procesar_muestra(con_inactividad(15), T0 + 120s)),
                ElementsAre("inactividad 100000ms..105000ms"));
    EXPECT_EQ(tramos.actual(), (TramoApp{word(), "Informe", std::nullopt, T0 + 105s}));
  }
}

TEST(TramosInactividad, InactividadFueraDelRangoDeInstantes) {
  // Idle times that reach back before the earliest representable instant start at it, and the
  // resume instant bounds them.
  Tramos tramos = Tramos::nuevo(politica(kMaxU64), T0);
  tramos.procesar_muestra(activa(), T0);
  EXPECT_THAT(tramos.procesar_muestra(con_inactividad(kInf), T0 + 10s), IsEmpty());
  EXPECT_EQ(tramos.inactivo_desde(), T0);
  for (double segundos : {2e10, 1e19}) {
    Tramos copia = tramos;
    EXPECT_THAT(copia.procesar_muestra(con_inactividad(segundos), T0 + 20s), IsEmpty());
    EXPECT_EQ(copia.actual(), (TramoApp{word(), "Informe", std::nullopt, T0}));
  }
}

struct CasoCambio {
  const char* nombre;
  Muestra siguiente;
};

class TramosCambio : public ::testing::TestWithParam<CasoCambio> {};

TEST_P(TramosCambio, CierraYAbreUnoNuevo) {
  Tramos tramos = Tramos::nuevo(politica(), T0);
  tramos.procesar_muestra(activa("Informe", word(), "intranet.cl"), T0);
  EXPECT_THAT(resumen(tramos.procesar_muestra(GetParam().siguiente, T0 + 10s)),
              ElementsAre("uso winword.exe Informe intranet.cl 0ms..10000ms"));
  const Muestra& m = GetParam().siguiente;
  EXPECT_EQ(tramos.actual(), (TramoApp{*m.app, m.titulo, m.dominio, T0 + 10s}));
}

INSTANTIATE_TEST_SUITE_P(
    Casos, TramosCambio,
    ::testing::Values(CasoCambio{"titulo", activa("Presupuesto", word(), "intranet.cl")},
                      CasoCambio{"sin_titulo", activa(std::nullopt, word(), "intranet.cl")},
                      CasoCambio{"bundle",
                                 activa("Informe", {"winword2.exe", "Microsoft Word"}, "intranet.cl")},
                      CasoCambio{"nombre", activa("Informe", {"winword.exe", "Word"}, "intranet.cl")},
                      CasoCambio{"dominio", activa("Informe", word(), "correo.cl")},
                      CasoCambio{"sin_dominio", activa("Informe", word(), std::nullopt)}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST(TramosCambio, TextosQueElFiltroIgualaNoCambianElTramo) {
  // Raw texts differ, filtered ones do not: blanks around, domain case, excluded titles.
  Tramos tramos = Tramos::nuevo(politica(300, {"(?i)banco"}), T0);
  tramos.procesar_muestra(activa("Banco Estado", word(), "Intranet.CL"), T0);
  EXPECT_THAT(tramos.procesar_muestra(activa("BANCO Chile", word(), " intranet.cl "), T0 + 2s), IsEmpty());
  EXPECT_THAT(tramos.procesar_muestra(activa("  Banco Estado", word(), "INTRANET.cl"), T0 + 4s), IsEmpty());
  EXPECT_EQ(tramos.actual(), (TramoApp{word(), std::nullopt, "intranet.cl", T0}));
  // The application is still recorded, without its title.
  EXPECT_THAT(resumen(tramos.cerrar_tramo(T0 + 6s)),
              ElementsAre("uso winword.exe - intranet.cl 0ms..6000ms"));
}

TEST(TramosCambio, MuestraSinAplicacionCierraElTramo) {
  Tramos tramos = con_tramo_en_t0();
  EXPECT_THAT(resumen(tramos.procesar_muestra(Muestra{}, T0 + 10s)),
              ElementsAre("uso winword.exe Informe - 0ms..10000ms"));
  EXPECT_FALSE(tramos.actual().has_value());
  EXPECT_THAT(tramos.procesar_muestra(Muestra{}, T0 + 15s), IsEmpty());
  EXPECT_THAT(tramos.procesar_muestra(activa(), T0 + 20s), IsEmpty());
  EXPECT_EQ(tramos.actual(), (TramoApp{word(), "Informe", std::nullopt, T0 + 20s}));
}

struct CasoSesion {
  TipoEventoSesion tipo;
  bool cierra;
  bool bloqueado;
  bool suspendido;
  bool pausado;
  bool reanuda;
};

class TramosSesion : public ::testing::TestWithParam<CasoSesion> {};

TEST_P(TramosSesion, CierraMarcaYReanudaSegunElTipo) {
  const CasoSesion& caso = GetParam();
  const std::string sesion = unir("sesion ", caso.tipo.nombre(), " 10000ms");
  Tramos tramos = con_tramo_en_t0();
  const auto eventos = resumen(tramos.evento_sesion(caso.tipo, T0 + 10s));
  if (caso.cierra) {
    EXPECT_THAT(eventos, ElementsAre("uso winword.exe Informe - 0ms..10000ms", sesion));
    EXPECT_FALSE(tramos.actual().has_value());
  } else {
    EXPECT_THAT(eventos, ElementsAre(sesion));
    EXPECT_TRUE(tramos.actual().has_value());
  }
  EXPECT_EQ(tramos.bloqueado(), caso.bloqueado);
  EXPECT_EQ(tramos.suspendido(), caso.suspendido);
  EXPECT_EQ(tramos.pausado(), caso.pausado);
  EXPECT_EQ(tramos.reanudado_en(), caso.reanuda ? T0 + 10s : T0);

  // An open idle period is closed after the segment, by the same kinds.
  Tramos inactivo = con_inactividad_desde_t0();
  const auto con_inactivo = resumen(inactivo.evento_sesion(caso.tipo, T0 + 10s));
  if (caso.cierra) {
    EXPECT_THAT(con_inactivo, ElementsAre("inactividad 0ms..10000ms", sesion));
  } else {
    EXPECT_THAT(con_inactivo, ElementsAre(sesion));
  }
  EXPECT_EQ(inactivo.inactivo_desde().has_value(), !caso.cierra);

  // While a flag is set, samples change nothing.
  const bool ignora = caso.bloqueado || caso.suspendido || caso.pausado;
  const auto antes = tramos.actual();
  const auto tras_muestra = tramos.procesar_muestra(activa("Otro", excel()), T0 + 20s);
  if (ignora) {
    EXPECT_THAT(tras_muestra, IsEmpty());
    EXPECT_EQ(tramos.actual(), antes);
  } else {
    EXPECT_EQ(tramos.actual()->app, excel());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Casos, TramosSesion,
    ::testing::Values(CasoSesion{TipoEventoSesion::inicio, false, false, false, false, true},
                      CasoSesion{TipoEventoSesion::fin, true, false, false, false, false},
                      CasoSesion{TipoEventoSesion::bloqueo, true, true, false, false, false},
                      CasoSesion{TipoEventoSesion::desbloqueo, false, false, false, false, true},
                      CasoSesion{TipoEventoSesion::suspension, true, false, true, false, false},
                      CasoSesion{TipoEventoSesion::reanudacion, false, false, false, false, true},
                      CasoSesion{TipoEventoSesion::pausa, true, false, false, true, false},
                      CasoSesion{TipoEventoSesion::reanudacion_pausa, false, false, false, false, true}));

TEST(TramosSesion, CadaBanderaSeQuitaSoloConSuPropiaReanudacion) {
  Tramos tramos = con_tramo_en_t0();
  tramos.evento_sesion(TipoEventoSesion::bloqueo, T0 + 10s);
  // Not de-duplicated: a second lock closes nothing and is still recorded.
  EXPECT_THAT(resumen(tramos.evento_sesion(TipoEventoSesion::bloqueo, T0 + 11s)),
              ElementsAre("sesion bloqueo 11000ms"));
  tramos.evento_sesion(TipoEventoSesion::pausa, T0 + 12s);
  tramos.evento_sesion(TipoEventoSesion::reanudacion, T0 + 13s);  // not a resume of these two
  EXPECT_TRUE(tramos.bloqueado());
  EXPECT_TRUE(tramos.pausado());
  tramos.evento_sesion(TipoEventoSesion::desbloqueo, T0 + 14s);
  EXPECT_THAT(tramos.procesar_muestra(activa(), T0 + 15s), IsEmpty());
  EXPECT_FALSE(tramos.actual().has_value());
  tramos.evento_sesion(TipoEventoSesion::reanudacion_pausa, T0 + 16s);
  tramos.procesar_muestra(activa(), T0 + 17s);
  EXPECT_EQ(tramos.actual(), (TramoApp{word(), "Informe", std::nullopt, T0 + 17s}));
  EXPECT_EQ(tramos.reanudado_en(), T0 + 16s);
}

TEST(TramosPolitica, CambioCierraElTramoYAplicaLasNuevasReglas) {
  Tramos tramos = con_tramo_en_t0();
  tramos.procesar_muestra(activa("Banco Estado"), T0 + 1s);
  tramos.evento_sesion(TipoEventoSesion::inicio, T0 + 2s);
  EXPECT_THAT(resumen(tramos.cambiar_politica(politica(60, {"(?i)banco"}), T0 + 10s)),
              ElementsAre("uso winword.exe Banco Estado - 1000ms..10000ms"));
  EXPECT_FALSE(tramos.actual().has_value());
  EXPECT_EQ(tramos.umbral_inactividad_seg(), 60u);
  EXPECT_EQ(tramos.filtro().patrones().size(), 1u);
  EXPECT_EQ(tramos.reanudado_en(), T0 + 2s);
  // The same title as before is judged by the new patterns.
  tramos.procesar_muestra(activa("Banco Estado"), T0 + 12s);
  EXPECT_EQ(tramos.actual(), (TramoApp{word(), std::nullopt, std::nullopt, T0 + 12s}));
  // And idleness by the new threshold.
  tramos.procesar_muestra(con_inactividad(60), T0 + 100s);
  EXPECT_EQ(tramos.inactivo_desde(), T0 + 40s);
}

TEST(TramosPolitica, CambioDejaAbiertaLaInactividadYLasBanderas) {
  Tramos tramos = Tramos::nuevo(politica(), T0);
  tramos.evento_sesion(TipoEventoSesion::pausa, T0 + 500s);
  tramos.evento_sesion(TipoEventoSesion::reanudacion_pausa, T0 + 600s);
  tramos.evento_sesion(TipoEventoSesion::suspension, T0 + 700s);
  Tramos abierta = con_inactividad_desde_t0();
  EXPECT_FALSE(abierta.cambiar_politica(politica(10), T0 + 500s).has_value());
  EXPECT_EQ(abierta.inactivo_desde(), T0);
  EXPECT_FALSE(tramos.cambiar_politica(politica(10), T0 + 800s).has_value());
  EXPECT_TRUE(tramos.suspendido());
  EXPECT_EQ(tramos.reanudado_en(), T0 + 600s);
}

// --- A wall clock that was set --------------------------------------------------------------------

using Monotono = std::chrono::steady_clock::time_point;
const Monotono M0 = Monotono(1h);

struct CasoReloj {
  const char* nombre;
  std::chrono::nanoseconds salto;  // how far the wall clock moved beyond the 2 s that passed
  bool inactivo;                   // an idle period is open instead of a segment
  std::vector<std::string> cerrados;
};

class TramosReloj : public ::testing::TestWithParam<CasoReloj> {};

// Readings every 2 s for 250 s, then one whose wall time moved by `salto` more than the
// monotonic 2 s: past the tolerance, what is open closes at the last agreed instant (the last
// reading) and recording resumes at the new time.
TEST_P(TramosReloj, UnRelojMovidoCierraEnLaUltimaLecturaYEmpiezaDeNuevo) {
  const CasoReloj& caso = GetParam();
  Tramos tramos = Tramos::nuevo(politica(60), T0);
  for (int s = 0; s <= 250; s += 2) {
    const Instante t = T0 + std::chrono::seconds(s);
    ASSERT_THAT(tramos.comprobar_reloj(t, M0 + std::chrono::seconds(s)), IsEmpty());
    (void)tramos.procesar_muestra(caso.inactivo ? con_inactividad(s + 100.0) : activa(), t);
  }
  const Instante ahora = T0 + 252s + caso.salto;
  EXPECT_EQ(resumen(tramos.comprobar_reloj(ahora, M0 + 252s)), caso.cerrados);
  if (!caso.cerrados.empty()) {
    EXPECT_FALSE(tramos.actual());
    EXPECT_FALSE(tramos.inactivo_desde());
    EXPECT_EQ(tramos.reanudado_en(), ahora);
    // The next active sample opens a segment at the new time.
    EXPECT_THAT(tramos.procesar_muestra(activa(), ahora), IsEmpty());
    ASSERT_TRUE(tramos.actual());
    EXPECT_EQ(tramos.actual()->inicio, ahora);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Casos, TramosReloj,
    ::testing::Values(
        // Three hours forward: without the check the segment would have lasted three hours.
        CasoReloj{"Adelante3h", 3h, false, {"uso winword.exe Informe - 0ms..250000ms"}},
        // An hour back: without it the segment would close at its own start, 250 s lost.
        CasoReloj{"Atras1h", -1h, false, {"uso winword.exe Informe - 0ms..250000ms"}},
        CasoReloj{"InactivoAdelante", 3h, true, {"inactividad 0ms..250000ms"}},
        CasoReloj{"InactivoAtras", -1h, true, {"inactividad 0ms..250000ms"}},
        // Within the tolerance either way, nothing happens.
        CasoReloj{"DentroDeLaToleranciaAdelante", TOLERANCIA_SALTO_RELOJ, false, {}},
        CasoReloj{"DentroDeLaToleranciaAtras", -TOLERANCIA_SALTO_RELOJ, false, {}},
        CasoReloj{"JustoFueraDeLaTolerancia",
                  TOLERANCIA_SALTO_RELOJ + 1ns,
                  false,
                  {"uso winword.exe Informe - 0ms..250000ms"}}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST(TramosReloj, LaPrimeraLecturaNoComparaNada) {
  Tramos tramos = con_tramo_en_t0();
  EXPECT_THAT(tramos.comprobar_reloj(T0 + 10h, M0), IsEmpty());
  EXPECT_TRUE(tramos.actual());
}

TEST(TramosIds, CadaEventoTieneUnUlidPropio) {
  Tramos tramos = con_tramo_en_t0();
  std::vector<Evento> eventos;
  const auto agregar = [&eventos](std::vector<Evento> nuevos) {
    for (auto& e : nuevos) eventos.push_back(std::move(e));
  };
  for (int i = 1; i <= 20; ++i)
    agregar(tramos.procesar_muestra(activa(unir("T", std::to_string(i))), T0 + i * 1s));
  agregar(tramos.procesar_muestra(con_inactividad(400), T0 + 500s));
  agregar(tramos.evento_sesion(TipoEventoSesion::bloqueo, T0 + 600s));
  ASSERT_EQ(eventos.size(), 23u);
  std::set<std::string> vistos;
  for (const Evento& e : eventos) {
    EXPECT_EQ(e.id().size(), 26u);
    EXPECT_EQ(e.id().find_first_not_of("0123456789ABCDEFGHJKMNPQRSTVWXYZ"), std::string::npos) << e.id();
    vistos.insert(e.id());
  }
  EXPECT_EQ(vistos.size(), eventos.size());
}

}  // namespace
}  // namespace agente
