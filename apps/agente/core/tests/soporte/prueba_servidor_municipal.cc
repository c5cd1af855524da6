// The municipality's stand-in server, driven over the wire by the core's own API client, so
// that what the agent sends and what the server answers are checked against each other.
#include "soporte/servidor_municipal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/ayudas_api.h"
#include "api/cliente_api.h"
#include "api/error_api.h"
#include "soporte/prueba_curl.h"

namespace agente::pruebas {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using json = nlohmann::json;

// Only this slug is known to the server; other slugs get MUNICIPALIDAD_DESCONOCIDA.
constexpr const char* kSlug = "municipalidad-demo";

// A complete enrolment body. Without versionSO the server answers 400, as the incomplete-body test
// shows.
json solicitud_enrolamiento() {
  return json{
      {"plataforma", "windows"}, {"versionAgente", "0.1.0"}, {"nombreEquipo", "PC-01"}, {"versionSO", "10"}};
}

// A valid heartbeat. The server rejects it with LATIDO_INVALIDO when a permission key is missing.
json latido_valido() {
  return json{
      {"estado", "activo"},
      {"versionAgente", "0.1.0"},
      {"pendientesEnCola", 3},
      {"permisos", {{"accesibilidad", true}, {"grabacionPantalla", true}, {"automatizacion", false}}}};
}

// "sesion" and "uso_app" are accepted types; any other type is rejected as unknown.
json evento(const std::string& id, const std::string& tipo = "sesion") {
  return json{{"id", id}, {"tipo", tipo}, {"en", "2026-03-02T13:00:00.000Z"}, {"evento", "inicio"}};
}

// The Http error of a failed result, or a status 0 one when it did not fail that way.
ErrorApi::Http http_de(const Resultado<json>& r) {
  if (r) return {};
  const auto* http = r.error().como<ErrorApi::Http>();
  return http ? *http : ErrorApi::Http{};
}

class ServidorMunicipalPrueba : public ::testing::Test {
 protected:
  // api_ is built from municipal_.url_api(). That only works because municipal_ is declared before
  // api_, since members are initialised in the order they are declared.
  explicit ServidorMunicipalPrueba(OpcionesMunicipal opciones = {})
      : municipal_(std::move(opciones)), api_(cliente_prueba(municipal_.url_api())) {}

  // Each helper builds its request on api_. It adds either the tenant slug or the bearer token,
  // adds a JSON or form body, and sends it with enviar.
  Resultado<json> enrolar(const std::string& slug = kSlug) {
    return enviar(
        con_json(con_tenant(api_.solicitud(Metodo::post, "/productividad/agentes/enrolamiento"), slug),
                 solicitud_enrolamiento()));
  }
  // Polls with the device code from enrolment. The server answers according to the state of that
  // code.
  Resultado<json> sondear(const std::string& dispositivo, const std::string& slug = kSlug) {
    return enviar(
        con_json(con_tenant(api_.solicitud(Metodo::post, "/productividad/agentes/enrolamiento/token"), slug),
                 json{{"codigoDispositivo", dispositivo}}));
  }
  Resultado<json> politica(const std::string& token) {
    return enviar(con_token(api_.solicitud(Metodo::get, "/productividad/agentes/politica"), token));
  }
  Resultado<json> latido(const std::string& token, const json& cuerpo = latido_valido()) {
    return enviar(
        con_json(con_token(api_.solicitud(Metodo::post, "/productividad/agentes/latido"), token), cuerpo));
  }
  Resultado<json> eventos(const std::string& token, const json& lista) {
    return enviar(con_json(con_token(api_.solicitud(Metodo::post, "/productividad/agentes/eventos"), token),
                           json{{"eventos", lista}}));
  }
  Resultado<json> captura(const std::string& token, Formulario formulario) {
    return enviar(
        con_formulario(con_token(api_.solicitud(Metodo::post, "/productividad/agentes/capturas"), token),
                       std::move(formulario)));
  }

  ServidorMunicipal municipal_;
  ClienteApi api_;
};

TEST_F(ServidorMunicipalPrueba, EnrolamientoEsperaLaAprobacionYEntregaElTokenUnaSolaVez) {
  const auto inicio = enrolar();
  ASSERT_TRUE(inicio) << inicio.error().texto();
  // The interval comes from OpcionesMunicipal::intervalo_seg. The auto-approved fixture sets it to
  // 1, and enrolment then reports 1.
  EXPECT_EQ((*inicio)["expiraEn"], 600);
  EXPECT_EQ((*inicio)["intervalo"], 5);
  EXPECT_TRUE((*inicio)["urlVerificacion"].is_string());
  const std::string dispositivo = (*inicio)["codigoDispositivo"];
  const std::string usuario = (*inicio)["codigoUsuario"];

  // Before approval, polling gets 428 AUTORIZACION_PENDIENTE.
  const auto pendiente = sondear(dispositivo);
  EXPECT_EQ(http_de(pendiente).status, 428);
  EXPECT_EQ(http_de(pendiente).code, "AUTORIZACION_PENDIENTE");

  // aprobar takes the user code shown to the worker. An email of nullopt leaves "email" out of the
  // worker object sent back.
  ASSERT_TRUE(municipal_.aprobar(usuario, TrabajadorFalso{"Luis", "Mamani", std::nullopt}));
  const auto listo = sondear(dispositivo);
  ASSERT_TRUE(listo) << listo.error().texto();
  EXPECT_EQ((*listo)["trabajador"], (json{{"nombres", "Luis"}, {"apellidos", "Mamani"}}));
  EXPECT_EQ((*listo)["municipalidad"], (json{{"slug", kSlug}, {"nombre", "Municipalidad Demo"}}));
  EXPECT_EQ((*listo)["politica"]["version"], 1);
  const std::string token = (*listo)["tokenAgente"];
  EXPECT_TRUE(politica(token)) << "the handed-out token authorises the agent";

  // The token is handed out only once: polling again after delivery gets CODIGO_USADO.
  EXPECT_EQ(http_de(sondear(dispositivo)).code, "CODIGO_USADO");
  // Each binding is recorded with its state, its token and its agent id.
  const auto emitidas = municipal_.vinculaciones();
  ASSERT_EQ(emitidas.size(), 1u);
  EXPECT_EQ(emitidas[0].estado, EstadoCodigo::entregado);
  EXPECT_EQ(emitidas[0].token, token);
  EXPECT_EQ(emitidas[0].agente_id, (*listo)["agenteId"]);
}

TEST_F(ServidorMunicipalPrueba, SondeoDeUnCodigoRechazadoVencidoOAjeno) {
  struct Caso {
    const char* nombre;
    std::function<void(ServidorMunicipal&, const std::string&)> preparar;
    const char* slug_sondeo;
    int estado;
    const char* codigo;
  };
  const std::vector<Caso> casos = {
      {"rechazado", [](ServidorMunicipal& m, const std::string& u) { ASSERT_TRUE(m.rechazar(u)); }, kSlug,
       403, "VINCULACION_RECHAZADA"},
      {"vencido", [](ServidorMunicipal& m, const std::string& u) { ASSERT_TRUE(m.expirar(u)); }, kSlug, 410,
       "CODIGO_VENCIDO"},
      {"otra municipalidad", [](ServidorMunicipal&, const std::string&) {}, "otra", 404,
       "MUNICIPALIDAD_DESCONOCIDA"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    const auto inicio = enrolar();
    ASSERT_TRUE(inicio);
    // preparar acts on the server between enrolment and polling, using the user code.
    caso.preparar(municipal_, (*inicio)["codigoUsuario"]);
    const auto r = sondear((*inicio)["codigoDispositivo"], caso.slug_sondeo);
    EXPECT_EQ(http_de(r).status, caso.estado);
    EXPECT_EQ(http_de(r).code, caso.codigo);
  }
  // An unknown user code makes aprobar return false.
  EXPECT_FALSE(municipal_.aprobar("ZLV-9999"));
}

TEST_F(ServidorMunicipalPrueba, EnrolamientoRechazaTenantDesconocidoYCuerpoIncompleto) {
  EXPECT_EQ(http_de(enrolar("desconocida")).code, "MUNICIPALIDAD_DESCONOCIDA");
  json incompleto = solicitud_enrolamiento();
  incompleto.erase("versionSO");
  const auto r = enviar(con_json(
      con_tenant(api_.solicitud(Metodo::post, "/productividad/agentes/enrolamiento"), kSlug), incompleto));
  EXPECT_EQ(http_de(r).status, 400);
  // Rejected enrolment requests create no binding.
  EXPECT_TRUE(municipal_.vinculaciones().empty());
}

class ServidorMunicipalAutoaprobado : public ServidorMunicipalPrueba {
 protected:
  static OpcionesMunicipal opciones() {
    OpcionesMunicipal o;
    // Approval after 0 ms: the first poll already gets the token, without any call to aprobar.
    o.aprobar_tras = std::chrono::milliseconds(0);
    o.intervalo_seg = 1;
    return o;
  }
  ServidorMunicipalAutoaprobado() : ServidorMunicipalPrueba(opciones()) {}
};

TEST_F(ServidorMunicipalAutoaprobado, ElPrimerSondeoRecibeElToken) {
  const auto inicio = enrolar();
  ASSERT_TRUE(inicio);
  EXPECT_EQ((*inicio)["intervalo"], 1);
  const auto listo = sondear((*inicio)["codigoDispositivo"]);
  ASSERT_TRUE(listo) << listo.error().texto();
  // Auto-approval uses the server's default worker, and that worker does have an email.
  EXPECT_EQ((*listo)["trabajador"]["email"], "ana.quispe@municipalidad.test");
}

TEST_F(ServidorMunicipalPrueba, EventosSeGuardanUnaVezYSeContestanPorId) {
  const std::string token = municipal_.emitir_token();
  // Four events: a and b are accepted, and c is rejected as an unknown type. The event with no id
  // appears in none of the three lists.
  const auto primero = eventos(token, json::array({evento("a"), evento("b", "uso_app"), evento("c", "raro"),
                                                   json{{"tipo", "sesion"}}}));
  ASSERT_TRUE(primero) << primero.error().texto();
  EXPECT_EQ(
      *primero,
      (json{{"aceptados", {"a", "b"}},
            {"duplicados", json::array()},
            {"rechazados", {{{"id", "c"}, {"code", "EVENTO_INVALIDO"}, {"message", "tipo desconocido"}}}}}));

  // b was stored earlier, and d comes twice in this batch. The first d is accepted, then b and the
  // second d are reported as duplicates, in that order.
  const auto segundo = eventos(token, json::array({evento("b"), evento("d"), evento("d")}));
  ASSERT_TRUE(segundo);
  EXPECT_EQ((*segundo)["aceptados"], json::array({"d"}));
  EXPECT_EQ((*segundo)["duplicados"], json::array({"b", "d"}));

  std::vector<std::string> ids;
  for (const auto& e : municipal_.eventos()) ids.push_back(e.id);
  // Stored once each, in arrival order.
  EXPECT_THAT(ids, ElementsAre("a", "b", "d"));
  EXPECT_EQ(municipal_.eventos()[0].valor, evento("a"));
  // Each time an event it already had came again, in arrival order.
  std::vector<std::string> repetidos;
  for (const auto& e : municipal_.duplicados()) repetidos.push_back(e.id);
  EXPECT_THAT(repetidos, ElementsAre("b", "d"));
  // A duplicate record keeps the agent id of whoever sent it, here the same agent.
  EXPECT_EQ(municipal_.duplicados()[0].agente_id, municipal_.eventos()[0].agente_id);
  // valor is the event as it came the second time: type "sesion", not the "uso_app" stored first.
  EXPECT_EQ(municipal_.duplicados()[0].valor, evento("b"));

  // A body without an "eventos" array gets LOTE_INVALIDO.
  EXPECT_EQ(http_de(enviar(con_json(
                        con_token(api_.solicitud(Metodo::post, "/productividad/agentes/eventos"), token),
                        json{{"otro", 1}})))
                .code,
            "LOTE_INVALIDO");
}

TEST_F(ServidorMunicipalPrueba, LatidoAnunciaLaVersionNuevaTrasCambiarLaPolitica) {
  const std::string token = municipal_.emitir_token();
  const auto antes = latido(token);
  ASSERT_TRUE(antes) << antes.error().texto();
  // As long as the notice flag has not been set, the heartbeat reply carries only the policy
  // version.
  EXPECT_EQ(*antes, (json{{"politicaVersion", 1}}));

  // The body says version 40, but the served version becomes 2: the server numbers each change
  // itself, starting from 1.
  municipal_.cambiar_politica({{"version", 40}, {"capturas", {{"habilitadas", true}}}});
  municipal_.fijar_aviso_aceptado(false);
  const auto despues = latido(token);
  ASSERT_TRUE(despues);
  // Once fijar_aviso_aceptado has been called, heartbeat replies include avisoAceptado.
  EXPECT_EQ(*despues, (json{{"politicaVersion", 2}, {"avisoAceptado", false}}));
  const auto servida = politica(token);
  ASSERT_TRUE(servida);
  EXPECT_EQ((*servida)["version"], 2);
  EXPECT_EQ((*servida)["capturas"]["habilitadas"], true);

  json sin_permisos = latido_valido();
  sin_permisos["permisos"].erase("automatizacion");
  EXPECT_EQ(http_de(latido(token, sin_permisos)).code, "LATIDO_INVALIDO");
  // Two heartbeats: the rejected one is not recorded, so entry 1 is the second valid one.
  ASSERT_EQ(municipal_.latidos().size(), 2u);
  EXPECT_EQ(municipal_.latidos()[1].cuerpo, latido_valido());
}

TEST_F(ServidorMunicipalPrueba, TokenRevocadoODesconocidoSeRechazaCon401) {
  const std::string token = municipal_.emitir_token();
  ASSERT_TRUE(latido(token));
  ASSERT_TRUE(municipal_.revocar(token));
  // Once the token is revoked, every endpoint's refusal reaches the client as ErrorApi::Revocado,
  // not as a plain Http error.
  for (const auto& r : {politica(token), latido(token), eventos(token, json::array({evento("x")}))}) {
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().es<ErrorApi::Revocado>()) << r.error().texto();
  }
  // An unknown token stays a plain Http 401 NO_AUTORIZADO, unlike a revoked one.
  const auto ajeno = politica("tok-inventado");
  EXPECT_EQ(http_de(ajeno).status, 401);
  EXPECT_EQ(http_de(ajeno).code, "NO_AUTORIZADO");
  // A request with no token at all also gets NO_AUTORIZADO.
  EXPECT_EQ(http_de(enviar(api_.solicitud(Metodo::get, "/productividad/agentes/politica"))).code,
            "NO_AUTORIZADO");
  EXPECT_TRUE(municipal_.eventos().empty());
}

TEST_F(ServidorMunicipalPrueba, FallasGuionadasSeConsumenEnOrdenYNoAplicanLaSolicitud) {
  const std::string token = municipal_.emitir_token();
  // Four faults are queued for the eventos route only. Each request uses up the next one, and none
  // of them stores the batch.
  municipal_.guionar(Ruta::eventos, FallaGuionada::error(503, "MANTENIMIENTO", "vuelva luego"));
  municipal_.guionar(Ruta::eventos, FallaGuionada::vacia(200));
  municipal_.guionar(Ruta::eventos, FallaGuionada::rota(200));
  municipal_.guionar(Ruta::eventos, FallaGuionada::cierre());
  const json lote = json::array({evento("e1")});

  const auto servicio = eventos(token, lote);
  EXPECT_EQ(http_de(servicio), (ErrorApi::Http{503, "MANTENIMIENTO", "vuelva luego"}));
  // An empty 200 body and a broken 200 body both count as success for the client, with a null
  // value.
  const auto vacia = eventos(token, lote);
  ASSERT_TRUE(vacia);
  EXPECT_TRUE(vacia->is_null());
  const auto rota = eventos(token, lote);
  ASSERT_TRUE(rota);
  EXPECT_TRUE(rota->is_null());
  // A client resends once on a reused connection that closes unanswered: a new one shows it.
  const ClienteApi nuevo = cliente_prueba(municipal_.url_api());
  const auto cierre =
      enviar(con_json(con_token(nuevo.solicitud(Metodo::post, "/productividad/agentes/eventos"), token),
                      json{{"eventos", lote}}));
  ASSERT_FALSE(cierre);
  EXPECT_TRUE(cierre.error().es<ErrorApi::SinConexion>()) << cierre.error().texto();
  EXPECT_TRUE(municipal_.eventos().empty()) << "a scripted fault stores nothing";

  const auto normal = eventos(token, lote);
  ASSERT_TRUE(normal);
  EXPECT_EQ((*normal)["aceptados"], json::array({"e1"}));
  // Scripted faults belong to one route, so the heartbeat goes through normally.
  EXPECT_TRUE(latido(token)) << "faults of one endpoint leave the others alone";

  // A scripted 401 with AGENTE_REVOCADO is enough for the client to report Revocado.
  municipal_.guionar(Ruta::politica, FallaGuionada::error(401, "AGENTE_REVOCADO", ""));
  const auto revocado = politica(token);
  ASSERT_FALSE(revocado);
  EXPECT_TRUE(revocado.error().es<ErrorApi::Revocado>());
}

TEST_F(ServidorMunicipalPrueba, RespuestaRetenidaSeAplicaAntesDeContestar) {
  const std::string token = municipal_.emitir_token();
  // Holds back the next heartbeat reply. The test then shows that the heartbeat is recorded while
  // the reply is still held.
  municipal_.guionar(Ruta::latido, FallaGuionada::retenida());
  // Runs on another thread because the held reply keeps latido blocked until release.
  auto pendiente = std::async(std::launch::async, [&] { return latido(token); });
  // esperar checks a predicate against the server's records. One stored heartbeat before release
  // proves the request was applied before any answer.
  ASSERT_TRUE(municipal_.esperar([](const auto& r) { return r.latidos.size() == 1; }));
  municipal_.liberar_retenidas();
  const auto r = pendiente.get();
  ASSERT_TRUE(r) << r.error().texto();
  EXPECT_EQ((*r)["politicaVersion"], 1);
}

TEST_F(ServidorMunicipalPrueba, CapturasLleganPorPartesYSeRechazanSegunLaPolitica) {
  const std::string token = municipal_.emitir_token();
  // Three text parts and then the file; the server keeps the order of the part names in partes.
  const auto formulario = [](std::string bytes) {
    Formulario f;
    f.texto("id", "01HZCAPTURA").texto("tomadaEn", "2026-03-02T13:00:00.000Z").texto("pantalla", "-1");
    f.archivo("archivo", "captura.jpg", "image/jpeg", std::move(bytes));
    return f;
  };
  // The default policy has captures disabled, so the upload gets 403.
  const auto deshabilitadas = captura(token, formulario("jpeg"));
  EXPECT_EQ(http_de(deshabilitadas).status, 403);
  EXPECT_EQ(http_de(deshabilitadas).code, "CAPTURAS_DESHABILITADAS");

  municipal_.cambiar_politica({{"capturas", {{"habilitadas", true}}}});
  // 2097153 bytes is one more than 2 MiB; a file that size gets 413.
  EXPECT_EQ(http_de(captura(token, formulario(std::string(2097153, 'x')))).status, 413);
  Formulario sin_archivo;
  sin_archivo.texto("id", "x").texto("tomadaEn", "t").texto("pantalla", "0");
  // A form with no file part gets CAPTURA_INVALIDA.
  EXPECT_EQ(http_de(captura(token, std::move(sin_archivo))).code, "CAPTURA_INVALIDA");

  // The length is passed explicitly so that the string keeps the bytes after its embedded NUL.
  const std::string jpeg("\xFF\xD8\xFF\xE0\0\r\n--binario\xFF\xD9", 15);
  ASSERT_TRUE(captura(token, formulario(jpeg)));
  // The same id is accepted twice, but only one capture is kept.
  ASSERT_TRUE(captura(token, formulario(jpeg))) << "a repeated id is accepted again";
  const auto recibidas = municipal_.capturas();
  ASSERT_EQ(recibidas.size(), 1u);
  EXPECT_THAT(recibidas[0].partes, ElementsAre("id", "tomadaEn", "pantalla", "archivo"));
  EXPECT_EQ(recibidas[0].id, "01HZCAPTURA");
  EXPECT_EQ(recibidas[0].tomada_en, "2026-03-02T13:00:00.000Z");
  EXPECT_EQ(recibidas[0].pantalla, "-1");
  EXPECT_EQ(recibidas[0].nombre_archivo, "captura.jpg");
  EXPECT_EQ(recibidas[0].tipo_archivo, "image/jpeg");
  EXPECT_EQ(recibidas[0].bytes, jpeg);

  // Tests in another process read the file back as it came.
  ClienteCurl lector;
  // The test route returns the stored bytes with their content type; an unknown id gets 404.
  const ResultadoCurl archivo = lector.pedir(municipal_.url_base() + "/_pruebas/capturas/01HZCAPTURA");
  ASSERT_EQ(archivo.codigo, CURLE_OK);
  EXPECT_EQ(archivo.estado, 200);
  EXPECT_EQ(archivo.cuerpo, jpeg);
  EXPECT_THAT(archivo.lineas_cabecera, Contains("Content-Type: image/jpeg"));
  EXPECT_EQ(lector.pedir(municipal_.url_base() + "/_pruebas/capturas/OTRA").estado, 404);
}

TEST_F(ServidorMunicipalPrueba, FallasGuionadasPorHttp) {
  // The test hooks sit under /_pruebas on url_base, not on url_api, so they get their own client.
  const ClienteApi pruebas = cliente_prueba(municipal_.url_base());
  const auto guionar = [&](json falla) {
    return enviar(con_json(pruebas.solicitud(Metodo::post, "/_pruebas/fallas"), falla));
  };
  const std::string token = municipal_.emitir_token();
  const json lote = json::array({evento("f1")});

  const auto dos =
      guionar({{"ruta", "*"}, {"tipo", "error"}, {"estado", 503}, {"codigo", "MANT"}, {"veces", 2}});
  ASSERT_TRUE(dos) << dos.error().texto();
  // The reply counts every queued fault: veces 2 on every route adds up to 12.
  EXPECT_EQ((*dos)["guionadas"], 12);
  EXPECT_EQ(http_de(eventos(token, lote)), (ErrorApi::Http{503, "MANT", ""}));
  EXPECT_EQ(http_de(latido(token)).status, 503);
  EXPECT_EQ(http_de(eventos(token, lote)).status, 503);
  // Each route uses up its own two faults, so eventos and latido each fail twice before working
  // again.
  EXPECT_EQ(http_de(latido(token)).status, 503) << "two for every endpoint";
  EXPECT_TRUE(latido(token));
  ASSERT_TRUE(eventos(token, lote));
  EXPECT_EQ(municipal_.eventos().size(), 1u);

  // A slow body still arrives whole, and the batch was applied.
  ASSERT_TRUE(guionar({{"ruta", "eventos"}, {"tipo", "goteo"}, {"retrasoMs", 200}}));
  const auto gota = eventos(token, json::array({evento("f3")}));
  ASSERT_TRUE(gota) << gota.error().texto();
  EXPECT_EQ((*gota)["aceptados"], json::array({"f3"}));
  EXPECT_EQ(municipal_.eventos().size(), 2u);

  ASSERT_TRUE(guionar({{"ruta", "latido"}, {"tipo", "rota"}}));
  const auto rota = latido(token);
  ASSERT_TRUE(rota);
  EXPECT_TRUE(rota->is_null());

  ASSERT_TRUE(guionar({{"ruta", "eventos"}, {"tipo", "vacia"}, {"estado", 429}, {"veces", 3}}));
  // olvidar drops every queued fault, including the three 429s queued just before it.
  ASSERT_TRUE(guionar({{"olvidar", true}}));
  EXPECT_TRUE(eventos(token, json::array({evento("f2")}))) << "forgotten faults no longer apply";

  for (const json& mala : {json{{"ruta", "nada"}, {"tipo", "error"}}, json{{"ruta", "*"}, {"tipo", "otra"}},
                           json{{"ruta", "*"}, {"tipo", "error"}, {"estado", 42}},
                           json{{"ruta", "*"}, {"tipo", "cierre"}, {"veces", 0}}}) {
    // Each of these is refused with 400: an unknown route, an unknown type, status 42, and veces
    // 0.
    EXPECT_EQ(http_de(guionar(mala)).status, 400) << mala.dump();
  }
}

TEST_F(ServidorMunicipalPrueba, LecturasYGanchosPorHttp) {
  const ClienteApi pruebas = cliente_prueba(municipal_.url_base());
  const auto inicio = enrolar();
  ASSERT_TRUE(inicio);
  // With no body, this hook approves the pending enrolments and reports how many it approved, here
  // 1.
  const auto aprobados = enviar(pruebas.solicitud(Metodo::post, "/_pruebas/aprobar"));
  ASSERT_TRUE(aprobados) << aprobados.error().texto();
  EXPECT_EQ((*aprobados)["aprobados"], 1);
  const auto listo = sondear((*inicio)["codigoDispositivo"]);
  ASSERT_TRUE(listo) << listo.error().texto();
  const std::string token = (*listo)["tokenAgente"];

  ASSERT_TRUE(eventos(token, json::array({evento("h1")})));
  // The same event sent twice: one copy is stored and the second is listed as a duplicate.
  ASSERT_TRUE(eventos(token, json::array({evento("h1")})));
  ASSERT_TRUE(latido(token));
  const auto repetidos = enviar(pruebas.solicitud(Metodo::get, "/_pruebas/duplicados"));
  ASSERT_TRUE(repetidos);
  ASSERT_EQ(repetidos->size(), 1u);
  EXPECT_EQ((*repetidos)[0]["id"], "h1");
  EXPECT_EQ((*repetidos)[0]["agenteId"], (*listo)["agenteId"]);
  const auto leidos = enviar(pruebas.solicitud(Metodo::get, "/_pruebas/eventos"));
  ASSERT_TRUE(leidos);
  ASSERT_EQ(leidos->size(), 1u);
  EXPECT_EQ((*leidos)[0]["evento"], evento("h1"));
  EXPECT_EQ((*leidos)[0]["agenteId"], (*listo)["agenteId"]);
  const auto latidos = enviar(pruebas.solicitud(Metodo::get, "/_pruebas/latidos"));
  ASSERT_TRUE(latidos);
  EXPECT_EQ((*latidos)[0]["latido"], latido_valido());
  const auto vinculaciones = enviar(pruebas.solicitud(Metodo::get, "/_pruebas/vinculaciones"));
  ASSERT_TRUE(vinculaciones);
  EXPECT_EQ((*vinculaciones)[0]["estado"], "entregado");

  // Changing the policy over HTTP raises the version from 1 to 2, as with cambiar_politica.
  ASSERT_TRUE(
      enviar(con_json(pruebas.solicitud(Metodo::post, "/_pruebas/politica"), json{{"permitirPausa", true}})));
  EXPECT_EQ(municipal_.version_politica(), 2);
  // Revoking over HTTP works the same as calling revocar directly.
  ASSERT_TRUE(enviar(con_json(pruebas.solicitud(Metodo::post, "/_pruebas/revocar"), json{{"token", token}})));
  const auto revocado = latido(token);
  ASSERT_FALSE(revocado);
  EXPECT_TRUE(revocado.error().es<ErrorApi::Revocado>());
}

// What a hostile server sends, on the test's demand: any verification URL, any identity.
TEST_F(ServidorMunicipalPrueba, DireccionDeVerificacionEIdentidadAEleccionDeLaPrueba) {
  const std::string larga = "https://portal.example/vincular?c=" + std::string(4000, 'x');
  municipal_.fijar_url_verificacion(larga);
  const auto primero = enrolar();
  ASSERT_TRUE(primero) << primero.error().texto();
  EXPECT_EQ((*primero)["urlVerificacion"], larga);
  ASSERT_TRUE(municipal_.aprobar((*primero)["codigoUsuario"],
                                 TrabajadorFalso{"Ana\nB", std::string("C\0D", 3), "e@f"},
                                 std::string(100, 'm')));
  const auto listo = sondear((*primero)["codigoDispositivo"]);
  ASSERT_TRUE(listo) << listo.error().texto();
  EXPECT_EQ((*listo)["trabajador"],
            (json{{"nombres", "Ana\nB"}, {"apellidos", std::string("C\0D", 3)}, {"email", "e@f"}}));
  EXPECT_EQ((*listo)["municipalidad"], (json{{"slug", kSlug}, {"nombre", std::string(100, 'm')}}));

  // The same over HTTP; {} gives the server's own URL back.
  const ClienteApi pruebas = cliente_prueba(municipal_.url_base());
  // The URL is sent back exactly as set, quote included.
  ASSERT_TRUE(enviar(con_json(pruebas.solicitud(Metodo::post, "/_pruebas/enrolamiento"),
                              json{{"urlVerificacion", "http://evil.example/\"x"}})));
  const auto segundo = enrolar();
  ASSERT_TRUE(segundo);
  EXPECT_EQ((*segundo)["urlVerificacion"], "http://evil.example/\"x");
  const json aprobacion{{"codigoUsuario", (*segundo)["codigoUsuario"]},
                        {"trabajador", {{"nombres", "N"}, {"apellidos", "A"}}},
                        {"municipalidad", "Muni\r\nX"}};
  ASSERT_TRUE(enviar(con_json(pruebas.solicitud(Metodo::post, "/_pruebas/aprobar"), aprobacion)));
  const auto listo2 = sondear((*segundo)["codigoDispositivo"]);
  ASSERT_TRUE(listo2) << listo2.error().texto();
  EXPECT_EQ((*listo2)["trabajador"], (json{{"nombres", "N"}, {"apellidos", "A"}}));
  EXPECT_EQ((*listo2)["municipalidad"]["nombre"], "Muni\r\nX");
  const auto mal = enviar(con_json(pruebas.solicitud(Metodo::post, "/_pruebas/aprobar"),
                                   json{{"codigoUsuario", "ZLV-0009"}, {"trabajador", "Ana"}}));
  EXPECT_EQ(http_de(mal).status, 400);

  // An empty object brings back the server's own verification URL, url_base() + "/activar".
  ASSERT_TRUE(enviar(con_json(pruebas.solicitud(Metodo::post, "/_pruebas/enrolamiento"), json::object())));
  const auto tercero = enrolar();
  ASSERT_TRUE(tercero);
  EXPECT_EQ((*tercero)["urlVerificacion"], municipal_.url_base() + "/activar");
}

TEST_F(ServidorMunicipalPrueba, CaidaPorHttpRechazaConexionesYVuelveConLoQueTenia) {
  const ClienteApi pruebas = cliente_prueba(municipal_.url_base());
  const std::string token = municipal_.emitir_token();
  ASSERT_TRUE(eventos(token, json::array({evento("c1")})));

  // Long enough never to end by itself here; caer() below ends it.
  const auto caida =
      enviar(con_json(pruebas.solicitud(Metodo::post, "/_pruebas/caida"), json{{"ms", 600000}}));
  ASSERT_TRUE(caida) << caida.error().texto();
  const auto rechazada = eventos(token, json::array({evento("c2")}));
  ASSERT_FALSE(rechazada);
  // While the server is down the connection is refused, which the client reports as SinConexion.
  EXPECT_TRUE(rechazada.error().es<ErrorApi::SinConexion>()) << rechazada.error().texto();

  municipal_.caer(std::chrono::milliseconds(0));
  // servidor() exposes the underlying server, so the test can wait until it listens again.
  ASSERT_TRUE(municipal_.servidor().esperar_escucha());
  ASSERT_TRUE(eventos(token, json::array({evento("c2")})));
  // Events stored before the outage are kept: c1 from before and c2 from after.
  ASSERT_EQ(municipal_.eventos().size(), 2u);
  EXPECT_EQ(municipal_.eventos()[0].id, "c1");

  // Refused with 400: a missing ms, zero, a string, and 600001. The 600000 sent above was
  // accepted.
  for (const json& mala : {json::object(), json{{"ms", 0}}, json{{"ms", "5"}}, json{{"ms", 600001}}}) {
    EXPECT_EQ(http_de(enviar(con_json(pruebas.solicitud(Metodo::post, "/_pruebas/caida"), mala))).status, 400)
        << mala.dump();
  }
}

}  // namespace
}  // namespace agente::pruebas
