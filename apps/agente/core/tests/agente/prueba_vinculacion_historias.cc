// Enrolment from start to end, as a PC lives through it: linked, recording, unlinked and linked
// again; links that fail one way after another until one succeeds; a revoked agent linked anew.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agente/agente_impl.h"
#include "agente/vinculacion.h"
#include "ayuda_agente.h"
#include "prueba_vinculacion_ayuda.h"

namespace agente::pruebas {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using json = nlohmann::json;

Muestra muestra_de(std::string exe) { return Muestra{AppInfo{exe, exe}, std::nullopt, std::nullopt, 0.0}; }

// What each batch sent held, by kind: "uso_app", "inactividad" or the session event's name.
std::vector<std::vector<std::string>> lotes_enviados(const std::vector<Solicitud>& lotes) {
  std::vector<std::vector<std::string>> tipos;
  for (const Solicitud& s : lotes) {
    const json cuerpo = json::parse(s.cuerpo);
    auto& lote = tipos.emplace_back();
    for (const auto& e : cuerpo["eventos"]) {
      lote.push_back(e["tipo"] == "sesion" ? e["evento"].get<std::string>() : e["tipo"].get<std::string>());
    }
  }
  return tipos;
}

class VinculacionHistoria : public PruebaVinculacion {
 protected:
  // Runs an unforced cycle once the clock has moved on by d.
  void ciclo_tras(AgenteImpl& agente, std::chrono::milliseconds d) {
    reloj().avanzar(d);
    agente.ciclo_sincronizacion(false);
  }
  // A fresh script: a scripted reply that was the last of its route keeps answering otherwise.
  void nuevo_guion() {
    servidor().olvidar_guion();
    servidor_sano();
  }
};

TEST_F(VinculacionHistoria, VincularRegistrarSubirDesvincularYVolverAVincular) {
  auto agente = crear();
  servidor_sano();
  iniciar(*agente, 600, 5);
  servidor().responder("POST", std::string(RUTA_ENROLAMIENTO_TOKEN), Respuesta::vacia(428));
  servidor().responder("POST", std::string(RUTA_ENROLAMIENTO_TOKEN), error_json(429, "LENTO", "despacio"));
  servidor().responder("POST", std::string(RUTA_ENROLAMIENTO_TOKEN), Respuesta::vacia(428));
  servidor().responder("POST", std::string(RUTA_ENROLAMIENTO_TOKEN),
                       Respuesta::json(200, token_listo().dump()));

  // Before the link, samples are not recorded.
  agente->registrar_muestra(muestra_de("word.exe"));
  ciclo_tras(*agente, 5s);  // 428
  ciclo_tras(*agente, 5s);  // 429: the next one 10 s later
  ciclo_tras(*agente, 9s);  // too early
  EXPECT_EQ(sondeos(), 2u);
  ciclo_tras(*agente, 1s);  // 428
  ciclo_tras(*agente, 5s);  // the token
  EXPECT_EQ(sondeos(), 4u);
  EXPECT_EQ(almacen().token(), TOKEN_NUEVO);
  EXPECT_THAT(lotes_enviados(solicitudes_a(RUTA_EVENTOS)), ElementsAre(ElementsAre("inicio")));

  // Linked: samples become events, and the next cycle sends them with the new token.
  agente->registrar_muestra(muestra_de("word.exe"));
  reloj().avanzar(20s);
  agente->registrar_muestra(muestra_de("excel.exe"));
  ciclo_tras(*agente, 1s);
  auto lotes = solicitudes_a(RUTA_EVENTOS);
  ASSERT_EQ(lotes.size(), 2u);
  EXPECT_EQ(lotes[1].cabeceras.valor("Authorization"), "Agent tok-nuevo-9");
  EXPECT_THAT(lotes_enviados(lotes)[1], ElementsAre("uso_app"));
  EXPECT_EQ(sondeos(), 4u);  // no link pending, no poll

  // Unlinked: the open segment and the session end go out first.
  ASSERT_TRUE(agente->desvincular());
  EXPECT_THAT(lotes_enviados(solicitudes_a(RUTA_EVENTOS))[2], ElementsAre("uso_app", "fin"));
  EXPECT_FALSE(almacen().token());
  EXPECT_FALSE(agente->bloquear_estado()->token);
  agente->registrar_muestra(muestra_de("word.exe"));
  EXPECT_EQ(agente->cola().contar_eventos(), 0);

  // Linked again, with another token: a new session starts in this run.
  nuevo_guion();
  iniciar(*agente, 600, 2);
  json segundo = token_listo();
  segundo["tokenAgente"] = "tok-segundo";
  servidor().responder("POST", std::string(RUTA_ENROLAMIENTO_TOKEN), Respuesta::json(200, segundo.dump()));
  ciclo_tras(*agente, 2s);
  EXPECT_EQ(almacen().token(), "tok-segundo");
  lotes = solicitudes_a(RUTA_EVENTOS);
  ASSERT_EQ(lotes.size(), 4u);
  EXPECT_EQ(lotes[3].cabeceras.valor("Authorization"), "Agent tok-segundo");
  EXPECT_THAT(lotes_enviados(lotes)[3], ElementsAre("inicio"));
  EXPECT_EQ(agente->cola().leer_kv("slug"), "pruebas");
}

TEST_F(VinculacionHistoria, CadaIntentoFallidoDejaSuTextoHastaQueUnoVincula) {
  auto agente = crear();
  servidor_sano();

  // 1. Nobody confirms the code before it expires.
  iniciar(*agente, 8, 5);
  servidor().responder("POST", std::string(RUTA_ENROLAMIENTO_TOKEN), Respuesta::vacia(428));
  ciclo_tras(*agente, 5s);
  ciclo_tras(*agente, 3s);
  EXPECT_EQ(sondeos(), 1u);
  EXPECT_EQ(agente->bloquear_estado()->error_vinculacion, ERROR_CODIGO_VENCIDO);

  // 2. The server says the code expired. A new start clears the previous error.
  nuevo_guion();
  iniciar(*agente);
  EXPECT_FALSE(agente->bloquear_estado()->error_vinculacion);
  servidor().responder("POST", std::string(RUTA_ENROLAMIENTO_TOKEN), error_json(410, "VENCIDO", "vencido"));
  ciclo_tras(*agente, 5s);
  EXPECT_EQ(agente->bloquear_estado()->error_vinculacion, ERROR_CODIGO_VENCIDO);

  // 3. The user refuses.
  nuevo_guion();
  iniciar(*agente);
  servidor().responder("POST", std::string(RUTA_ENROLAMIENTO_TOKEN),
                       error_json(403, "RECHAZADO", "no acepto"));
  ciclo_tras(*agente, 5s);
  EXPECT_EQ(agente->bloquear_estado()->error_vinculacion, "la API respondio 403 RECHAZADO: no acepto");

  // 4. Confirmed, but the token cannot be kept.
  nuevo_guion();
  almacen().fallar_guardar("almacen lleno");
  iniciar(*agente);
  servidor().responder("POST", std::string(RUTA_ENROLAMIENTO_TOKEN),
                       Respuesta::json(200, token_listo().dump()));
  ciclo_tras(*agente, 5s);
  EXPECT_EQ(agente->bloquear_estado()->error_vinculacion,
            "No se pudo guardar el token de forma segura: almacen lleno");
  EXPECT_FALSE(agente->bloquear_estado()->token);
  EXPECT_THAT(solicitudes_a(RUTA_EVENTOS), IsEmpty());

  // 5. And at last it works.
  almacen().fallar_guardar(std::nullopt);
  nuevo_guion();
  iniciar(*agente);
  servidor().responder("POST", std::string(RUTA_ENROLAMIENTO_TOKEN),
                       Respuesta::json(200, token_listo().dump()));
  ciclo_tras(*agente, 5s);
  auto estado = agente->bloquear_estado();
  EXPECT_EQ(estado->token, TOKEN_NUEVO);
  EXPECT_FALSE(estado->error_vinculacion);
  EXPECT_FALSE(estado->vinculacion);
  EXPECT_FALSE(estado->ultimo_error);
  EXPECT_EQ(estado->fallos, 0u);
}

TEST_F(VinculacionHistoria, UnAgenteRevocadoSeVinculaOtraVezYLoRecuerdaAlReiniciar) {
  auto agente = crear_vinculado();
  servidor().responder("GET", std::string(RUTA_POLITICA), error_json(401, "AGENTE_REVOCADO", "revocado"));
  agente->registrar_inicio_sesion();
  agente->ciclo_sincronizacion(false);
  {
    auto estado = agente->bloquear_estado();
    ASSERT_TRUE(estado->revocado);
    ASSERT_FALSE(estado->token);
  }
  EXPECT_EQ(agente->cola().leer_kv("revocado"), "1");
  agente->registrar_muestra(muestra_de("word.exe"));
  EXPECT_EQ(agente->cola().contar_eventos(), 0);

  nuevo_guion();
  iniciar(*agente);
  servidor().responder("POST", std::string(RUTA_ENROLAMIENTO_TOKEN),
                       Respuesta::json(200, token_listo().dump()));
  ciclo_tras(*agente, 5s);
  {
    auto estado = agente->bloquear_estado();
    EXPECT_FALSE(estado->revocado);
    EXPECT_EQ(estado->token, TOKEN_NUEVO);
    EXPECT_TRUE(estado->sesion_iniciada);
  }
  EXPECT_FALSE(agente->cola().leer_kv("revocado"));
  EXPECT_THAT(lotes_enviados(solicitudes_a(RUTA_EVENTOS)), ElementsAre(ElementsAre("inicio")));
  agente->registrar_muestra(muestra_de("word.exe"));
  reloj().avanzar(2s);
  agente->registrar_muestra(muestra_de("excel.exe"));
  EXPECT_EQ(agente->cola().contar_eventos(), 1);

  // The next run starts linked, not revoked, with the identity of the new link.
  agente->detener();
  agente.reset();
  auto otro = crear();
  auto estado = otro->bloquear_estado();
  EXPECT_EQ(estado->token, TOKEN_NUEVO);
  EXPECT_FALSE(estado->revocado);
  EXPECT_EQ(estado->agente_id, "ag-1");
  EXPECT_EQ(estado->trabajador, (Trabajador{"Ana", "Quispe", "ana@pruebas.test"}));
  EXPECT_EQ(estado->municipalidad, (Municipalidad{"muni-pruebas", "Municipalidad de Pruebas"}));
  EXPECT_EQ(estado->slug, "pruebas");
  EXPECT_EQ(estado->politica.version, 4);
}

// Someone removes the credential (cmdkey /delete) while the data folder stays, and the PC is
// linked again for another worker: the earlier worker's name never shows, and what was recorded
// for them (window titles included) never leaves under the new token.
TEST_F(VinculacionHistoria, TrasBorrarLaCredencialOtraPersonaNoVeNiEnviaLoDeLaAnterior) {
  auto agente = crear();
  servidor_sano();
  iniciar(*agente);
  json beatriz = token_listo();
  beatriz["tokenAgente"] = "tok-beatriz";
  beatriz["trabajador"] = {{"nombres", "Beatriz"}, {"apellidos", "Soto"}};
  servidor().responder("POST", std::string(RUTA_ENROLAMIENTO_TOKEN), Respuesta::json(200, beatriz.dump()));
  ciclo_tras(*agente, 5s);
  ASSERT_EQ(agente->estado().trabajador, (Trabajador{"Beatriz", "Soto", ""}));
  // What the server never got: the network was down from then on.
  servidor().olvidar_guion();
  servidor().responder("POST", std::string(RUTA_EVENTOS), error_json(503, "OCUPADO", "luego"));
  agente->registrar_muestra(
      Muestra{AppInfo{"outlook.exe", "Outlook"}, "Resultados medicos de Beatriz", std::nullopt, 0.0});
  reloj().avanzar(3s);
  agente->registrar_muestra(muestra_de("excel.exe"));
  ASSERT_EQ(agente->cola().contar_eventos(), 1);
  agente.reset();

  almacen().fijar_token(std::nullopt);
  auto reiniciado = crear();
  const Estado estado = reiniciado->estado();
  EXPECT_EQ(estado.fase, FaseAgente::no_vinculado);
  EXPECT_FALSE(estado.trabajador);
  EXPECT_FALSE(estado.municipalidad);

  nuevo_guion();
  const std::size_t lotes_antes = solicitudes_a(RUTA_EVENTOS).size();
  iniciar(*reiniciado);
  servidor().responder("POST", std::string(RUTA_ENROLAMIENTO_TOKEN),
                       Respuesta::json(200, token_listo().dump()));
  ciclo_tras(*reiniciado, 5s);
  EXPECT_EQ(reiniciado->estado().trabajador, (Trabajador{"Ana", "Quispe", "ana@pruebas.test"}));
  const auto lotes = solicitudes_a(RUTA_EVENTOS);
  ASSERT_EQ(lotes.size(), lotes_antes + 1);
  EXPECT_THAT(lotes_enviados({lotes.back()}), ElementsAre(ElementsAre("inicio")));
  EXPECT_EQ(reiniciado->cola().contar_eventos(), 0);
}

TEST_F(VinculacionHistoria, ElHiloDeSincronizacionSondeaYVinculaPorSiSolo) {
  auto agente = crear();
  servidor_sano();
  servidor().responder("POST", std::string(RUTA_ENROLAMIENTO_TOKEN),
                       Respuesta::json(200, token_listo().dump()));
  agente->iniciar();
  iniciar(*agente, 600, 1);
  reloj().avanzar(1s);
  // The thread's next tick polls, links, and uploads the session start in the same cycle.
  ASSERT_TRUE(servidor().esperar_solicitudes(4));
  agente->detener();
  EXPECT_EQ(sondeos(), 1u);
  EXPECT_EQ(almacen().token(), TOKEN_NUEVO);
  EXPECT_THAT(lotes_enviados(solicitudes_a(RUTA_EVENTOS)).front(), ElementsAre("inicio"));
}

}  // namespace
}  // namespace agente::pruebas
