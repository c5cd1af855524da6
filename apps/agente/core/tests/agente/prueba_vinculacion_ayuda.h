#pragma once
// What the enrolment tests share: the server's replies for a link and a fixture that starts one.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "agente/agente_impl.h"
#include "agente/vinculacion.h"
#include "ayuda_agente.h"

namespace agente::pruebas {

inline constexpr std::string_view CODIGO_DISPOSITIVO = "disp-7f3a";
inline constexpr std::string_view CODIGO_USUARIO = "WXYZ-1234";
inline constexpr std::string_view URL_VERIFICACION = "https://portal.pruebas.test/vincular";
inline constexpr std::string_view TOKEN_NUEVO = "tok-nuevo-9";

// The enrolment start's reply.
inline std::string enrolamiento_json(std::uint64_t expira_en = 600, std::uint64_t intervalo = 5) {
  return nlohmann::json{{"codigoDispositivo", CODIGO_DISPOSITIVO},
                        {"codigoUsuario", CODIGO_USUARIO},
                        {"urlVerificacion", URL_VERIFICACION},
                        {"expiraEn", expira_en},
                        {"intervalo", intervalo}}
      .dump();
}

// The poll's success reply. The municipality's own slug differs from the one the user typed,
// so that a test sees which one is kept.
inline nlohmann::json token_listo(std::string aviso_version = "v3", bool con_email = true) {
  nlohmann::json trabajador = {{"nombres", "Ana"}, {"apellidos", "Quispe"}};
  if (con_email) trabajador["email"] = "ana@pruebas.test";
  return nlohmann::json{{"agenteId", "ag-1"},
                        {"tokenAgente", TOKEN_NUEVO},
                        {"trabajador", trabajador},
                        {"municipalidad", {{"slug", "muni-pruebas"}, {"nombre", "Municipalidad de Pruebas"}}},
                        {"politica", {{"version", 4}, {"avisoVersion", aviso_version}}}};
}

// An error reply in the server's shape.
inline Respuesta error_json(int estado, std::string_view codigo, std::string_view mensaje) {
  return Respuesta::json(estado, nlohmann::json{{"error", {{"code", codigo}, {"message", mensaje}}}}.dump());
}

class PruebaVinculacion : public PruebaAgente {
 protected:
  // Scripts the start's reply and starts a link for "pruebas"; fails the test if it fails.
  void iniciar(AgenteImpl& agente, std::uint64_t expira_en = 600, std::uint64_t intervalo = 5) {
    servidor().responder("POST", std::string(RUTA_ENROLAMIENTO),
                         Respuesta::json(200, enrolamiento_json(expira_en, intervalo)));
    auto vinculacion = agente.iniciar_vinculacion("pruebas");
    ASSERT_TRUE(vinculacion) << vinculacion.error().texto();
  }

  // A healthy server behind the link: heartbeat and event batches answered.
  void servidor_sano() {
    servidor().responder("POST", std::string(RUTA_LATIDO), Respuesta::json(200, "{}"));
    servidor().manejar("POST", std::string(RUTA_EVENTOS), aceptar_lote);
  }

  std::size_t sondeos() const { return solicitudes_a(RUTA_ENROLAMIENTO_TOKEN).size(); }
};

}  // namespace agente::pruebas
