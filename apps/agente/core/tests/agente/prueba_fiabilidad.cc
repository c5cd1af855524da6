// A server that misbehaves on the policy or the heartbeat: nothing queued is lost, the failure
// feeds the backoff, and the token goes to the configured server only, redirects included.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "agente/agente_impl.h"
#include "agente/capturas.h"
#include "ayuda_agente.h"

namespace agente::pruebas {
namespace {

using namespace std::chrono_literals;
using ::testing::StartsWith;

// One failure mode per instance: the name becomes the test suffix, the factory builds the bad
// reply, and the last two fields are what the agent state must show afterwards. For example, the
// Error500 case expects the text "la API respondio 500 INTERNO: caido" and en_linea true.
struct CasoFalla {
  const char* nombre;
  // This is a factory rather than a value, so each intercepted request gets a newly built reply
  // from the case.
  std::function<Respuesta()> respuesta;
  const char* inicio_error;
  // Expected online flag after the failure. It is true in the cases where the server answered with
  // a status (500, garbage), and false in every case whose text starts with "sin conexion: ".
  bool en_linea;
};

// Each TEST_P here runs once per CasoFalla, on PruebaAgente's fake server, token store and manual
// clock.
class Fiabilidad : public PruebaAgente, public ::testing::WithParamInterface<CasoFalla> {
 protected:
  // Short time-outs, so that a server that never answers costs little.
  std::shared_ptr<AgenteImpl> crear_impaciente() {
    OpcionesAgente op = opciones();
    // With 300ms waits, the SinRespuestaATiempo reply delayed by 5s fails as a time-out instead of
    // holding the test for five seconds.
    op.ajustes_api->espera_cabeceras = 300ms;
    op.ajustes_api->espera_cuerpo = 300ms;
    // Token and link are in place before crear, so the agent starts linked and sends its token.
    almacen().fijar_token(std::string(TOKEN_PRUEBA));
    plantar_vinculo(dir_datos());
    auto agente = AgenteImpl::crear(config_base(), almacen().crear(), op);
    // On error, this records a non-fatal failure and returns nullptr, so the caller's ASSERT_TRUE
    // ends the test.
    if (!agente) {
      ADD_FAILURE() << agente.error().texto();
      return nullptr;
    }
    return std::move(agente).value();
  }
};

// The ids passed here are the ones the events route answers as accepted in the first test.
Evento sesion(std::string id) {
  return Evento(Sesion{std::move(id), TipoEventoSesion::bloqueo, inicio_reloj_manual()});
}

TEST_P(Fiabilidad, UnaPoliticaFallidaNoTocaLaColaYEsperaAntesDeReintentar) {
  // Failing until the test says otherwise: curl may itself send a request again when a reused
  // connection closes before any reply.
  std::atomic<bool> sano{false};
  // The handler reads sano on every request, so the same route fails or succeeds depending on the
  // phase of the test.
  servidor().manejar("GET", std::string(RUTA_POLITICA),
                     [&sano, falla = GetParam().respuesta](const Solicitud&) {
                       return sano ? Respuesta::json(200, R"({"version":3})") : falla();
                     });
  servidor().responder("POST", std::string(RUTA_LATIDO), Respuesta::json(200, "{}"));
  servidor().responder("POST", std::string(RUTA_EVENTOS),
                       Respuesta::json(200, R"({"aceptados":["01A","01B"]})"));
  auto agente = crear_impaciente();
  ASSERT_TRUE(agente);
  ASSERT_TRUE(agente->cola().encolar_eventos({sesion("01A"), sesion("01B")}));
  agente->registrar_exito();  // online before, so that what the failure does to it shows

  // The policy fails, so the cycle sends no events: the queue keeps both and the state keeps the
  // default policy with the fetch still pending.
  agente->ciclo_sincronizacion(false);
  EXPECT_EQ(agente->cola().contar_eventos(), 2);
  EXPECT_TRUE(solicitudes_a(RUTA_EVENTOS).empty());
  {
    auto estado = agente->bloquear_estado();
    EXPECT_THAT(estado->ultimo_error.value_or(""), StartsWith(GetParam().inicio_error));
    EXPECT_EQ(estado->en_linea, GetParam().en_linea);
    EXPECT_EQ(estado->fallos, 1u);
    EXPECT_TRUE(estado->politica_pendiente);
    EXPECT_EQ(estado->politica, Politica::por_defecto());
  }

  sano = true;
  // The clock moves 2s before the retry. With the policy now healthy, the second cycle reads
  // version 3 and both accepted events leave the queue.
  reloj().avanzar(2s);
  agente->ciclo_sincronizacion(false);
  EXPECT_EQ(agente->cola().contar_eventos(), 0);
  EXPECT_EQ(agente->bloquear_estado()->politica.version, 3);
  // Every request the configured server saw, failed ones included, carried the agent's token.
  for (const Solicitud& s : servidor().solicitudes()) {
    EXPECT_EQ(s.cabeceras.valor("Authorization"), "Agent tok-prueba-1") << s.ruta();
  }
}

TEST_P(Fiabilidad, UnLatidoFallidoSigueDebidoYLasCapturasSalenIgual) {
  std::atomic<bool> sano{false};
  servidor().responder("GET", std::string(RUTA_POLITICA), Respuesta::json(200, "{}"));
  servidor().responder("POST", std::string(RUTA_API_CAPTURAS), Respuesta::json(200, "{}"));
  servidor().manejar("POST", std::string(RUTA_LATIDO),
                     [&sano, falla = GetParam().respuesta](const Solicitud&) {
                       return sano ? Respuesta::json(200, "{}") : falla();
                     });
  auto agente = crear_impaciente();
  ASSERT_TRUE(agente);
  const std::vector<std::uint8_t> jpeg{0xFF, 0xD8, 0xFF, 0xD9};
  ASSERT_TRUE(agente->guardar_captura(jpeg, 0));

  // In this cycle the policy and the capture succeed and only the heartbeat fails.
  agente->ciclo_sincronizacion(false);
  // The failed heartbeat does not end the cycle: the capture still goes out.
  EXPECT_EQ(solicitudes_a(RUTA_API_CAPTURAS).size(), 1u);
  EXPECT_EQ(agente->cola().contar_capturas(), 0);
  {
    auto estado = agente->bloquear_estado();
    // The capture's success resets the backoff but leaves the heartbeat's failure text.
    EXPECT_THAT(estado->ultimo_error.value_or(""), StartsWith(GetParam().inicio_error));
    EXPECT_TRUE(estado->en_linea);
    EXPECT_EQ(estado->fallos, 0u);
    // No heartbeat has succeeded yet, so no time is recorded.
    EXPECT_FALSE(estado->ultimo_latido);
  }
  sano = true;
  reloj().avanzar(2s);
  agente->ciclo_sincronizacion(false);
  // The successful heartbeat stamps the manual clock's current UTC time.
  EXPECT_EQ(agente->bloquear_estado()->ultimo_latido, reloj().ahora_utc());
}

INSTANTIATE_TEST_SUITE_P(
    Fallas, Fiabilidad,
    ::testing::Values(
        CasoFalla{"Error500",
                  [] { return Respuesta::json(500, R"({"error":{"code":"INTERNO","message":"caido"}})"); },
                  "la API respondio 500 INTERNO: caido", true},
        CasoFalla{"SinRespuestaATiempo", [] { return Respuesta::json(200, "{}").con_retraso(5s); },
                  "sin conexion: ", false},
        CasoFalla{"Basura", [] { return Respuesta::texto(200, "\x01\x02 basura"); },
                  "respuesta inesperada: invalid type: null", true},
        CasoFalla{"ConexionCortadaEnElCuerpo", [] { return Respuesta::cortada(200, "{\"version\":3}", 4); },
                  "sin conexion: ", false},
        CasoFalla{"ConexionCerradaSinRespuesta", [] { return Respuesta::cierre(); }, "sin conexion: ", false},
        CasoFalla{"RespuestaSinFin", [] { return Respuesta::generada(200, 0); },
                  "sin conexion: la respuesta del servidor supera el tamano maximo de 4 MiB", false}),
    [](const auto& info) { return std::string(info.param.nombre); });

class Redireccion : public PruebaAgente {};

// The configured server answers policy and heartbeat with 307 and 308 redirects to a second fake
// server on a different origin.
TEST_F(Redireccion, ElTokenNoSigueAOtroServidor) {
  ServidorFalso otro;
  otro.responder("GET", std::string(RUTA_POLITICA), Respuesta::json(200, "{}"));
  otro.responder("POST", std::string(RUTA_LATIDO), Respuesta::json(200, "{}"));
  servidor().responder("GET", std::string(RUTA_POLITICA),
                       Respuesta::redireccion(307, otro.url(std::string(RUTA_POLITICA))));
  servidor().responder("POST", std::string(RUTA_LATIDO),
                       Respuesta::redireccion(308, otro.url(std::string(RUTA_LATIDO))));
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  agente->ciclo_sincronizacion(false);

  // Both redirects were followed, yet neither request at the other origin carried Authorization.
  ASSERT_EQ(otro.numero_solicitudes(), 2u);
  for (const Solicitud& s : otro.solicitudes())
    EXPECT_FALSE(s.cabeceras.contiene("Authorization")) << s.ruta();
  for (const Solicitud& s : servidor().solicitudes()) {
    EXPECT_EQ(s.cabeceras.valor("Authorization"), "Agent tok-prueba-1") << s.ruta();
  }
}

// Another origin that a redirect leads to never received the token: its word that the agent is
// revoked must not wipe token and queue. It is an ordinary failure.
TEST_F(Redireccion, OtroOrigenNoPuedeRevocarAlAgente) {
  ServidorFalso otro;
  // Every request that reaches this origin is told the agent is revoked.
  otro.manejar_resto([](const Solicitud&) {
    return Respuesta::json(401, R"({"error":{"code":"AGENTE_REVOCADO","message":"revocado"}})");
  });
  // Only the policy is redirected. The configured server has no heartbeat route scripted in this
  // test.
  servidor().responder("GET", std::string(RUTA_POLITICA),
                       Respuesta::redireccion(307, otro.url(std::string(RUTA_POLITICA))));
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  ASSERT_TRUE(agente->cola().encolar_eventos({sesion("01A")}));

  agente->ciclo_sincronizacion(false);

  EXPECT_EQ(otro.numero_solicitudes(), 1u);
  // Nothing was wiped: there was no store delete, the token and the queued event remain, and no
  // "revocado" key was written.
  EXPECT_EQ(almacen().borrados(), 0);
  EXPECT_EQ(almacen().token(), std::string(TOKEN_PRUEBA));
  EXPECT_EQ(agente->cola().contar_eventos(), 1);
  EXPECT_FALSE(agente->cola().leer_kv("revocado"));
  const auto estado = agente->bloquear_estado();
  EXPECT_EQ(estado->token, std::string(TOKEN_PRUEBA));
  EXPECT_FALSE(estado->revocado);
  // The 401 is recorded with its text and counted as one failure, the same as any other failed
  // request.
  EXPECT_EQ(estado->ultimo_error.value_or(""), "la API respondio 401 AGENTE_REVOCADO: revocado");
  EXPECT_EQ(estado->fallos, 1u);
}

}  // namespace
}  // namespace agente::pruebas
