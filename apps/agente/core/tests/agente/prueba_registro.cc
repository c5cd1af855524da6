// What the host feeds the agent: permissions, the session start, samples and session events,
// and the two words derived from the state.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "agente/agente_impl.h"
#include "ayuda_agente.h"

namespace agente::pruebas {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

Muestra muestra_de(std::string exe, double inactivo = 0.0) {
  return Muestra{AppInfo{exe, exe}, std::string("Documento"), std::nullopt, inactivo};
}

// Makes every insert into eventos fail, behind the queue's back.
void romper_eventos(const std::filesystem::path& archivo) {
  sqlite3* db = nullptr;
  const std::u8string u8 = archivo.u8string();
  ASSERT_EQ(sqlite3_open(std::string(u8.begin(), u8.end()).c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  const int rc = sqlite3_exec(
      db, "CREATE TRIGGER lleno BEFORE INSERT ON eventos BEGIN SELECT RAISE(ABORT, 'cola llena'); END;",
      nullptr, nullptr, &error);
  EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

// --- Derived words ----------------------------------------------------------------------------

struct CasoFaltantes {
  const char* nombre;
  bool titulos, dominios, capturas, dominios_soportados;
  Permisos permisos;
  std::vector<std::string> faltan;
};

class PermisosFaltantes : public ::testing::TestWithParam<CasoFaltantes> {};

TEST_P(PermisosFaltantes, SoloFaltaLoQueLaPoliticaNecesita) {
  const CasoFaltantes& c = GetParam();
  Politica p = Politica::por_defecto();
  p.registrarTitulos = c.titulos;
  p.registrarDominios = c.dominios;
  p.capturas.habilitadas = c.capturas;
  EstadoInterno e{.tramos = Tramos::nuevo(p, inicio_reloj_manual()), .politica = p};
  e.dominios_soportados = c.dominios_soportados;
  e.permisos = c.permisos;
  EXPECT_EQ(e.permisos_faltantes(), c.faltan);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, PermisosFaltantes,
    ::testing::Values(
        CasoFaltantes{
            "todos", true, true, true, true, {}, {"accesibilidad", "automatizacion", "grabacionPantalla"}},
        CasoFaltantes{
            "sinDominiosEnElSistema", true, true, true, false, {}, {"accesibilidad", "grabacionPantalla"}},
        CasoFaltantes{"nadaQueNecesitar", false, false, false, true, {}, {}},
        CasoFaltantes{"concedidos", true, true, true, true, {true, true, true}, {}},
        CasoFaltantes{"soloCapturas", false, false, true, true, {true, false, true}, {"grabacionPantalla"}}),
    [](const auto& info) { return std::string(info.param.nombre); });

struct CasoLatido {
  const char* nombre;
  std::vector<TipoEventoSesion::Valor> sesiones;
  double inactivo;  // one sample with these idle seconds, when not negative
  bool permisos;
  EstadoLatido esperado;
};

class EstadoLatidoDerivado : public ::testing::TestWithParam<CasoLatido> {};

TEST_P(EstadoLatidoDerivado, LaPrimeraReglaQueSeCumple) {
  const CasoLatido& c = GetParam();
  Politica p = Politica::por_defecto();  // titles on, captures off
  Instante t = inicio_reloj_manual();
  EstadoInterno e{.tramos = Tramos::nuevo(p, t), .politica = p};
  e.dominios_soportados = false;
  e.permisos = Permisos{c.permisos, c.permisos, c.permisos};
  for (auto tipo : c.sesiones) e.tramos.evento_sesion(tipo, t += 1s);
  if (c.inactivo >= 0) e.tramos.procesar_muestra(muestra_de("a.exe", c.inactivo), t += 1s);
  EXPECT_EQ(e.estado_latido(), c.esperado);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, EstadoLatidoDerivado,
    ::testing::Values(
        CasoLatido{"activo", {}, 0, true, EstadoLatido::activo},
        CasoLatido{"inactivoPorOcio", {}, 400, true, EstadoLatido::inactivo},
        CasoLatido{"bloqueado", {TipoEventoSesion::bloqueo}, -1, true, EstadoLatido::inactivo},
        CasoLatido{"suspendido", {TipoEventoSesion::suspension}, -1, true, EstadoLatido::inactivo},
        CasoLatido{
            "faltaPermisoGanaABloqueo", {TipoEventoSesion::bloqueo}, -1, false, EstadoLatido::sin_permisos},
        CasoLatido{"pausaGanaATodo", {TipoEventoSesion::pausa}, 400, false, EstadoLatido::pausado}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST(NombreEstadoLatido, LasCuatroPalabras) {
  EXPECT_EQ(nombre_estado_latido(EstadoLatido::activo), "activo");
  EXPECT_EQ(nombre_estado_latido(EstadoLatido::inactivo), "inactivo");
  EXPECT_EQ(nombre_estado_latido(EstadoLatido::sin_permisos), "sin_permisos");
  EXPECT_EQ(nombre_estado_latido(EstadoLatido::pausado), "pausado");
}

// --- Recording --------------------------------------------------------------------------------

class RegistroAgente : public PruebaAgente {};

TEST_F(RegistroAgente, FijarPermisosReemplazaLosTres) {
  auto agente = crear();
  ASSERT_TRUE(agente);
  agente->fijar_permisos({true, false, true});
  EXPECT_EQ(agente->bloquear_estado()->permisos, (Permisos{true, false, true}));
  agente->fijar_permisos({false, true, false});
  EXPECT_EQ(agente->bloquear_estado()->permisos, (Permisos{false, true, false}));
}

TEST_F(RegistroAgente, DesvinculadoNadaSeRegistraYTodoTieneExito) {
  auto agente = crear();
  ASSERT_TRUE(agente);
  agente->registrar_inicio_sesion();
  agente->registrar_muestra(muestra_de("a.exe"));
  reloj().avanzar(10s);
  agente->registrar_muestra(muestra_de("b.exe"));
  EXPECT_TRUE(agente->registrar_evento_sesion(TipoEventoSesion::bloqueo));
  EXPECT_TRUE(agente->registrar_evento_sesion(TipoEventoSesion::pausa));  // even a forbidden pause
  EXPECT_EQ(agente->cola().contar_eventos(), 0);
  auto estado = agente->bloquear_estado();
  EXPECT_FALSE(estado->tramos.actual());
  EXPECT_FALSE(estado->tramos.bloqueado());
  EXPECT_FALSE(estado->sesion_iniciada);
}

TEST_F(RegistroAgente, RevocadoConTokenTampocoRegistra) {
  {
    auto cola = Cola::abrir(dir_datos() / "cola.sqlite3");
    ASSERT_TRUE(cola);
    ASSERT_TRUE(cola->guardar_kv("revocado", "1"));
  }
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  agente->registrar_inicio_sesion();
  agente->registrar_muestra(muestra_de("a.exe"));
  EXPECT_TRUE(agente->registrar_evento_sesion(TipoEventoSesion::suspension));
  EXPECT_EQ(agente->cola().contar_eventos(), 0);
  EXPECT_FALSE(agente->bloquear_estado()->tramos.actual());
}

TEST_F(RegistroAgente, VinculadoLasMuestrasCierranTramosEnLaCola) {
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  agente->registrar_muestra(muestra_de("a.exe"));
  reloj().avanzar(10s);
  agente->registrar_muestra(muestra_de("b.exe"));
  const auto eventos = eventos_en_cola(*agente);
  ASSERT_EQ(eventos.size(), 1u);
  const auto* uso = std::get_if<UsoApp>(&eventos[0].variante());
  ASSERT_NE(uso, nullptr);
  EXPECT_EQ(uso->app.bundleId, "a.exe");
  EXPECT_EQ(uso->inicio, inicio_reloj_manual());
  EXPECT_EQ(uso->fin, inicio_reloj_manual() + 10s);
}

// The employee's record must not change because the PC's clock was set: the segment ends at
// the last sample before the clock moved, and a new one starts at the new time.
TEST_F(RegistroAgente, UnRelojPuestoEnHoraNoInventaNiBorraTiempo) {
  for (const auto salto : {std::chrono::nanoseconds(3h), std::chrono::nanoseconds(-1h)}) {
    SCOPED_TRACE(salto.count());
    auto agente = crear_vinculado();
    ASSERT_TRUE(agente);
    (void)agente->cola().vaciar();
    const Instante inicio = reloj().ahora_utc();
    for (int s = 0; s < 125; ++s) {
      agente->registrar_muestra(muestra_de("a.exe"));
      reloj().avanzar(2s);
    }
    const Instante ultima = reloj().ahora_utc() - 2s;
    // Set while the next 2 s pass: the monotonic clock knows nothing of it.
    reloj().fijar_utc(reloj().ahora_utc() + salto);
    agente->registrar_muestra(muestra_de("a.exe"));
    const Instante puesta = reloj().ahora_utc();
    reloj().avanzar(10s);
    agente->registrar_muestra(muestra_de("b.exe"));

    const auto eventos = eventos_en_cola(*agente);
    ASSERT_EQ(eventos.size(), 2u);
    const auto* antes = std::get_if<UsoApp>(&eventos[0].variante());
    const auto* despues = std::get_if<UsoApp>(&eventos[1].variante());
    ASSERT_TRUE(antes && despues);
    EXPECT_EQ(antes->inicio, inicio);
    EXPECT_EQ(antes->fin, ultima);
    EXPECT_EQ(despues->inicio, puesta);
    EXPECT_EQ(despues->fin, puesta + 10s);
    reloj().fijar_utc(inicio);
  }
}

TEST_F(RegistroAgente, ElInicioDeSesionSeEncolaUnaVezPorEjecucion) {
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  agente->registrar_inicio_sesion();
  agente->registrar_inicio_sesion();
  EXPECT_THAT(sesiones_en_cola(*agente), ElementsAre("inicio"));
  EXPECT_TRUE(agente->bloquear_estado()->sesion_iniciada);
}

TEST_F(RegistroAgente, UnaPausaNoPermitidaFallaYNoCambiaNada) {
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  auto r = agente->registrar_evento_sesion(TipoEventoSesion::pausa);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorApi(ErrorApi::Otro{"La municipalidad no permite pausar el agente"}));
  EXPECT_FALSE(agente->bloquear_estado()->tramos.pausado());
  EXPECT_EQ(agente->cola().contar_eventos(), 0);

  // Ending a pause is always accepted.
  EXPECT_TRUE(agente->registrar_evento_sesion(TipoEventoSesion::reanudacion_pausa));
  EXPECT_THAT(sesiones_en_cola(*agente), ElementsAre("reanudacion_pausa"));
}

TEST_F(RegistroAgente, UnaPausaPermitidaSeRegistra) {
  {
    auto cola = Cola::abrir(dir_datos() / "cola.sqlite3");
    ASSERT_TRUE(cola);
    Politica p = Politica::por_defecto();
    p.permitirPausa = true;
    ASSERT_TRUE(cola->guardar_kv("politica", p.a_texto()));
  }
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  EXPECT_TRUE(agente->registrar_evento_sesion(TipoEventoSesion::pausa));
  EXPECT_TRUE(agente->bloquear_estado()->tramos.pausado());
  EXPECT_THAT(sesiones_en_cola(*agente), ElementsAre("pausa"));
}

TEST_F(RegistroAgente, UnaColaQueNoEscribeDejaElErrorDeLaMuestraYElCambioDeTramos) {
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  agente->registrar_muestra(muestra_de("a.exe"));
  romper_eventos(dir_datos() / "cola.sqlite3");
  reloj().avanzar(10s);
  agente->registrar_muestra(muestra_de("b.exe"));

  auto estado = agente->bloquear_estado();
  EXPECT_EQ(estado->ultimo_error, "almacenamiento local: cola llena");
  ASSERT_TRUE(estado->tramos.actual());
  EXPECT_EQ(estado->tramos.actual()->app.bundleId, "b.exe");
}

TEST_F(RegistroAgente, UnaColaQueNoEscribeDevuelveElErrorDelEventoDeSesion) {
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  romper_eventos(dir_datos() / "cola.sqlite3");
  auto r = agente->registrar_evento_sesion(TipoEventoSesion::bloqueo);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorApi(ErrorApi::Almacenamiento{"cola llena"}));
  auto estado = agente->bloquear_estado();
  EXPECT_TRUE(estado->tramos.bloqueado());
  EXPECT_FALSE(estado->ultimo_error);
}

TEST_F(RegistroAgente, ElInicioDeSesionIgnoraUnaColaQueNoEscribe) {
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  romper_eventos(dir_datos() / "cola.sqlite3");
  agente->registrar_inicio_sesion();
  auto estado = agente->bloquear_estado();
  EXPECT_TRUE(estado->sesion_iniciada);
  EXPECT_FALSE(estado->ultimo_error);
}

// The exclusion patterns see the whole title the host sends (trimmed), not the part kept: a
// title is cut to 300 characters only once no pattern matched it.
struct CasoTituloLargo {
  const char* nombre;
  std::string titulo;                   // 400 characters between the blanks
  std::optional<std::string> guardado;  // what the queued event keeps
};

void PrintTo(const CasoTituloLargo& caso, std::ostream* os) { *os << caso.nombre; }

class RegistroTituloLargo : public RegistroAgente, public ::testing::WithParamInterface<CasoTituloLargo> {};

TEST_P(RegistroTituloLargo, SeFiltraEnteroYSeCortaDespues) {
  const CasoTituloLargo& caso = GetParam();
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  Politica politica = Politica::por_defecto();
  politica.patronesTituloExcluidos = {"(?i)cuenta bancaria"};
  agente->aplicar_politica(politica);
  (void)agente->cola().vaciar();

  agente->registrar_muestra(
      Muestra{AppInfo{"a.exe", "A"}, " \t" + caso.titulo + "\u3000 ", std::nullopt, 0.0});
  reloj().avanzar(10s);
  agente->registrar_muestra(muestra_de("b.exe"));
  const auto eventos = eventos_en_cola(*agente);
  ASSERT_EQ(eventos.size(), 1u);
  const auto* uso = std::get_if<UsoApp>(&eventos[0].variante());
  ASSERT_NE(uso, nullptr);
  EXPECT_EQ(uso->ventana.titulo, caso.guardado);
}

std::string enes(int n) {
  std::string texto;
  for (int i = 0; i < n; ++i) texto += "\u00f1";
  return texto;
}

INSTANTIATE_TEST_SUITE_P(
    Casos, RegistroTituloLargo,
    ::testing::Values(
        // "Cuenta bancaria" (15 characters) from the 350th character on, 36 more after it.
        CasoTituloLargo{"coincideEnElCaracter350", enes(349) + "Cuenta bancaria" + enes(36), std::nullopt},
        CasoTituloLargo{"sinCoincidencia", enes(349) + "Cuenta bancarja" + enes(36), enes(300)}),
    [](const auto& info) { return std::string(info.param.nombre); });

}  // namespace
}  // namespace agente::pruebas
