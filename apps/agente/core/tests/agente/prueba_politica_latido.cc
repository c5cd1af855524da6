// The policy refresh, the installation of a policy, and the heartbeat with its body and reply.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "agente/agente_impl.h"
#include "agente/latido.h"
#include "ayuda_agente.h"

namespace agente::pruebas {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kRevocado = R"({"error":{"code":"AGENTE_REVOCADO","message":"revocado"}})";

Muestra muestra_de(std::string exe, double inactivo = 0.0) {
  return Muestra{AppInfo{exe, exe}, std::nullopt, std::nullopt, inactivo};
}

Evento sesion(std::string id) {
  return Evento(Sesion{std::move(id), TipoEventoSesion::bloqueo, inicio_reloj_manual()});
}

// --- The records ------------------------------------------------------------------------------

TEST(LatidoTexto, CompactoEnSuOrdenYConLasComillasEscapadas) {
  Latido latido{EstadoLatido::sin_permisos, "1.0 \"beta\"\\\n", -1, {false, true, false}};
  EXPECT_EQ(latido.a_texto(),
            R"({"estado":"sin_permisos","versionAgente":"1.0 \"beta\"\\\n","pendientesEnCola":-1,)"
            R"("permisos":{"accesibilidad":false,"grabacionPantalla":true,"automatizacion":false}})");
}

struct CasoRespuesta {
  const char* nombre;
  const char* json;
  std::optional<RespuestaLatido> esperada;  // none: an error
  const char* error;
};

class RespuestaLatidoLeida : public ::testing::TestWithParam<CasoRespuesta> {};

TEST_P(RespuestaLatidoLeida, ComoLosDemasRegistrosDeRespuesta) {
  const CasoRespuesta& c = GetParam();
  auto leida = RespuestaLatido::desde_valor(nlohmann::json::parse(c.json));
  if (c.esperada) {
    ASSERT_TRUE(leida) << leida.error();
    EXPECT_EQ(*leida, *c.esperada);
  } else {
    ASSERT_FALSE(leida);
    EXPECT_EQ(leida.error(), c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Casos, RespuestaLatidoLeida,
    ::testing::Values(
        CasoRespuesta{"vacio", "{}", RespuestaLatido{}, ""},
        CasoRespuesta{"ambos", R"({"avisoAceptado":true,"politicaVersion":7,"otro":[1]})",
                      RespuestaLatido{7, true}, ""},
        CasoRespuesta{"nulos", R"({"politicaVersion":null,"avisoAceptado":null})", RespuestaLatido{}, ""},
        CasoRespuesta{"arreglo", "[-3,false]", RespuestaLatido{-3, false}, ""},
        CasoRespuesta{"arregloCorto", "[9]", RespuestaLatido{9, std::nullopt}, ""},
        CasoRespuesta{"arregloLargo", "[1,true,3]", std::nullopt,
                      "invalid length 3, expected fewer elements in array"},
        CasoRespuesta{"nulo", "null", std::nullopt, "invalid type: null, expected struct RespuestaLatido"},
        CasoRespuesta{"versionDeTexto", R"({"politicaVersion":"7"})", std::nullopt,
                      "invalid type: string \"7\", expected i64"},
        CasoRespuesta{"avisoNumero", R"({"avisoAceptado":1})", std::nullopt,
                      "invalid type: integer `1`, expected a boolean"}),
    [](const auto& info) { return std::string(info.param.nombre); });

// --- Heartbeat --------------------------------------------------------------------------------

class LatidoAgente : public PruebaAgente {
 protected:
  std::vector<Solicitud> latidos() const { return solicitudes_a(RUTA_LATIDO); }
};

TEST_F(LatidoAgente, ElCuerpoByteAByte) {
  servidor().responder("POST", std::string(RUTA_LATIDO), Respuesta::json(200, "{}"));
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  agente->fijar_permisos({true, true, false});
  ASSERT_TRUE(agente->cola().encolar_eventos({sesion("01A"), sesion("01B"), sesion("01C")}));

  agente->enviar_latido(std::string(TOKEN_PRUEBA), false);

  const auto enviados = latidos();
  ASSERT_EQ(enviados.size(), 1u);
  EXPECT_EQ(enviados[0].cuerpo,
            R"({"estado":"activo","versionAgente":"0.1.0","pendientesEnCola":3,)"
            R"("permisos":{"accesibilidad":true,"grabacionPantalla":true,"automatizacion":false}})");
  EXPECT_EQ(enviados[0].cabeceras.valor("Content-Type"), "application/json");
  EXPECT_EQ(enviados[0].cabeceras.valor("Authorization"), "Agent tok-prueba-1");
  auto estado = agente->bloquear_estado();
  EXPECT_EQ(estado->ultimo_latido, reloj().ahora_utc());
  EXPECT_EQ(estado->proximo_latido, reloj().ahora_monotono() + 60s);
  EXPECT_TRUE(estado->en_linea);
}

TEST_F(LatidoAgente, SinPermisosSalvoEnPausa) {
  servidor().responder("POST", std::string(RUTA_LATIDO), Respuesta::json(200, "{}"));
  {
    auto cola = Cola::abrir(dir_datos() / "cola.sqlite3");
    ASSERT_TRUE(cola);
    Politica p = Politica::por_defecto();
    p.permitirPausa = true;
    ASSERT_TRUE(cola->guardar_kv("politica", p.a_texto()));
  }
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  agente->enviar_latido(std::string(TOKEN_PRUEBA), true);
  ASSERT_TRUE(agente->registrar_evento_sesion(TipoEventoSesion::pausa));
  agente->enviar_latido(std::string(TOKEN_PRUEBA), true);

  const auto enviados = latidos();
  ASSERT_EQ(enviados.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(enviados[0].cuerpo)["estado"], "sin_permisos");
  EXPECT_EQ(nlohmann::json::parse(enviados[1].cuerpo)["estado"], "pausado");
}

TEST_F(LatidoAgente, CadaIntervaloYEnCadaCicloForzado) {
  servidor().responder("GET", std::string(RUTA_POLITICA), Respuesta::json(200, "{}"));
  servidor().responder("POST", std::string(RUTA_LATIDO), Respuesta::json(200, "{}"));
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  agente->ciclo_sincronizacion(false);
  ASSERT_EQ(latidos().size(), 1u);
  reloj().avanzar(59s);
  agente->ciclo_sincronizacion(false);
  EXPECT_EQ(latidos().size(), 1u);
  reloj().avanzar(1s);
  agente->ciclo_sincronizacion(false);
  EXPECT_EQ(latidos().size(), 2u);
  reloj().avanzar(1s);
  agente->ciclo_sincronizacion(true);
  EXPECT_EQ(latidos().size(), 3u) << "a forced cycle always sends one";
}

TEST_F(LatidoAgente, IntervaloCeroEsUnLatidoPorCiclo) {
  servidor().responder("GET", std::string(RUTA_POLITICA), Respuesta::json(200, "{}"));
  servidor().responder("POST", std::string(RUTA_LATIDO), Respuesta::json(200, "{}"));
  Config config = config_base();
  config.intervaloLatidoSeg = 0;
  auto agente = crear_vinculado(config);
  ASSERT_TRUE(agente);
  for (int i = 0; i < 3; ++i) agente->ciclo_sincronizacion(false);
  EXPECT_EQ(latidos().size(), 3u);
}

TEST_F(LatidoAgente, UnIntervaloIrrepresentableNoVuelveATocarEnEstaEjecucion) {
  servidor().responder("POST", std::string(RUTA_LATIDO), Respuesta::json(200, "{}"));
  Config config = config_base();
  config.intervaloLatidoSeg = std::numeric_limits<std::uint64_t>::max();
  auto agente = crear_vinculado(config);
  ASSERT_TRUE(agente);
  agente->enviar_latido(std::string(TOKEN_PRUEBA), false);
  EXPECT_EQ(agente->bloquear_estado()->proximo_latido, InstanteMonotono::max());
  reloj().avanzar(24h * 365);
  agente->enviar_latido(std::string(TOKEN_PRUEBA), false);
  EXPECT_EQ(latidos().size(), 1u);
}

struct CasoVersion {
  const char* nombre;
  const char* respuesta;
  bool pide_politica;
};

class VersionAnunciada : public LatidoAgente, public ::testing::WithParamInterface<CasoVersion> {};

TEST_P(VersionAnunciada, SoloUnaMayorSePideEnElCicloSiguiente) {
  const CasoVersion& c = GetParam();
  servidor().responder("GET", std::string(RUTA_POLITICA), Respuesta::json(200, R"({"version":7})"));
  servidor().responder("POST", std::string(RUTA_LATIDO), Respuesta::json(200, c.respuesta));
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  agente->ciclo_sincronizacion(false);  // policy 7, then the heartbeat's announcement
  ASSERT_EQ(solicitudes_a(RUTA_POLITICA).size(), 1u);
  EXPECT_EQ(agente->bloquear_estado()->politica_pendiente, c.pide_politica);

  agente->ciclo_sincronizacion(false);
  EXPECT_EQ(solicitudes_a(RUTA_POLITICA).size(), c.pide_politica ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Casos, VersionAnunciada,
                         ::testing::Values(CasoVersion{"mayor", R"({"politicaVersion":8})", true},
                                           CasoVersion{"igual", R"({"politicaVersion":7})", false},
                                           CasoVersion{"menor", R"({"politicaVersion":-8})", false},
                                           CasoVersion{"nula", R"({"politicaVersion":null})", false},
                                           CasoVersion{"ausente", "{}", false}),
                         [](const auto& info) { return std::string(info.param.nombre); });

TEST_F(LatidoAgente, AvisoAceptadoCambiaLaPoliticaSoloEnMemoria) {
  servidor().responder("GET", std::string(RUTA_POLITICA),
                       Respuesta::json(200, R"({"version":3,"avisoAceptado":true})"));
  servidor().responder("POST", std::string(RUTA_LATIDO), Respuesta::json(200, R"({"avisoAceptado":false})"));
  servidor().responder("POST", std::string(RUTA_LATIDO), Respuesta::json(200, R"({"avisoAceptado":null})"));
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  agente->ciclo_sincronizacion(false);
  const auto guardada = agente->cola().leer_kv("politica");

  {
    auto estado = agente->bloquear_estado();
    EXPECT_EQ(estado->politica.avisoAceptado, false);
    EXPECT_EQ(estado->politica.version, 3);
  }
  EXPECT_EQ(agente->cola().leer_kv("politica"), guardada);
  auto almacenada = Politica::desde_texto(guardada.value_or(""));
  ASSERT_TRUE(almacenada);
  EXPECT_EQ(almacenada->avisoAceptado, true);

  // An absent (null) answer leaves the value as the last one made it.
  agente->ciclo_sincronizacion(true);
  EXPECT_EQ(agente->bloquear_estado()->politica.avisoAceptado, false);
}

TEST_F(LatidoAgente, UnaRespuestaSinNadaSoloAvanzaElLatido) {
  servidor().responder("POST", std::string(RUTA_LATIDO),
                       Respuesta::json(200, R"({"politicaVersion":null,"avisoAceptado":null})"));
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  agente->manejar_error(ErrorApi::Otro{"antes"});
  const Politica antes = agente->bloquear_estado()->politica;
  agente->enviar_latido(std::string(TOKEN_PRUEBA), true);

  auto estado = agente->bloquear_estado();
  EXPECT_EQ(estado->politica, antes);
  EXPECT_TRUE(estado->politica_pendiente);  // as it was
  EXPECT_EQ(estado->ultimo_latido, reloj().ahora_utc());
  EXPECT_EQ(estado->fallos, 0u);
  EXPECT_EQ(estado->ultimo_error, "antes");
}

TEST_F(LatidoAgente, Un204VacioEsRespuestaInesperadaYElLatidoSigueDebido) {
  servidor().responder("GET", std::string(RUTA_POLITICA), Respuesta::json(200, "{}"));
  servidor().responder("POST", std::string(RUTA_LATIDO), Respuesta::vacia(204));
  servidor().responder("POST", std::string(RUTA_LATIDO), Respuesta::json(200, "{}"));
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  const InstanteMonotono creado = reloj().ahora_monotono();
  agente->ciclo_sincronizacion(false);
  {
    auto estado = agente->bloquear_estado();
    EXPECT_EQ(estado->ultimo_error,
              "respuesta inesperada: invalid type: null, expected struct RespuestaLatido");
    EXPECT_EQ(estado->fallos, 1u);
    EXPECT_EQ(estado->proximo_latido, creado);
    EXPECT_FALSE(estado->ultimo_latido);
  }
  reloj().avanzar(1s);
  agente->ciclo_sincronizacion(false);
  EXPECT_EQ(latidos().size(), 1u) << "not before the backoff ends";
  reloj().avanzar(1s);
  agente->ciclo_sincronizacion(false);
  EXPECT_EQ(latidos().size(), 2u);
  EXPECT_EQ(agente->bloquear_estado()->fallos, 0u);
}

TEST_F(LatidoAgente, UnaRevocacionEnElLatidoLoBorraTodo) {
  servidor().responder("GET", std::string(RUTA_POLITICA), Respuesta::json(200, "{}"));
  servidor().responder("POST", std::string(RUTA_LATIDO), Respuesta::json(401, kRevocado));
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  ASSERT_TRUE(
      agente->cola().insertar_captura({"01CAP", "capturas/01CAP.jpg", "2024-05-06T10:00:00.000Z", 0}));
  agente->ciclo_sincronizacion(false);

  EXPECT_EQ(almacen().borrados(), 1);
  EXPECT_FALSE(almacen().token());
  EXPECT_EQ(agente->cola().contar_capturas(), 0);
  EXPECT_EQ(agente->cola().leer_kv("revocado"), "1");
  auto estado = agente->bloquear_estado();
  EXPECT_TRUE(estado->revocado);
  EXPECT_FALSE(estado->token);
}

// --- Policy refresh ---------------------------------------------------------------------------

class RefrescoPolitica : public PruebaAgente {
 protected:
  void SetUp() override {
    servidor().responder("POST", std::string(RUTA_LATIDO), Respuesta::json(200, "{}"));
  }
};

TEST_F(RefrescoPolitica, UnaPoliticaIgualSeGuardaOtraVezYElTramoSigue) {
  servidor().responder("GET", std::string(RUTA_POLITICA), Respuesta::json(200, "{}"));
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  agente->registrar_muestra(muestra_de("a.exe"));
  reloj().avanzar(10s);
  agente->ciclo_sincronizacion(false);

  EXPECT_EQ(agente->cola().leer_kv("politica"), Politica::por_defecto().a_texto());
  EXPECT_EQ(agente->cola().contar_eventos(), 0);
  auto estado = agente->bloquear_estado();
  ASSERT_TRUE(estado->tramos.actual());
  EXPECT_EQ(estado->tramos.actual()->inicio, inicio_reloj_manual());
  EXPECT_FALSE(estado->politica_pendiente);
}

TEST_F(RefrescoPolitica, SoloLaVersionDistintaCierraElTramoAbierto) {
  servidor().responder("GET", std::string(RUTA_POLITICA), Respuesta::json(200, R"({"version":2})"));
  // The closing event stays queued for the test to see.
  servidor().responder("POST", std::string(RUTA_EVENTOS), Respuesta::json(503, "{}"));
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  agente->registrar_muestra(muestra_de("a.exe"));
  reloj().avanzar(10s);
  agente->ciclo_sincronizacion(false);

  EXPECT_EQ(agente->cola().leer_kv("politica"), politica_version(2).a_texto());
  const auto eventos = eventos_en_cola(*agente);
  ASSERT_EQ(eventos.size(), 1u);
  const auto* uso = std::get_if<UsoApp>(&eventos[0].variante());
  ASSERT_NE(uso, nullptr);
  EXPECT_EQ(uso->fin, inicio_reloj_manual() + 10s);
  {
    auto estado = agente->bloquear_estado();
    EXPECT_FALSE(estado->tramos.actual());
    EXPECT_EQ(estado->politica.version, 2);
  }
  // The next active sample opens a new segment.
  reloj().avanzar(1s);
  agente->registrar_muestra(muestra_de("a.exe"));
  EXPECT_EQ(agente->bloquear_estado()->tramos.actual()->inicio, inicio_reloj_manual() + 11s);
}

TEST_F(RefrescoPolitica, UnCambioDuranteLaInactividadLaDejaAbierta) {
  servidor().responder("GET", std::string(RUTA_POLITICA), Respuesta::json(200, R"({"version":4})"));
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  agente->registrar_muestra(muestra_de("a.exe", 400));
  const auto desde = agente->bloquear_estado()->tramos.inactivo_desde();
  ASSERT_TRUE(desde);
  const auto antes = agente->cola().contar_eventos();
  reloj().avanzar(10s);
  agente->aplicar_politica(politica_version(4));

  EXPECT_EQ(agente->cola().contar_eventos(), antes);
  EXPECT_EQ(agente->bloquear_estado()->tramos.inactivo_desde(), desde);
}

TEST_F(RefrescoPolitica, LaPoliticaNuevaGobiernaLasMuestrasSiguientes) {
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  Politica p = politica_version(5);
  p.inactividadUmbralSeg = 0;  // taken as 1 s
  p.patronesTituloExcluidos = {"(?i)banco"};
  agente->aplicar_politica(p);
  auto estado = agente->bloquear_estado();
  EXPECT_EQ(estado->politica, p);
  EXPECT_EQ(estado->tramos.umbral_inactividad_seg(), 1u);
}

TEST_F(RefrescoPolitica, UnaRespuestaIlegibleNoCambiaLaPoliticaYTerminaElCiclo) {
  servidor().responder("GET", std::string(RUTA_POLITICA), Respuesta::json(200, R"({"version":"siete"})"));
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  agente->ciclo_sincronizacion(false);

  EXPECT_EQ(servidor().numero_solicitudes(), 1u) << "no heartbeat after a failed refresh";
  EXPECT_EQ(agente->cola().leer_kv("politica"), std::nullopt);
  auto estado = agente->bloquear_estado();
  EXPECT_EQ(estado->ultimo_error, "respuesta inesperada: invalid type: string \"siete\", expected i64");
  EXPECT_EQ(estado->politica, Politica::por_defecto());
  EXPECT_TRUE(estado->politica_pendiente);
  EXPECT_EQ(estado->fallos, 1u);
}

// A policy whose patterns would take seconds to compile and hundreds of megabytes: installing
// it neither makes the host's status call wait nor takes long, and no title is kept under it.
TEST_F(LatidoAgente, UnaPoliticaHostilNoHaceEsperarAlEstado) {
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  agente->registrar_muestra(Muestra{AppInfo{"a.exe", "A"}, std::string("Planilla"), std::nullopt, 0.0});
  Politica hostil = Politica::por_defecto();
  for (int i = 0; i < 200; ++i)
    hostil.patronesTituloExcluidos.push_back("\\w{120}(?:" + std::to_string(i) + ")?");

  auto instalada = std::async(std::launch::async, [&] { agente->aplicar_politica(hostil); });
  std::chrono::steady_clock::duration peor{};
  while (instalada.wait_for(0s) != std::future_status::ready) {
    const auto inicio = std::chrono::steady_clock::now();
    (void)agente->estado();
    peor = std::max(peor, std::chrono::steady_clock::now() - inicio);
    if (peor > 2s) break;
  }
  // The status call never waits for the patterns; the limit leaves room for a loaded machine.
  EXPECT_LT(peor, 1s);
  ASSERT_EQ(instalada.wait_for(10s), std::future_status::ready);
  instalada.get();

  auto estado = agente->bloquear_estado();
  EXPECT_TRUE(estado->tramos.filtro().patron_invalido());
  EXPECT_EQ(estado->tramos.filtro().titulo(std::string("Planilla")), std::nullopt);
}

}  // namespace
}  // namespace agente::pruebas
