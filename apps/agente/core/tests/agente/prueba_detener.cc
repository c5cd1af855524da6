// A stop does not wait for a slow server: the cycle the sync thread is in and the stop's own
// last cycle end their requests within the stop's limit, and what they could not send stays
// queued for the next run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "agente/agente_impl.h"
#include "agente/rutas.h"
#include "ayuda_agente.h"

namespace agente::pruebas {
namespace {

using namespace std::chrono_literals;

constexpr auto kPlazo = 1500ms;
// Room for a loaded machine (or a sanitizer) over the limit, far below what a stop without
// one took: about a second per request for 42 requests.
constexpr auto kHolgura = 8s;

class Detener : public PruebaAgente {
 protected:
  // The stop's limit short, the requests' own time-outs long: only the limit can end them.
  std::shared_ptr<AgenteImpl> crear_con_plazo(Config config) {
    OpcionesAgente op = opciones();
    op.plazo_detener = kPlazo;
    op.ajustes_api->espera_cabeceras = 60s;
    op.ajustes_api->espera_cuerpo = 60s;
    almacen().fijar_token(std::string(TOKEN_PRUEBA));
    plantar_vinculo(ruta_desde_utf8(config.dirDatos));
    auto agente = AgenteImpl::crear(std::move(config), almacen().crear(), op);
    if (!agente) {
      ADD_FAILURE() << agente.error().texto();
      return nullptr;
    }
    return std::move(agente).value();
  }

  // Runs the stop on another thread; true when it ended within the limit and its margin.
  static bool detener_a_tiempo(AgenteImpl& agente) {
    auto parada = std::async(std::launch::async, [&agente] { agente.detener(); });
    return parada.wait_for(kPlazo + kHolgura) == std::future_status::ready;
  }
};

// A server that takes a second per reply, and 50 batches waiting: the last cycle ends at the
// limit, and the events it could not send are still queued for the next run.
TEST_F(Detener, ElUltimoCicloTerminaEnElPlazoYLoQueNoSalioSigueEnLaCola) {
  servidor().responder("GET", std::string(RUTA_POLITICA), Respuesta::json(200, "{}").con_retraso(1s));
  servidor().manejar("POST", std::string(RUTA_EVENTOS),
                     [](const Solicitud& s) { return aceptar_lote(s).con_retraso(1s); });
  servidor().responder("POST", std::string(RUTA_LATIDO), Respuesta::json(200, "{}").con_retraso(1s));
  auto agente = crear_con_plazo(config_base());
  ASSERT_TRUE(agente);
  std::vector<Evento> eventos;
  for (int i = 0; i < 25'000; ++i) {
    eventos.emplace_back(Sesion{"01HZ" + std::to_string(1'000'000'000'000'000'000 + i),
                                TipoEventoSesion::bloqueo, inicio_reloj_manual()});
  }
  ASSERT_TRUE(agente->cola().encolar_eventos(eventos));

  ASSERT_TRUE(detener_a_tiempo(*agente)) << "detener no termino en su plazo";

  // Whatever the server did not confirm is still there.
  std::size_t confirmados = 0;
  for (const Solicitud& s : solicitudes_a(RUTA_EVENTOS)) confirmados += ids_del_lote(s).size();
  EXPECT_GE(agente->cola().contar_eventos(), static_cast<std::int64_t>(25'000 - confirmados));
  EXPECT_GT(agente->cola().contar_eventos(), 0);
  EXPECT_EQ(agente->bloquear_estado()->ultimo_error.value_or(""),
            "sin conexion: se agoto el plazo para detener el agente");

  // The limit ends with the stop: the next run's cycles talk to the server again.
  servidor().olvidar_guion();
  servidor().responder("GET", std::string(RUTA_POLITICA), Respuesta::json(200, "{}"));
  servidor().manejar("POST", std::string(RUTA_EVENTOS), aceptar_lote);
  servidor().responder("POST", std::string(RUTA_LATIDO), Respuesta::json(200, "{}"));
  agente->ciclo_sincronizacion(true);
  agente->ciclo_sincronizacion(true);
  EXPECT_EQ(agente->cola().contar_eventos(), 0);
}

// The sync thread is waiting for a reply that never comes: the stop does not wait for it longer
// than its limit, although the request's own time-out is a minute away.
TEST_F(Detener, NoEsperaAlCicloDelHiloMasQueElPlazo) {
  servidor().responder("GET", std::string(RUTA_POLITICA), Respuesta::retenida(Respuesta::json(200, "{}")));
  Config config = config_base();
  config.tickMs = 0;
  auto agente = crear_con_plazo(config);
  ASSERT_TRUE(agente);
  agente->iniciar();
  ASSERT_TRUE(servidor().esperar_solicitudes(1));

  EXPECT_TRUE(detener_a_tiempo(*agente)) << "detener espero al ciclo del hilo";
  EXPECT_FALSE(agente->en_marcha());
}

}  // namespace
}  // namespace agente::pruebas
