// The frame of a sync cycle (gates, order of phases), the backoff after failed exchanges, the
// success bookkeeping and the wipe after a revocation. Cycles are driven directly and time is
// moved by hand.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "agente/agente_impl.h"
#include "ayuda_agente.h"

namespace agente::pruebas {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Drives an agent's sync cycle step by step against a fake server and a manual clock, then checks
// which requests left and what the locked state recorded. Each test creates an agent with or
// without a token and queues replies per method and route. It calls ciclo_sincronizacion either
// unforced or forced, and moves reloj() by hand so backoff deadlines can be hit to the
// millisecond. manejar_error and registrar_exito are also called directly to check the failure
// count, the retry deadline and the online flag without a server. The revocation tests check the
// wipe and that a mark persisted in the queue keeps later runs silent.
const std::string kCaido = R"({"error":{"code":"CAIDO","message":"servidor caido"}})";
// Error body carrying the code that, returned with a 401 on the policy GET, makes the agent treat
// itself as revoked.
const std::string kRevocado = R"({"error":{"code":"AGENTE_REVOCADO","message":"revocado"}})";

// Builds a sample whose AppInfo uses exe for both fields, with both optionals empty and a zero
// number. It is used to give the agent an open usage segment before a revocation.
Muestra muestra_de(std::string exe) { return Muestra{AppInfo{exe, exe}, std::nullopt, std::nullopt, 0.0}; }

class SincronizacionAgente : public PruebaAgente {
 protected:
  // Counts only the policy GETs, so the backoff loop can ignore any other route the cycle might
  // touch.
  std::size_t gets_politica() const { return solicitudes_a(RUTA_POLITICA).size(); }
};

// --- Gates ------------------------------------------------------------------------------------

TEST_F(SincronizacionAgente, SinTokenUnCicloNoEnviaNadaNiCambiaNada) {
  // crear gives an agent with no token. Neither an unforced nor a forced cycle may reach the
  // server, and the state keeps its initial values: policy pending, no failures, offline.
  auto agente = crear();
  ASSERT_TRUE(agente);
  agente->ciclo_sincronizacion(false);
  agente->ciclo_sincronizacion(true);
  EXPECT_EQ(servidor().numero_solicitudes(), 0u);
  auto estado = agente->bloquear_estado();
  EXPECT_TRUE(estado->politica_pendiente);
  EXPECT_EQ(estado->fallos, 0u);
  EXPECT_FALSE(estado->en_linea);
}

TEST_F(SincronizacionAgente, RevocadoConTokenNoEnviaNadaNiForzado) {
  {
    // The revocation mark is written to the queue file before the agent exists, so the agent must
    // pick it up when it is created. The inner scope closes this connection first.
    auto cola = Cola::abrir(dir_datos() / "cola.sqlite3");
    ASSERT_TRUE(cola);
    ASSERT_TRUE(cola->guardar_kv("revocado", "1"));
  }
  // Even with a token present, the persisted mark blocks both the unforced and the forced cycle.
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  agente->ciclo_sincronizacion(false);
  agente->ciclo_sincronizacion(true);
  EXPECT_EQ(servidor().numero_solicitudes(), 0u);
}

TEST_F(SincronizacionAgente, ElPrimerCicloPideLaPoliticaYEnviaElLatido) {
  // Replies queued for a route are consumed in order; here each route gets one good reply.
  servidor().responder("GET", std::string(RUTA_POLITICA), Respuesta::json(200, "{}"));
  servidor().responder("POST", std::string(RUTA_LATIDO), Respuesta::json(200, "{}"));
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  agente->ciclo_sincronizacion(false);

  // The first cycle fetches the policy before sending the heartbeat, and both requests carry the
  // agent token header.
  const auto todas = servidor().solicitudes();
  ASSERT_EQ(todas.size(), 2u);
  EXPECT_EQ(todas[0].metodo, "GET");
  EXPECT_EQ(todas[0].ruta(), RUTA_POLITICA);
  EXPECT_EQ(todas[1].metodo, "POST");
  EXPECT_EQ(todas[1].ruta(), RUTA_LATIDO);
  for (const auto& s : todas) EXPECT_EQ(s.cabeceras.valor("Authorization"), "Agent tok-prueba-1");
  auto estado = agente->bloquear_estado();
  EXPECT_FALSE(estado->politica_pendiente);
  EXPECT_TRUE(estado->en_linea);
  // The clock has not moved, so the heartbeat is stamped with the manual clock's starting instant.
  EXPECT_EQ(estado->ultimo_latido, inicio_reloj_manual());
}

TEST_F(SincronizacionAgente, DuranteLaEsperaSoloUnCicloForzadoHablaConElServidor) {
  // The first policy GET fails with 500 and the second one succeeds, so the failure and the later
  // retry can be told apart.
  servidor().responder("GET", std::string(RUTA_POLITICA), Respuesta::json(500, kCaido));
  servidor().responder("GET", std::string(RUTA_POLITICA), Respuesta::json(200, "{}"));
  servidor().responder("POST", std::string(RUTA_LATIDO), Respuesta::json(200, "{}"));
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  agente->ciclo_sincronizacion(false);  // fails: 2 s of backoff
  ASSERT_EQ(servidor().numero_solicitudes(), 1u);

  // One millisecond short of the 2 s deadline, so an unforced cycle must still be held back.
  reloj().avanzar(2s - 1ms);
  agente->ciclo_sincronizacion(false);
  EXPECT_EQ(servidor().numero_solicitudes(), 1u) << "an unforced cycle in backoff sends nothing";

  // A forced cycle ignores the deadline and runs the full cycle again: policy GET, then heartbeat.
  agente->ciclo_sincronizacion(true);
  const auto todas = servidor().solicitudes();
  ASSERT_EQ(todas.size(), 3u);
  EXPECT_EQ(todas[1].ruta(), RUTA_POLITICA);
  EXPECT_EQ(todas[2].ruta(), RUTA_LATIDO);
}

// --- Backoff ----------------------------------------------------------------------------------

TEST_F(SincronizacionAgente, FallosSeguidosEsperanDosCuatroOchoHastaTrescientos) {
  servidor().responder("GET", std::string(RUTA_POLITICA), Respuesta::json(500, kCaido));
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);

  // The wait doubles from the 2 s base with each consecutive failure: 2, 4, … up to 256 s. The
  // ninth failure would give 2 s × 2^8 = 512 s but is capped at 300 s, and the tenth and eleventh
  // stay there.
  const std::vector<std::chrono::milliseconds> esperas = {2s,   4s,   8s,   16s,  32s, 64s,
                                                          128s, 256s, 300s, 300s, 300s};
  for (std::size_t i = 0; i < esperas.size(); ++i) {
    SCOPED_TRACE(i + 1);
    agente->ciclo_sincronizacion(false);
    ASSERT_EQ(gets_politica(), i + 1);
    {
      auto estado = agente->bloquear_estado();
      EXPECT_EQ(estado->fallos, i + 1);
      // The deadline is measured from the clock at the moment of the failure, so proximo_intento
      // minus now equals the wait exactly.
      EXPECT_EQ(estado->proximo_intento - reloj().ahora_monotono(), esperas[i]);
      EXPECT_EQ(estado->ultimo_error, "la API respondio 500 CAIDO: servidor caido");
    }
    // Checks the gate one millisecond before the deadline, then steps onto it, so the next
    // iteration's first cycle is allowed to run.
    reloj().avanzar(esperas[i] - 1ms);
    agente->ciclo_sincronizacion(false);
    EXPECT_EQ(gets_politica(), i + 1) << "one millisecond early";
    reloj().avanzar(1ms);
  }
}

TEST_F(SincronizacionAgente, LosFallosSeDetienenEnVeinte) {
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  // Twenty-five failures overshoot the cap: fallos stops at MAX_FALLOS and the wait stays at the
  // 300 s maximum.
  for (int i = 0; i < 25; ++i) agente->manejar_error(ErrorApi::Otro{"x"});
  auto estado = agente->bloquear_estado();
  EXPECT_EQ(estado->fallos, MAX_FALLOS);
  EXPECT_EQ(estado->proximo_intento - reloj().ahora_monotono(), 300s);
}

// One backoff case: base and maximum in milliseconds as Config takes them, the number of failures
// to record, and the expected wait after the last one.
struct CasoEspera {
  const char* nombre;
  std::uint64_t base, maximo;
  int fallos;  // failures recorded, the last one measured
  InstanteMonotono::duration esperada;
  bool sin_fin;  // the deadline saturates at the clock's end
};

class EsperaDeBackoff : public SincronizacionAgente, public ::testing::WithParamInterface<CasoEspera> {};

TEST_P(EsperaDeBackoff, ProductoSinSignoTopadoEnElMaximo) {
  const CasoEspera& c = GetParam();
  // The agent gets a custom base and maximum, so that the product base × 2^(fallos−1) can be
  // pushed to its edges.
  Config config = config_base();
  config.esperaBaseMs = c.base;
  config.esperaMaxMs = c.maximo;
  auto agente = crear_vinculado(config);
  ASSERT_TRUE(agente);
  for (int i = 0; i < c.fallos; ++i) agente->manejar_error(ErrorApi::Otro{"x"});
  auto estado = agente->bloquear_estado();
  // When now plus the wait cannot be represented, the deadline must equal InstanteMonotono::max()
  // instead of wrapping.
  if (c.sin_fin) {
    EXPECT_EQ(estado->proximo_intento, InstanteMonotono::max());
  } else {
    EXPECT_EQ(estado->proximo_intento - reloj().ahora_monotono(), c.esperada);
  }
}

// Largest 64-bit value, used to reach the overflow branches of the product and of the deadline.
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

// Base 0 gives a 0 wait, and a maximum of 0 caps everything to 0. Base 1 gives 2^19 = 524288 ms at
// both 20 and 30 failures, since the exponent stops at 19. kU64Max/4 × 2^3 overflows and takes the
// 7000 ms maximum. kU64Max/2 × 2 fits below kU64Max, but added to now it saturates.
INSTANTIATE_TEST_SUITE_P(
    Casos, EsperaDeBackoff,
    ::testing::Values(CasoEspera{"baseCeroReintentaYa", 0, 300000, 5, 0ms, false},
                      CasoEspera{"maximoCero", 2000, 0, 1, 0ms, false},
                      CasoEspera{"exponenteDiecinueve", 1, kU64Max, 20, 524288ms, false},
                      CasoEspera{"exponenteNoPasaDeDiecinueve", 1, kU64Max, 30, 524288ms, false},
                      CasoEspera{"productoQueDesbordaTomaElMaximo", kU64Max / 4, 7000, 4, 7000ms, false},
                      CasoEspera{"plazoIrrepresentableSeSatura", kU64Max / 2, kU64Max, 2, 0ms, true}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST_F(SincronizacionAgente, UnExitoReiniciaLaEsperaPeroNoBorraElUltimoError) {
  servidor().responder("GET", std::string(RUTA_POLITICA), Respuesta::json(503, kCaido));
  servidor().responder("GET", std::string(RUTA_POLITICA), Respuesta::json(503, kCaido));
  servidor().responder("GET", std::string(RUTA_POLITICA), Respuesta::json(200, "{}"));
  servidor().responder("POST", std::string(RUTA_LATIDO), Respuesta::json(200, "{}"));
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  // The first failure waits 2 s. The second, 2 s later, brings fallos to 2 and the wait to 4 s.
  // The third cycle, exactly at that deadline, succeeds.
  agente->ciclo_sincronizacion(false);
  reloj().avanzar(2s);
  agente->ciclo_sincronizacion(false);
  ASSERT_EQ(agente->bloquear_estado()->fallos, 2u);
  reloj().avanzar(4s);
  agente->ciclo_sincronizacion(false);

  auto estado = agente->bloquear_estado();
  EXPECT_EQ(estado->fallos, 0u);
  EXPECT_TRUE(estado->en_linea);
  // Success allows the next attempt at once (the deadline equals now) and zeroes fallos, but
  // ultimo_error keeps the last failure's text.
  EXPECT_EQ(estado->proximo_intento, reloj().ahora_monotono());
  EXPECT_EQ(estado->ultimo_error, "la API respondio 503 CAIDO: servidor caido");
}

TEST_F(SincronizacionAgente, SoloSinConexionPoneFueraDeLinea) {
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  agente->registrar_exito();
  // An HTTP error and an unexpected reply both leave en_linea set; only ErrorApi::SinConexion
  // clears it, and its text gets the "sin conexion: " prefix.
  agente->manejar_error(ErrorApi::Http{500, "X", "m"});
  EXPECT_TRUE(agente->bloquear_estado()->en_linea);
  agente->manejar_error(ErrorApi::Otro{"respuesta inesperada: x"});
  EXPECT_TRUE(agente->bloquear_estado()->en_linea);
  agente->manejar_error(ErrorApi::SinConexion{"se cerro"});
  auto estado = agente->bloquear_estado();
  EXPECT_FALSE(estado->en_linea);
  EXPECT_EQ(estado->ultimo_error, "sin conexion: se cerro");
}

// --- Revocation -------------------------------------------------------------------------------

TEST_F(SincronizacionAgente, UnaRevocacionBorraTokenColaYSesionAunqueElAlmacenFalle) {
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  agente->registrar_inicio_sesion();
  agente->registrar_muestra(muestra_de("a.exe"));
  // Two samples 5 s apart leave a segment open. Together with the session start and a queued
  // capture, the queue holds two events before the wipe.
  reloj().avanzar(5s);
  agente->registrar_muestra(muestra_de("b.exe"));
  ASSERT_TRUE(agente->cola().insertar_captura(
      {"01CAPTURA", "capturas/01CAPTURA.jpg", "2024-05-06T10:00:00.000Z", 0}));
  agente->manejar_error(ErrorApi::Http{500, "X", "antes"});
  ASSERT_EQ(agente->cola().contar_eventos(), 2);
  // The store's delete is made to fail. The wipe must still clear the queue and the in-memory
  // state, and borrados counts the one attempt.
  almacen().fallar_borrar("sin acceso al almacen");

  agente->manejar_error(ErrorApi::Revocado{});

  EXPECT_EQ(almacen().borrados(), 1);
  EXPECT_EQ(agente->cola().contar_eventos(), 0);
  EXPECT_EQ(agente->cola().contar_capturas(), 0);
  EXPECT_EQ(agente->cola().leer_kv("revocado"), "1");
  auto estado = agente->bloquear_estado();
  EXPECT_FALSE(estado->token);
  EXPECT_TRUE(estado->revocado);
  EXPECT_FALSE(estado->sesion_iniciada);
  EXPECT_FALSE(estado->en_linea);
  EXPECT_FALSE(estado->tramos.actual()) << "the open segment is dropped without an event";
  // The open segment is discarded, and its resume point moves to the current UTC time.
  EXPECT_EQ(estado->tramos.reanudado_en(), reloj().ahora_utc());
  // Untouched by a revocation.
  EXPECT_EQ(estado->ultimo_error, "la API respondio 500 X: antes");
  // The failure count and the pending policy are left as they were; only the credential, queue,
  // session, segment and online flag change.
  EXPECT_EQ(estado->fallos, 1u);
  EXPECT_TRUE(estado->politica_pendiente);
}

TEST_F(SincronizacionAgente, TrasRevocarNadaSeRegistraNiSeEnviaNiTrasReiniciar) {
  // A 401 with the revocation code on the policy GET revokes the agent within the first cycle, so
  // the heartbeat never goes and the request count stays at 1.
  servidor().responder("GET", std::string(RUTA_POLITICA), Respuesta::json(401, kRevocado));
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  agente->registrar_inicio_sesion();
  agente->ciclo_sincronizacion(false);
  ASSERT_TRUE(agente->bloquear_estado()->revocado);
  EXPECT_THAT(sesiones_en_cola(*agente), IsEmpty()) << "no fin after a revocation";

  // After the revocation, neither a sample nor detener queues or sends anything.
  agente->registrar_muestra(muestra_de("a.exe"));
  agente->detener();
  EXPECT_EQ(agente->cola().contar_eventos(), 0);
  EXPECT_EQ(servidor().numero_solicitudes(), 1u);

  // The store kept the token (as if its delete had failed): the kv mark still stops the agent.
  agente.reset();
  // The first agent is destroyed before a second one is created over the same data folder and
  // store.
  auto otro = crear_vinculado();
  ASSERT_TRUE(otro);
  otro->iniciar();
  otro->detener();
  EXPECT_EQ(servidor().numero_solicitudes(), 1u);
  EXPECT_EQ(otro->cola().contar_eventos(), 0);
}

}  // namespace
}  // namespace agente::pruebas
