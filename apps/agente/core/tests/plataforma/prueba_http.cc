// libcurl against the in-process fake server, in both builds.
#include <gtest/gtest.h>

#include <string>

#include "soporte/prueba_curl.h"
#include "soporte/servidor_falso.h"

namespace {

using agente::pruebas::ClienteCurl;
using agente::pruebas::Respuesta;
using agente::pruebas::ServidorFalso;

TEST(Http, GetRecibeLaRespuestaGuionada) {
  ServidorFalso servidor;
  servidor.responder("GET", "/hola", Respuesta::texto(200, "hola"));
  ClienteCurl cliente;
  const auto r = cliente.pedir(servidor.url("/hola?x=1"));
  // codigo is curl's transfer result and estado is the HTTP status; a 404 still has CURLE_OK.
  ASSERT_EQ(r.codigo, CURLE_OK) << curl_easy_strerror(r.codigo);
  EXPECT_EQ(r.estado, 200);
  EXPECT_EQ(r.cuerpo, "hola");
  // The route registered as /hola answers /hola?x=1, so the match ignores the query, while the
  // recorded destino keeps it.
  ASSERT_EQ(servidor.numero_solicitudes(), 1u);
  const auto s = servidor.solicitudes()[0];
  EXPECT_EQ(s.metodo, "GET");
  EXPECT_EQ(s.destino, "/hola?x=1");
}

TEST(Http, PostEntregaElCuerpoYSusCabeceras) {
  ServidorFalso servidor;
  servidor.responder("POST", "/datos", Respuesta::json(201, R"({"ok":true})"));
  ClienteCurl cliente;
  const std::string cuerpo = R"({"nombre":"Ñuñoa","n":3})";
  cliente.agregar_cabecera("Content-Type: application/json");
  // CURLOPT_POSTFIELDS keeps only the pointer, so cuerpo must outlive pedir.
  curl_easy_setopt(cliente.get(), CURLOPT_POSTFIELDS, cuerpo.c_str());
  const auto r = cliente.pedir(servidor.url("/datos"));
  ASSERT_EQ(r.codigo, CURLE_OK) << curl_easy_strerror(r.codigo);
  EXPECT_EQ(r.estado, 201);
  EXPECT_EQ(r.cuerpo, R"({"ok":true})");
  ASSERT_EQ(servidor.numero_solicitudes(), 1u);
  const auto s = servidor.solicitudes()[0];
  EXPECT_EQ(s.metodo, "POST");
  EXPECT_EQ(s.cuerpo, cuerpo);
  // A lookup with the lower-case name finds the header sent as Content-Type.
  EXPECT_EQ(s.cabeceras.valor("content-type"), "application/json");
}

// With no route registered, the fake server answers 404 rather than failing the connection.
TEST(Http, RutaSinGuionDa404) {
  ServidorFalso servidor;
  ClienteCurl cliente;
  const auto r = cliente.pedir(servidor.url("/nada"));
  ASSERT_EQ(r.codigo, CURLE_OK);
  EXPECT_EQ(r.estado, 404);
}

}  // namespace
