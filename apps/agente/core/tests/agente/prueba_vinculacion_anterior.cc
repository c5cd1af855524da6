// A link and what is already on the PC: the events and captures an earlier link left queued go on
// only under the same worker, and what the link stores ends up whole, or as if it never began,
// wherever the program is stopped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agente/agente_impl.h"
#include "agente/capturas.h"
#include "agente/rutas.h"
#include "agente/vinculacion.h"
#include "ayuda_agente.h"
#include "prueba_vinculacion_ayuda.h"

namespace agente::pruebas {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using json = nlohmann::json;

// Runs sql on the file through a connection of its own, as another program would; a failure fails
// the test. ?1, if the statement has it, is texto.
void ejecutar_sql(const std::filesystem::path& ruta, const std::string& sql, const std::string& texto = "") {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(utf8_de(ruta).c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* st = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
  EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << sqlite3_errmsg(db);
  if (rc == SQLITE_OK) {
    if (sqlite3_bind_parameter_count(st) > 0) sqlite3_bind_text(st, 1, texto.c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sql << ": " << sqlite3_errmsg(db);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
}

// The identity kv "perfil" keeps, as the agent writes it.
std::string perfil(const std::string& nombres, const std::string& apellidos, const std::string& email,
                   const std::string& slug, const std::string& municipio = "Municipalidad de Pruebas",
                   const std::string& agente_id = "ag-0") {
  return json{{"agenteId", agente_id},
              {"municipalidad", {{"nombre", municipio}, {"slug", slug}}},
              {"trabajador", {{"apellidos", apellidos}, {"email", email}, {"nombres", nombres}}}}
      .dump();
}

// The identity kv "perfil" keeps after a link whose poll got listo (a worker without an e-mail
// is kept with the empty one).
std::string perfil_del_nuevo(const json& listo = token_listo()) {
  const json& t = listo["trabajador"];
  return perfil(t["nombres"].get<std::string>(), t["apellidos"].get<std::string>(), t.value("email", ""),
                "muni-pruebas", "Municipalidad de Pruebas", "ag-1");
}

constexpr const char* kIdAnterior = "01HZ00000000000000000000EV";
constexpr const char* kCapturaAnterior = "01HZ00000000000000000000CA";

class VinculacionAnterior : public PruebaVinculacion {
 protected:
  std::filesystem::path archivo_captura() const {
    return dir_datos() / "capturas" / (std::string(kCapturaAnterior) + ".jpg");
  }

  // What an earlier link left queued: a window title and a capture with its file.
  void dejar_filas(AgenteImpl& agente) {
    UsoApp uso{kIdAnterior, inicio_reloj_manual() - 1h, inicio_reloj_manual() - 50min,
               AppInfo{"outlook.exe", "Outlook"},
               Ventana{std::string("Correo personal de Beatriz Soto"), std::nullopt}};
    ASSERT_TRUE(agente.cola().encolar_eventos({Evento(uso)}));
    std::filesystem::create_directories(archivo_captura().parent_path());
    std::ofstream(archivo_captura(), std::ios::binary) << "la pantalla de otra persona";
    ASSERT_TRUE(agente.cola().insertar_captura(
        CapturaPendiente{kCapturaAnterior, utf8_de(archivo_captura()), "2024-05-06T09:10:00.000Z", 0}));
  }

  // Starts a link and runs the cycle whose poll gets listo.
  void vincular(AgenteImpl& agente, const json& listo = token_listo()) {
    iniciar(agente);
    servidor().responder("POST", std::string(RUTA_ENROLAMIENTO_TOKEN), Respuesta::json(200, listo.dump()));
    reloj().avanzar(5s);
    agente.ciclo_sincronizacion(false);
  }

  // The ids of every event uploaded, in order.
  std::vector<std::string> ids_subidos() const {
    std::vector<std::string> ids;
    for (const Solicitud& lote : solicitudes_a(RUTA_EVENTOS)) {
      for (std::string& id : ids_del_lote(lote)) ids.push_back(std::move(id));
    }
    return ids;
  }
};

struct CasoAnterior {
  const char* nombre;
  std::optional<std::string> perfil;  // kv "perfil" of the earlier link
  bool siguen;                        // its rows go on under the new link
  // The new link's worker as the server sends it; token_listo()'s when absent.
  std::optional<json> trabajador_nuevo = std::nullopt;
};

void PrintTo(const CasoAnterior& caso, std::ostream* os) { *os << caso.nombre; }

class VinculacionFilasAnteriores : public VinculacionAnterior,
                                   public ::testing::WithParamInterface<CasoAnterior> {};

// The credential was deleted and the data folder kept, and the PC is linked again: what the earlier
// link queued (a window title, a picture of the screen) goes out under the new token only when
// both links are the same person's.
TEST_P(VinculacionFilasAnteriores, SoloSiguenConElMismoTrabajador) {
  const CasoAnterior& caso = GetParam();
  auto agente = crear();
  ASSERT_TRUE(agente);
  if (caso.perfil) {
    ASSERT_TRUE(agente->cola().guardar_kv("perfil", *caso.perfil));
  }
  dejar_filas(*agente);
  servidor_sano();
  servidor().responder("POST", std::string(RUTA_CAPTURAS), Respuesta::json(200, "{}"));
  json listo = token_listo();
  if (caso.trabajador_nuevo) listo["trabajador"] = *caso.trabajador_nuevo;

  vincular(*agente, listo);
  ASSERT_EQ(agente->bloquear_estado()->token, TOKEN_NUEVO);
  EXPECT_EQ(agente->cola().leer_kv("perfil"), perfil_del_nuevo(listo));

  const std::vector<std::string> subidos = ids_subidos();
  const auto lotes = solicitudes_a(RUTA_EVENTOS);
  ASSERT_FALSE(lotes.empty());
  for (const Solicitud& lote : lotes) EXPECT_EQ(lote.cabeceras.valor("Authorization"), "Agent tok-nuevo-9");
  if (caso.siguen) {
    ASSERT_EQ(subidos.size(), 2u);
    EXPECT_EQ(subidos[0], kIdAnterior);
    EXPECT_EQ(solicitudes_a(RUTA_CAPTURAS).size(), 1u);
  } else {
    // Only the new session's start.
    ASSERT_EQ(subidos.size(), 1u);
    EXPECT_NE(subidos[0], kIdAnterior);
    for (const Solicitud& lote : lotes) EXPECT_EQ(lote.cuerpo.find("Beatriz Soto"), std::string::npos);
    EXPECT_THAT(solicitudes_a(RUTA_CAPTURAS), IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(archivo_captura()));
  }
  EXPECT_EQ(agente->cola().contar_eventos(), 0);
  EXPECT_EQ(agente->cola().contar_capturas(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, VinculacionFilasAnteriores,
    ::testing::Values(
        CasoAnterior{"otraPersona", perfil("Beatriz", "Soto", "bsoto@pruebas.test", "muni-pruebas"), false},
        CasoAnterior{"sinPerfil", std::nullopt, false},
        CasoAnterior{"perfilQueNoEsJson", std::string("no es json"), false},
        CasoAnterior{"trabajadorIncompleto",
                     std::string(R"({"agenteId":"ag-0","municipalidad":{"nombre":"M","slug":"muni-pruebas"},)"
                                 R"("trabajador":{"nombres":"Ana"}})"),
                     false},
        CasoAnterior{"sinMunicipalidad",
                     std::string(R"({"agenteId":"ag-0","trabajador":{"apellidos":"Quispe",)"
                                 R"("email":"ana@pruebas.test","nombres":"Ana"}})"),
                     false},
        CasoAnterior{"otroEmail", perfil("Ana", "Quispe", "", "muni-pruebas"), false},
        CasoAnterior{"mayusculasDistintas", perfil("ANA", "Quispe", "ana@pruebas.test", "muni-pruebas"),
                     false},
        CasoAnterior{"otraMunicipalidad", perfil("Ana", "Quispe", "ana@pruebas.test", "otra-muni"), false},
        // Namesakes: without an e-mail on either side, the same names may be two people.
        CasoAnterior{"tocayoSinEmail", perfil("Ana", "Pérez", "", "muni-pruebas"), false,
                     json{{"nombres", "Ana"}, {"apellidos", "Pérez"}}},
        CasoAnterior{"tocayoConEmailVacio", perfil("Ana", "Pérez", "", "muni-pruebas"), false,
                     json{{"nombres", "Ana"}, {"apellidos", "Pérez"}, {"email", ""}}},
        CasoAnterior{"tocayoConEmailEnBlanco", perfil("Ana", "Pérez", " ", "muni-pruebas"), false,
                     json{{"nombres", "Ana"}, {"apellidos", "Pérez"}, {"email", " "}}},
        // An e-mail that shows nothing (invisible format characters, with or without blanks) is
        // none either.
        CasoAnterior{"tocayoConEmailDeAnchoCero", perfil("Ana", "Pérez", "\u200B", "muni-pruebas"), false,
                     json{{"nombres", "Ana"}, {"apellidos", "Pérez"}, {"email", "\u200B"}}},
        CasoAnterior{"tocayoConEmailInvisible",
                     perfil("Ana", "Pérez", " \u2060\uFEFF\u200E ", "muni-pruebas"), false,
                     json{{"nombres", "Ana"}, {"apellidos", "Pérez"}, {"email", " \u2060\uFEFF\u200E "}}},
        // Nor are fillers and blank cells that a font draws as nothing.
        CasoAnterior{"tocayoConEmailDeRelleno", perfil("Ana", "Pérez", "\u3164", "muni-pruebas"), false,
                     json{{"nombres", "Ana"}, {"apellidos", "Pérez"}, {"email", "\u3164"}}},
        CasoAnterior{
            "tocayoConEmailDeRellenosYSelectores",
            perfil("Ana", "Pérez", "\u115F\u1160\uFFA0\u034F\uFE0F", "muni-pruebas"), false,
            json{{"nombres", "Ana"}, {"apellidos", "Pérez"}, {"email", "\u115F\u1160\uFFA0\u034F\uFE0F"}}},
        CasoAnterior{"tocayoConEmailBrailleEnBlanco", perfil("Ana", "Pérez", "\u2800", "muni-pruebas"), false,
                     json{{"nombres", "Ana"}, {"apellidos", "Pérez"}, {"email", "\u2800"}}},
        CasoAnterior{"sinEmailAntes", perfil("Ana", "Pérez", "", "muni-pruebas"), false,
                     json{{"nombres", "Ana"}, {"apellidos", "Pérez"}, {"email", "aperez@pruebas.test"}}},
        CasoAnterior{"sinEmailAhora", perfil("Ana", "Pérez", "aperez@pruebas.test", "muni-pruebas"), false,
                     json{{"nombres", "Ana"}, {"apellidos", "Pérez"}}},
        // A new agent id and a renamed municipality: still the same person.
        CasoAnterior{
            "mismaPersona",
            perfil("Ana", "Quispe", "ana@pruebas.test", "muni-pruebas", "Muni de Pruebas", "ag-viejo"),
            true}),
    [](const auto& info) { return std::string(info.param.nombre); });

// Linked again while still linked, for someone else: the segment open for the earlier worker and
// that worker's session end without an event, and the new link opens its own session.
TEST_F(VinculacionAnterior, OtraPersonaNoHeredaElTramoAbiertoNiLaSesion) {
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  ASSERT_TRUE(agente->cola().guardar_kv("perfil", perfil("Beatriz", "Soto", "", "muni-pruebas")));
  agente->registrar_inicio_sesion();
  agente->registrar_muestra(
      Muestra{AppInfo{"outlook.exe", "Outlook"}, "Correo de Beatriz", std::nullopt, 0.0});
  reloj().avanzar(3s);
  ASSERT_TRUE(agente->bloquear_estado()->tramos.actual());
  servidor_sano();

  vincular(*agente);
  {
    auto estado = agente->bloquear_estado();
    EXPECT_EQ(estado->token, TOKEN_NUEVO);
    EXPECT_FALSE(estado->tramos.actual());
    EXPECT_TRUE(estado->sesion_iniciada);
  }
  agente->registrar_muestra(Muestra{AppInfo{"excel.exe", "Excel"}, "Planilla", std::nullopt, 0.0});
  reloj().avanzar(3s);
  agente->detener();
  for (const Solicitud& lote : solicitudes_a(RUTA_EVENTOS)) {
    EXPECT_EQ(lote.cuerpo.find("Beatriz"), std::string::npos) << lote.cuerpo;
    EXPECT_EQ(lote.cuerpo.find("outlook.exe"), std::string::npos) << lote.cuerpo;
  }
  std::vector<std::string> sesiones;
  for (const Solicitud& lote : solicitudes_a(RUTA_EVENTOS)) {
    const json cuerpo = json::parse(lote.cuerpo);
    for (const auto& e : cuerpo["eventos"]) {
      if (e["tipo"] == "sesion") sesiones.push_back(e["evento"].get<std::string>());
    }
  }
  EXPECT_THAT(sesiones, ElementsAre("inicio", "fin"));
}

// --- Whole or not at all ------------------------------------------------------------------------

// The moment the token is stored is the one a program killed mid-link leaves behind at worst: the
// store takes a copy of the queue file right then. A PC started from that copy with the saved
// token shows its worker and municipality; one started from it without the token is simply not
// linked.
TEST_F(VinculacionAnterior, UnaParadaAlGuardarElTokenDejaLaVinculacionEntera) {
  const std::filesystem::path copia = carpeta() / "copia";
  std::filesystem::create_directories(copia);
  almacen().al_guardar(
      [&] { ejecutar_sql(dir_datos() / "cola.sqlite3", "VACUUM INTO ?1", utf8_de(copia / "cola.sqlite3")); });
  auto agente = crear();
  ASSERT_TRUE(agente);
  servidor_sano();
  vincular(*agente);
  ASSERT_EQ(almacen().token(), TOKEN_NUEVO);

  Config config = config_base();
  config.dirDatos = utf8_de(copia);
  AlmacenMemoria con_token{std::string(TOKEN_NUEVO)};
  auto reiniciado = AgenteImpl::crear(config, con_token.crear(), opciones());
  ASSERT_TRUE(reiniciado) << reiniciado.error().texto();
  const Estado estado = (*reiniciado)->estado();
  EXPECT_EQ(estado.fase, FaseAgente::vinculado);
  EXPECT_EQ(estado.trabajador, (Trabajador{"Ana", "Quispe", "ana@pruebas.test"}));
  EXPECT_EQ(estado.municipalidad, (Municipalidad{"muni-pruebas", "Municipalidad de Pruebas"}));
  EXPECT_EQ((*reiniciado)->bloquear_estado()->slug, "pruebas");
  reiniciado->reset();

  AlmacenMemoria sin_token;
  auto sin_vincular = AgenteImpl::crear(config, sin_token.crear(), opciones());
  ASSERT_TRUE(sin_vincular) << sin_vincular.error().texto();
  EXPECT_EQ((*sin_vincular)->estado().fase, FaseAgente::no_vinculado);
  EXPECT_FALSE((*sin_vincular)->estado().trabajador);
}

TEST_F(VinculacionAnterior, UnTokenQueNoSeGuardaDejaLaTablaKvComoEstaba) {
  auto agente = crear();
  ASSERT_TRUE(agente);
  const std::string anterior = perfil("Ana", "Quispe", "ana@pruebas.test", "muni-pruebas", "M", "ag-viejo");
  ASSERT_TRUE(agente->cola().guardar_kv("revocado", "1"));
  ASSERT_TRUE(agente->cola().guardar_kv("slug", "anterior"));
  ASSERT_TRUE(agente->cola().guardar_kv("aviso_aceptado", "v1"));
  ASSERT_TRUE(agente->cola().guardar_kv("perfil", anterior));
  dejar_filas(*agente);
  almacen().fallar_guardar("acceso denegado");
  servidor_sano();

  vincular(*agente);
  EXPECT_EQ(agente->bloquear_estado()->error_vinculacion,
            "No se pudo guardar el token de forma segura: acceso denegado");
  EXPECT_FALSE(agente->bloquear_estado()->token);
  Cola& cola = agente->cola();
  EXPECT_EQ(cola.leer_kv("revocado"), "1");
  EXPECT_EQ(cola.leer_kv("slug"), "anterior");
  EXPECT_EQ(cola.leer_kv("aviso_aceptado"), "v1");
  EXPECT_EQ(cola.leer_kv("perfil"), anterior);
  // The same person's rows were never at stake.
  EXPECT_EQ(cola.contar_eventos(), 1);
  EXPECT_EQ(cola.contar_capturas(), 1);
}

// Without its kv values a linked PC would come back after a restart with no worker and no
// municipality, for good: the link does not take place, and the token is never stored.
TEST_F(VinculacionAnterior, SinPoderGuardarLaTablaKvNoSeVincula) {
  auto agente = crear();
  ASSERT_TRUE(agente);
  ASSERT_TRUE(agente->cola().guardar_kv("slug", "anterior"));
  ejecutar_sql(dir_datos() / "cola.sqlite3",
               "CREATE TRIGGER sin_perfil BEFORE INSERT ON kv WHEN NEW.k = 'perfil' "
               "BEGIN SELECT RAISE(ABORT, 'disco con problemas'); END");
  servidor_sano();

  vincular(*agente);
  EXPECT_EQ(almacen().guardados(), 0);
  EXPECT_FALSE(almacen().token());
  {
    auto estado = agente->bloquear_estado();
    EXPECT_EQ(estado->error_vinculacion,
              "No se pudo guardar la vinculacion en este equipo: almacenamiento local: disco con problemas");
    EXPECT_FALSE(estado->vinculacion);
    EXPECT_FALSE(estado->token);
    EXPECT_FALSE(estado->trabajador);
  }
  EXPECT_EQ(agente->cola().leer_kv("slug"), "anterior");
  EXPECT_EQ(agente->cola().leer_kv("aviso_aceptado"), std::nullopt);
  EXPECT_THAT(solicitudes_a(RUTA_EVENTOS), IsEmpty());
}

}  // namespace
}  // namespace agente::pruebas
