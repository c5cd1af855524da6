/*
 * Drives ServidorFalso, an in-process HTTP server scripted by method and path, with real curl
 * requests made through ClienteCurl. Each test first queues replies with responder or manejar,
 * then sends requests, then checks what the client got against what the server recorded through
 * solicitudes, conexiones_aceptadas and numero_solicitudes. Some replies are held back, slowed,
 * cut off or followed by an outage. In those tests the request runs on a second thread, and
 * esperar_solicitudes tells the main thread that the server already has it before it calls
 * liberar_retenidas, detener or caer. Curl handles are always created on the main thread before
 * any thread starts.
 */
#include "soporte/servidor_falso.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "soporte/prueba_curl.h"

namespace agente::pruebas {
namespace {

using ::testing::Contains;
using ::testing::StartsWith;

// Both requests use one handle, so curl keeps the first connection open for the second. That is
// why the second reports zero new connections and the server records one accepted connection for
// both.
TEST(ServidorFalso, MantieneLaConexionEntreSolicitudes) {
  ServidorFalso servidor;
  servidor.responder("GET", "/uno", Respuesta::texto(200, "primero"));
  servidor.responder("GET", "/dos", Respuesta::texto(200, "segundo"));

  ClienteCurl cliente;
  const ResultadoCurl primera = cliente.pedir(servidor.url("/uno"));
  const ResultadoCurl segunda = cliente.pedir(servidor.url("/dos"));

  ASSERT_EQ(primera.codigo, CURLE_OK);
  ASSERT_EQ(segunda.codigo, CURLE_OK);
  EXPECT_EQ(primera.cuerpo, "primero");
  EXPECT_EQ(segunda.cuerpo, "segundo");
  EXPECT_EQ(segunda.conexiones_nuevas, 0);
  const auto solicitudes = servidor.solicitudes();
  ASSERT_EQ(solicitudes.size(), 2u);
  EXPECT_EQ(solicitudes[0].conexion, solicitudes[1].conexion);
  EXPECT_EQ(servidor.conexiones_aceptadas(), 1u);
}

// Upload state for leer_trozo: the pieces still to send and the index of the next one.
struct Trozos {
  std::vector<std::string> pendientes;
  std::size_t siguiente = 0;
};

// One call per piece, so that curl sends one chunk per piece.
size_t leer_trozo(char* destino, size_t tamano, size_t cuantos, void* datos) {
  auto& trozos = *static_cast<Trozos*>(datos);
  // Returning 0 ends the upload. With chunked encoding, curl then sends the closing zero-length
  // chunk.
  if (trozos.siguiente == trozos.pendientes.size()) return 0;
  const std::string& trozo = trozos.pendientes[trozos.siguiente];
  // A piece larger than the buffer curl offers cannot go out in one call, so the upload aborts
  // instead of splitting the piece.
  if (trozo.size() > tamano * cuantos) return CURL_READFUNC_ABORT;
  std::memcpy(destino, trozo.data(), trozo.size());
  ++trozos.siguiente;
  return trozo.size();
}

TEST(ServidorFalso, ReuneUnCuerpoFragmentadoTrasResponderContinue) {
  ServidorFalso servidor;
  servidor.manejar("POST", "/subir", [](const Solicitud& solicitud) {
    // The reply is the body length, so the client sees how many bytes the server put back
    // together.
    return Respuesta::texto(200, std::to_string(solicitud.cuerpo.size()));
  });
  // Expected total: 13 bytes for "primer trozo|", 8 for "segundo|" and 5000 for the run of x,
  // which makes 5021.
  Trozos trozos{{"primer trozo|", "segundo|", std::string(5000, 'x')}};

  ClienteCurl cliente;
  curl_easy_setopt(cliente.get(), CURLOPT_POST, 1L);
  curl_easy_setopt(cliente.get(), CURLOPT_READFUNCTION, &leer_trozo);
  curl_easy_setopt(cliente.get(), CURLOPT_READDATA, &trozos);
  cliente.agregar_cabecera("Transfer-Encoding: chunked");
  // The server has to answer this header with an interim 100 Continue before curl starts sending
  // the body.
  cliente.agregar_cabecera("Expect: 100-continue");
  // Without the interim reply curl would wait out this delay and the request would time out.
  curl_easy_setopt(cliente.get(), CURLOPT_EXPECT_100_TIMEOUT_MS, 60000L);
  const ResultadoCurl resultado = cliente.pedir(servidor.url("/subir"));

  ASSERT_EQ(resultado.codigo, CURLE_OK);
  EXPECT_THAT(resultado.lineas_cabecera, Contains(StartsWith("HTTP/1.1 100 Continue")));
  const auto solicitudes = servidor.solicitudes();
  ASSERT_EQ(solicitudes.size(), 1u);
  // fragmentada records that the body arrived chunked rather than with a Content-Length.
  EXPECT_TRUE(solicitudes[0].fragmentada);
  EXPECT_EQ(solicitudes[0].cuerpo, "primer trozo|segundo|" + std::string(5000, 'x'));
  EXPECT_EQ(resultado.cuerpo, "5021");
}

TEST(ServidorFalso, RegistraLosCamposDeCadaSolicitud) {
  ServidorFalso servidor;
  servidor.responder("PUT", "/recurso/7",
                     Respuesta::json(201, R"({"ok":true})").con_cabecera("X-Respuesta", "lista"));

  ClienteCurl cliente;
  const std::string cuerpo = R"({"a":1})";
  curl_easy_setopt(cliente.get(), CURLOPT_CUSTOMREQUEST, "PUT");
  curl_easy_setopt(cliente.get(), CURLOPT_POSTFIELDS, cuerpo.c_str());
  cliente.agregar_cabecera("Content-Type: application/json");
  cliente.agregar_cabecera("X-Marca: Valor Uno");
  // The request still matches the PUT /recurso/7 route even though the URL has a query, which
  // shows that routing ignores the query.
  const ResultadoCurl resultado = cliente.pedir(servidor.url("/recurso/7?x=1&y=dos"));

  ASSERT_EQ(resultado.codigo, CURLE_OK);
  EXPECT_EQ(resultado.estado, 201);
  EXPECT_EQ(resultado.cuerpo, R"({"ok":true})");
  EXPECT_THAT(resultado.lineas_cabecera, Contains("X-Respuesta: lista"));
  // Confirms the server has recorded the request before it is read back.
  ASSERT_TRUE(servidor.esperar_solicitudes(1));
  const Solicitud solicitud = servidor.solicitudes().at(0);
  EXPECT_EQ(solicitud.metodo, "PUT");
  EXPECT_EQ(solicitud.destino, "/recurso/7?x=1&y=dos");
  EXPECT_EQ(solicitud.ruta(), "/recurso/7");
  EXPECT_EQ(solicitud.consulta(), "x=1&y=dos");
  EXPECT_EQ(solicitud.version, "HTTP/1.1");
  // Header lookup ignores case: the lowercase name and the uppercase name both find the header
  // curl sent.
  EXPECT_EQ(solicitud.cabeceras.valor("x-marca"), "Valor Uno");
  EXPECT_EQ(solicitud.cabeceras.valor("CONTENT-TYPE"), "application/json");
  // Curl sets this value from POSTFIELDS: the body {"a":1} is 7 bytes.
  EXPECT_EQ(solicitud.cabeceras.valor("Content-Length"), "7");
  EXPECT_FALSE(solicitud.cabeceras.contiene("X-Ausente"));
  EXPECT_FALSE(solicitud.fragmentada);
  EXPECT_EQ(solicitud.cuerpo, cuerpo);

  // The route is method and path: the same path with another method is not scripted.
  curl_easy_setopt(cliente.get(), CURLOPT_CUSTOMREQUEST, nullptr);
  // Clearing CURLOPT_CUSTOMREQUEST first matters. While it is set, curl sends its method string
  // even after HTTPGET, so the request would go out as PUT again.
  curl_easy_setopt(cliente.get(), CURLOPT_HTTPGET, 1L);
  const ResultadoCurl otra = cliente.pedir(servidor.url("/recurso/7"));
  ASSERT_EQ(otra.codigo, CURLE_OK);
  EXPECT_EQ(otra.estado, 404);
}

// Replies queued for one route are used once each, in order. Once the queue runs out, the last
// reply keeps being served.
TEST(ServidorFalso, ConsumeLasRespuestasEnOrdenYRepiteLaUltima) {
  ServidorFalso servidor;
  servidor.responder("GET", "/estado", Respuesta::texto(503, "ocupado"));
  servidor.responder("GET", "/estado", Respuesta::texto(200, "uno"));
  servidor.responder("GET", "/estado", Respuesta::texto(200, "dos"));

  ClienteCurl cliente;
  std::vector<std::string> vistas;
  for (int i = 0; i < 4; ++i) {
    // The query changes on each pass, but routing uses only the path, so all four requests take
    // from the /estado queue.
    const ResultadoCurl resultado = cliente.pedir(servidor.url("/estado?vez=" + std::to_string(i)));
    ASSERT_EQ(resultado.codigo, CURLE_OK);
    vistas.push_back(std::to_string(resultado.estado) + " " + resultado.cuerpo);
  }
  EXPECT_EQ(vistas, (std::vector<std::string>{"503 ocupado", "200 uno", "200 dos", "200 dos"}));
}

TEST(ServidorFalso, LasFallasDeConexionLleganAlClienteComoErrores) {
  ServidorFalso servidor;
  const std::string grande(200000, 'z');
  // The test expects an error and at most 1000 of the 200000 body bytes, so this reply breaks off
  // partway through the body.
  servidor.responder("GET", "/cortada", Respuesta::cortada(200, grande, 1000));
  servidor.responder("GET", "/cerrada", Respuesta::cierre());

  // New handles: a reused connection would make curl retry the request on a fresh one.
  ClienteCurl cliente_cortada;
  const ResultadoCurl cortada = cliente_cortada.pedir(servidor.url("/cortada"));
  ClienteCurl cliente_cerrada;
  const ResultadoCurl cerrada = cliente_cerrada.pedir(servidor.url("/cerrada"));

  EXPECT_NE(cortada.codigo, CURLE_OK);
  // Not a timeout: the failure must come from the broken connection, not from the client's time
  // limit.
  EXPECT_NE(cortada.codigo, CURLE_OPERATION_TIMEDOUT);
  EXPECT_LE(cortada.cuerpo.size(), 1000u);
  // A connection closed with no reply at all is what curl reports as CURLE_GOT_NOTHING.
  EXPECT_EQ(cerrada.codigo, CURLE_GOT_NOTHING);
  // Both requests are counted even though neither got a complete reply.
  EXPECT_EQ(servidor.numero_solicitudes(), 2u);
}

TEST(ServidorFalso, LiberarEnviaLasRespuestasRetenidas) {
  ServidorFalso servidor;
  servidor.responder("GET", "/retenida", Respuesta::retenida(Respuesta::texto(200, "por fin")));

  ClienteCurl cliente;
  ResultadoCurl resultado;
  // The request runs on its own thread because a held reply keeps pedir blocked until it is
  // released.
  std::thread hilo([&] { resultado = cliente.pedir(servidor.url("/retenida")); });
  const bool llego = servidor.esperar_solicitudes(1);
  // The release comes only after the server has the request, so the test checks releasing a reply
  // that is already held.
  servidor.liberar_retenidas();
  hilo.join();

  // llego is asserted only after join. An assertion that returned earlier would destroy a thread
  // that can still be joined, and that calls std::terminate.
  ASSERT_TRUE(llego);
  ASSERT_EQ(resultado.codigo, CURLE_OK);
  EXPECT_EQ(resultado.cuerpo, "por fin");
}

TEST(ServidorFalso, DetenerAcabaConLasEsperasYLasRetenidas) {
  ServidorFalso servidor;
  // This held reply has no response of its own, so only the stop can end this request.
  servidor.responder("GET", "/retenida", Respuesta::retenida());
  // A delay of one hour is far beyond the client's own limit, so only detener can end this request
  // in time.
  servidor.responder("GET", "/lenta", Respuesta::texto(200, "tarde").con_retraso(std::chrono::hours(1)));

  // The handles are made here: curl's global set-up must not race between threads.
  ClienteCurl cliente_retenida;
  ClienteCurl cliente_lenta;
  ResultadoCurl retenida;
  ResultadoCurl lenta;
  std::thread hilo_retenida([&] { retenida = cliente_retenida.pedir(servidor.url("/retenida")); });
  std::thread hilo_lenta([&] { lenta = cliente_lenta.pedir(servidor.url("/lenta")); });
  // Both requests must be on the server before the stop, so that the stop ends both of them and
  // not an unsent one.
  const bool llegaron = servidor.esperar_solicitudes(2);
  servidor.detener();
  hilo_retenida.join();
  hilo_lenta.join();

  ASSERT_TRUE(llegaron);
  // Ended by the stop, not by the client's own 20 s limit.
  EXPECT_NE(retenida.codigo, CURLE_OK);
  EXPECT_NE(retenida.codigo, CURLE_OPERATION_TIMEDOUT);
  EXPECT_NE(lenta.codigo, CURLE_OK);
  EXPECT_NE(lenta.codigo, CURLE_OPERATION_TIMEDOUT);
  // After the stop, waiting for a third request returns false instead of blocking.
  EXPECT_FALSE(servidor.esperar_solicitudes(3));
  servidor.detener();  // a second stop is harmless
}

// Records the size of each delivery and claims every byte. Returning less than tamano * cuantos
// would make curl abort the transfer.
std::size_t contar_trozo(char*, std::size_t tamano, std::size_t cuantos, void* datos) {
  auto& trozos = *static_cast<std::vector<std::size_t>*>(datos);
  trozos.push_back(tamano * cuantos);
  return tamano * cuantos;
}

TEST(ServidorFalso, UnCuerpoEnGoteoLlegaEnteroEnVariosTrozos) {
  ServidorFalso servidor;
  Respuesta lenta = Respuesta::texto(200, std::string(40, 'x'));
  // The 40-byte body is sent with pauses, which is why the test expects more than one write
  // callback.
  lenta.goteo = std::chrono::milliseconds(400);
  servidor.responder("GET", "/goteo", lenta);
  servidor.responder("GET", "/hola", Respuesta::texto(200, "hola"));

  ClienteCurl cliente;
  std::vector<std::size_t> trozos;
  const ResultadoCurl resultado = cliente.pedir(servidor.url("/goteo"));
  ASSERT_EQ(resultado.codigo, CURLE_OK);
  EXPECT_EQ(resultado.cuerpo, std::string(40, 'x'));
  EXPECT_THAT(resultado.lineas_cabecera, Contains("Content-Length: 40"));

  // Counted piece by piece this time; the connection stays usable afterwards.
  curl_easy_setopt(cliente.get(), CURLOPT_URL, servidor.url("/goteo").c_str());
  curl_easy_setopt(cliente.get(), CURLOPT_WRITEFUNCTION, contar_trozo);
  curl_easy_setopt(cliente.get(), CURLOPT_WRITEDATA, &trozos);
  ASSERT_EQ(curl_easy_perform(cliente.get()), CURLE_OK);
  EXPECT_GT(trozos.size(), 1u) << "the body came in pieces";
  std::size_t total = 0;
  for (const std::size_t t : trozos) total += t;
  EXPECT_EQ(total, 40u);
  const ResultadoCurl despues = cliente.pedir(servidor.url("/hola"));
  ASSERT_EQ(despues.codigo, CURLE_OK);
  // Zero new connections means the connection that carried the slow body was reused for the next
  // request.
  EXPECT_EQ(despues.conexiones_nuevas, 0);
}

TEST(ServidorFalso, UnaCaidaRechazaConexionesCortaLasAbiertasYVuelveEnElMismoPuerto) {
  ServidorFalso servidor;
  servidor.responder("GET", "/hola", Respuesta::texto(200, "hola"));
  servidor.responder("GET", "/lenta", Respuesta::texto(200, "tarde").con_retraso(std::chrono::hours(1)));
  const std::string url = servidor.url("/hola");

  ClienteCurl cliente;
  ClienteCurl cliente_lenta;
  ASSERT_EQ(cliente.pedir(url).codigo, CURLE_OK);
  ResultadoCurl lenta;
  std::thread hilo_lenta([&] { lenta = cliente_lenta.pedir(servidor.url("/lenta")); });
  ASSERT_TRUE(servidor.esperar_solicitudes(2));

  // Long enough never to end by itself here; the second call below ends it.
  servidor.caer(std::chrono::hours(1));
  hilo_lenta.join();
  EXPECT_NE(lenta.codigo, CURLE_OK) << "a reply being delayed is dropped";
  EXPECT_NE(lenta.codigo, CURLE_OPERATION_TIMEDOUT);
  // The kept-alive connection is gone too, and a new one is refused.
  EXPECT_EQ(cliente.pedir(url).codigo, CURLE_COULDNT_CONNECT);
  EXPECT_EQ(servidor.numero_solicitudes(), 2u);
  // With a 1 ms limit, esperar_escucha returns false because nothing is listening.
  EXPECT_FALSE(servidor.esperar_escucha(std::chrono::milliseconds(1)));

  // A zero-length outage ends the current outage, and the server listens again.
  servidor.caer(std::chrono::milliseconds(0));
  ASSERT_TRUE(servidor.esperar_escucha());
  const ResultadoCurl despues = cliente.pedir(url);
  ASSERT_EQ(despues.codigo, CURLE_OK);
  EXPECT_EQ(despues.cuerpo, "hola");
  // After the outage the server listens on the same port, so the saved URL still works.
  EXPECT_EQ(servidor.url("/hola"), url);
  // Three requests: the two from before the outage and the one after it.
  EXPECT_EQ(servidor.numero_solicitudes(), 3u) << "what it recorded stays";
}

TEST(ServidorFalso, UnaRespuestaConCaidaSaleAntesDeQueElServidorCaiga) {
  ServidorFalso servidor;
  Respuesta adios = Respuesta::texto(200, "adios");
  // With caida set, the reply is sent first and then the server goes down, here for an hour.
  adios.caida = std::chrono::hours(1);
  servidor.responder("POST", "/caer", adios);
  servidor.responder("GET", "/hola", Respuesta::texto(200, "hola"));

  ClienteCurl cliente;
  // An empty POSTFIELDS makes the request a POST with an empty body.
  curl_easy_setopt(cliente.get(), CURLOPT_POSTFIELDS, "");
  const ResultadoCurl caer = cliente.pedir(servidor.url("/caer"));
  ASSERT_EQ(caer.codigo, CURLE_OK);
  EXPECT_EQ(caer.cuerpo, "adios");
  curl_easy_setopt(cliente.get(), CURLOPT_HTTPGET, 1L);
  EXPECT_EQ(cliente.pedir(servidor.url("/hola")).codigo, CURLE_COULDNT_CONNECT);
  servidor.caer(std::chrono::milliseconds(0));
  ASSERT_TRUE(servidor.esperar_escucha());
  EXPECT_EQ(cliente.pedir(servidor.url("/hola")).codigo, CURLE_OK);
  // After detener the server no longer listens, so the short wait fails.
  servidor.detener();
  EXPECT_FALSE(servidor.esperar_escucha(std::chrono::milliseconds(1)));
}

}  // namespace
}  // namespace agente::pruebas
