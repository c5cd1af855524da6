// Samples, session events and permission reports from several threads while cycles run and the
// sync thread is stopped and started again. Meant for ThreadSanitizer as much as for its own
// checks: everything recorded reaches the server, and every session opened is closed, in order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "agente/agente_impl.h"
#include "ayuda_agente.h"

namespace agente::pruebas {
namespace {

using namespace std::chrono_literals;

class ConcurrenciaAgente : public PruebaAgente {};

TEST_F(ConcurrenciaAgente, RegistrarDesdeVariosHilosMientrasCiclaYSeDetieneYArranca) {
  servidor().responder("GET", std::string(RUTA_POLITICA), Respuesta::json(200, "{}"));
  servidor().responder("POST", std::string(RUTA_LATIDO), Respuesta::json(200, R"({"politicaVersion":1})"));
  servidor().manejar("POST", std::string(RUTA_EVENTOS), aceptar_lote);
  Config config = config_base();
  config.tickMs = 0;
  config.intervaloLatidoSeg = 1;
  auto agente = crear_vinculado(config);
  ASSERT_TRUE(agente);

  constexpr int kHilos = 4;
  constexpr int kVueltas = 150;
  constexpr int kArranquesMinimos = 8;
  std::atomic<bool> listo{false};
  std::atomic<int> terminados{0};
  std::vector<std::thread> hilos;
  for (int h = 0; h < kHilos; ++h) {
    hilos.emplace_back([&, h] {
      while (!listo.load()) std::this_thread::yield();
      // Appended rather than joined with +, whose inlined copies set off a false -Wrestrict
      // in g++ 12 at -O3.
      const std::string exe = std::string("app").append(std::to_string(h)).append(".exe");
      const std::string titulos[] = {"t0", "t1", "t2"};
      for (int i = 0; i < kVueltas; ++i) {
        reloj().avanzar(200ms);
        agente->registrar_muestra(Muestra{AppInfo{exe, exe}, titulos[i % 3], std::nullopt, 0.0});
        agente->fijar_permisos({i % 2 == 0, true, false});
        if (i % 25 == 0) {
          (void)agente->registrar_evento_sesion(TipoEventoSesion::bloqueo);
          (void)agente->registrar_evento_sesion(TipoEventoSesion::desbloqueo);
        }
      }
      terminados.fetch_add(1);
    });
  }
  listo.store(true);
  // Starts and stops for as long as the others record, and a few times at least.
  int arranques = 0;
  for (; arranques < kArranquesMinimos || terminados.load() < kHilos; ++arranques) {
    agente->iniciar();
    agente->ciclo_sincronizacion(false);  // a cycle of this thread's own, beside the loop's
    agente->detener();
  }
  for (auto& h : hilos) h.join();
  agente->detener();

  // Everything recorded reached the server.
  EXPECT_EQ(agente->bloquear_estado()->ultimo_error, std::nullopt);
  EXPECT_EQ(agente->cola().contar_eventos(), 0);
  std::set<std::string> ids;
  std::vector<std::string> sesiones;
  for (const Solicitud& s : solicitudes_a(RUTA_EVENTOS)) {
    const nlohmann::json cuerpo = nlohmann::json::parse(s.cuerpo);
    for (const auto& evento : cuerpo["eventos"]) {
      // Two cycles at once may both send the oldest rows; the first sighting keeps queue order.
      if (!ids.insert(evento["id"].get<std::string>()).second) continue;
      if (evento["tipo"] == "sesion") {
        const std::string tipo = evento["evento"];
        if (tipo == "inicio" || tipo == "fin") sesiones.push_back(tipo);
      }
    }
  }
  ASSERT_EQ(sesiones.size(), 2u * static_cast<std::size_t>(arranques));
  for (std::size_t i = 0; i < sesiones.size(); ++i) {
    EXPECT_EQ(sesiones[i], i % 2 == 0 ? "inicio" : "fin") << "at " << i;
  }
  EXPECT_FALSE(agente->en_marcha());
}

TEST_F(ConcurrenciaAgente, ArrancarYDetenerDesdeDosHilosCierraCadaSesion) {
  servidor().responder("GET", std::string(RUTA_POLITICA), Respuesta::json(200, "{}"));
  servidor().responder("POST", std::string(RUTA_LATIDO), Respuesta::json(200, "{}"));
  servidor().manejar("POST", std::string(RUTA_EVENTOS), aceptar_lote);
  Config config = config_base();
  config.tickMs = 0;
  auto agente = crear_vinculado(config);
  ASSERT_TRUE(agente);

  // Starts and stops interleave in every order; each stop must still end the thread it joins,
  // and the session events must still pair up.
  auto alternar = [&] {
    for (int i = 0; i < 30; ++i) {
      agente->iniciar();
      agente->detener();
    }
  };
  std::thread otro(alternar);
  alternar();
  otro.join();
  agente->detener();

  EXPECT_FALSE(agente->en_marcha());
  std::vector<std::string> sesiones;
  std::set<std::string> ids;
  for (const Solicitud& s : solicitudes_a(RUTA_EVENTOS)) {
    const nlohmann::json cuerpo = nlohmann::json::parse(s.cuerpo);
    for (const auto& evento : cuerpo["eventos"]) {
      if (ids.insert(evento["id"].get<std::string>()).second) sesiones.push_back(evento["evento"]);
    }
  }
  ASSERT_FALSE(sesiones.empty());
  for (std::size_t i = 0; i < sesiones.size(); ++i) {
    EXPECT_EQ(sesiones[i], i % 2 == 0 ? "inicio" : "fin") << "at " << i;
  }
  EXPECT_EQ(sesiones.size() % 2, 0u);
}

}  // namespace
}  // namespace agente::pruebas
