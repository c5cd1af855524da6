// The sync thread: start and stop, the session events they queue, the forced cycle of a stop,
// and the loop's barrier against unexpected faults. No test sleeps: they wait on the fake
// server's record or on the token store.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "agente/agente_impl.h"
#include "ayuda_agente.h"

namespace agente::pruebas {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kCaido = R"({"error":{"code":"CAIDO","message":"servidor caido"}})";
const std::string kRevocado = R"({"error":{"code":"AGENTE_REVOCADO","message":"revocado"}})";

class HiloAgente : public PruebaAgente {
 protected:
  // The policy always fails, so every cycle that passes the gates makes exactly one request and
  // the queued events stay where a test can read them.
  void SetUp() override {
    servidor().responder("GET", std::string(RUTA_POLITICA), Respuesta::json(500, kCaido));
  }

  // A tick so long that the loop never runs a cycle of its own within a test.
  Config sin_ciclos_propios() const {
    Config config = config_base();
    config.tickMs = 3'600'000;
    return config;
  }
};

TEST_F(HiloAgente, DetenerDuranteLaEsperaTerminaSinCicloYCorreElForzado) {
  auto agente = crear_vinculado(sin_ciclos_propios());
  ASSERT_TRUE(agente);
  agente->iniciar();
  EXPECT_TRUE(agente->en_marcha());
  agente->detener();
  EXPECT_FALSE(agente->en_marcha());
  // Only the forced cycle of the stop reached the server.
  EXPECT_EQ(servidor().numero_solicitudes(), 1u);
  EXPECT_THAT(sesiones_en_cola(*agente), ElementsAre("inicio", "fin"));
}

TEST_F(HiloAgente, IniciarDosVecesEsUnHiloYUnInicio) {
  auto agente = crear_vinculado(sin_ciclos_propios());
  ASSERT_TRUE(agente);
  agente->iniciar();
  agente->iniciar();
  EXPECT_TRUE(agente->en_marcha());
  EXPECT_THAT(sesiones_en_cola(*agente), ElementsAre("inicio"));
  agente->detener();
  EXPECT_THAT(sesiones_en_cola(*agente), ElementsAre("inicio", "fin"));
}

TEST_F(HiloAgente, DetenerDosVecesEsUnFinYDosCiclosForzados) {
  auto agente = crear_vinculado(sin_ciclos_propios());
  ASSERT_TRUE(agente);
  agente->iniciar();
  agente->detener();
  agente->detener();
  EXPECT_THAT(sesiones_en_cola(*agente), ElementsAre("inicio", "fin"));
  // The forced cycle ignores the backoff the first one left.
  EXPECT_EQ(servidor().numero_solicitudes(), 2u);
  EXPECT_EQ(agente->bloquear_estado()->fallos, 2u);
}

TEST_F(HiloAgente, DetenerSinIniciarCorreElCicloForzadoSinFin) {
  auto agente = crear_vinculado(sin_ciclos_propios());
  ASSERT_TRUE(agente);
  agente->detener();
  EXPECT_EQ(servidor().numero_solicitudes(), 1u);
  EXPECT_THAT(sesiones_en_cola(*agente), IsEmpty());
}

TEST_F(HiloAgente, DetenerYVolverAIniciarAbreOtraSesion) {
  auto agente = crear_vinculado(sin_ciclos_propios());
  ASSERT_TRUE(agente);
  agente->iniciar();
  agente->detener();
  agente->iniciar();
  EXPECT_TRUE(agente->en_marcha());
  agente->detener();
  EXPECT_THAT(sesiones_en_cola(*agente), ElementsAre("inicio", "fin", "inicio", "fin"));
}

TEST_F(HiloAgente, DesvinculadoIniciarNoEncolaNada) {
  auto agente = crear(sin_ciclos_propios());
  ASSERT_TRUE(agente);
  agente->iniciar();
  agente->detener();
  EXPECT_EQ(agente->cola().contar_eventos(), 0);
  EXPECT_EQ(servidor().numero_solicitudes(), 0u);
}

TEST_F(HiloAgente, ElBucleRepiteCiclosHastaQueSeLoDetiene) {
  Config config = config_base();
  config.tickMs = 0;
  config.esperaBaseMs = 0;  // every failure retries at the next tick
  auto agente = crear_vinculado(config);
  ASSERT_TRUE(agente);
  agente->iniciar();
  ASSERT_TRUE(servidor().esperar_solicitudes(3));
  agente->detener();
  EXPECT_GE(agente->bloquear_estado()->fallos, 4u);
}

TEST_F(HiloAgente, UnFalloInesperadoDejaElErrorInternoYElBucleSigue) {
  servidor().olvidar_guion();
  servidor().responder("GET", std::string(RUTA_POLITICA), Respuesta::json(401, kRevocado));
  // The first revocation's delete throws, as no store may: the cycle ends in an unexpected
  // fault. The next cycle meets the same reply, and that delete goes through.
  almacen().al_borrar([&] {
    almacen().al_borrar(nullptr);
    throw std::runtime_error("almacen roto");
  });
  Config config = config_base();
  config.tickMs = 0;
  auto agente = crear_vinculado(config);
  ASSERT_TRUE(agente);
  agente->iniciar();
  ASSERT_TRUE(almacen().esperar_borrados(2));
  agente->detener();

  auto estado = agente->bloquear_estado();
  EXPECT_EQ(estado->ultimo_error, "error interno en la sincronizacion");
  EXPECT_TRUE(estado->revocado);
  EXPECT_FALSE(estado->token);
  EXPECT_EQ(servidor().numero_solicitudes(), 2u);
}

}  // namespace
}  // namespace agente::pruebas
