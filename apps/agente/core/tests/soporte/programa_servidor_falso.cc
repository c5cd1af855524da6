// servidor_falso --dir DIR [--tls]
//
// A fake server for tests that cannot host one themselves: the Windows tests under Wine have
// no TLS server of their own. It writes DIR/ca.pem (the CA that signed its certificate),
// DIR/otra-ca.pem (an unrelated CA, for refusals) and, once it accepts connections,
// DIR/puerto. Answers GET /hola and POST /eco; for the API client's tests also GET /revocado
// (401 with the code AGENTE_REVOCADO), GET /retenida (never answers), GET /cuerpo-detenido
// (headers, then part of the body and nothing more) and GET /a-http (a redirect to plain http
// on another address); 404 elsewhere. It runs until SIGTERM or SIGINT,
// or until its standard input reaches end of file, so it does not outlive a parent that dies.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "soporte/ca_pruebas.h"
#include "soporte/programa_comun.h"
#include "soporte/servidor_falso.h"

namespace {

using agente::pruebas::Respuesta;
using agente::pruebas::ServidorFalso;
using agente::pruebas::Solicitud;
using agente::pruebas::programa::escribir_atomico;
using agente::pruebas::programa::esperar_final;
using agente::pruebas::programa::tomar_senales_de_final;

struct Argumentos {
  std::filesystem::path carpeta;
  bool tls = false;
};

std::optional<Argumentos> leer_argumentos(int argc, char** argv) {
  Argumentos argumentos;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--tls") {
      argumentos.tls = true;
    } else if (arg == "--dir" && i + 1 < argc) {
      argumentos.carpeta = argv[++i];
    } else {
      return std::nullopt;
    }
  }
  if (argumentos.carpeta.empty()) return std::nullopt;
  return argumentos;
}

int ejecutar(const Argumentos& argumentos) {
  // Before any server thread starts, so none of them receives the signals.
  const int senales = tomar_senales_de_final("servidor_falso");
  if (senales < 0) return 1;

  const agente::pruebas::CaPruebas ca = agente::pruebas::generar_ca_pruebas();
  const agente::pruebas::CaPruebas otra = agente::pruebas::generar_ca_pruebas();
  std::optional<ServidorFalso> servidor;
  if (argumentos.tls) {
    servidor.emplace(ca.opciones_servidor());
  } else {
    servidor.emplace();
  }
  servidor->responder("GET", "/hola", Respuesta::texto(200, "hola"));
  servidor->manejar("POST", "/eco", [](const Solicitud& solicitud) {
    Respuesta respuesta = Respuesta::vacia(200);
    respuesta.cuerpo = solicitud.cuerpo;
    const auto tipo = solicitud.cabeceras.buscar("Content-Type");
    respuesta.cabeceras.agregar("Content-Type", tipo.value_or("application/octet-stream"));
    return respuesta;
  });

  servidor->responder(
      "GET", "/revocado",
      Respuesta::json(401,
                      R"({"error":{"code":"AGENTE_REVOCADO","message":"revocado por el administrador"}})"));
  servidor->responder("GET", "/retenida", Respuesta::retenida());
  servidor->responder("GET", "/cuerpo-detenido",
                      Respuesta::json(200, R"({"a":)").con_cabecera("Content-Length", "100"));
  servidor->responder("GET", "/a-http", Respuesta::redireccion(302, "http://127.0.0.2:9/x"));

  const auto& carpeta = argumentos.carpeta;
  if (!escribir_atomico(carpeta / "ca.pem", ca.ca_pem) ||
      !escribir_atomico(carpeta / "otra-ca.pem", otra.ca_pem) ||
      !escribir_atomico(carpeta / "puerto", std::to_string(servidor->puerto()) + "\n")) {
    std::fprintf(stderr, "servidor_falso: cannot write into %s\n", carpeta.c_str());
    return 1;
  }

  esperar_final(senales);
  servidor->detener();
  ::close(senales);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const auto argumentos = leer_argumentos(argc, argv);
  if (!argumentos) {
    std::fprintf(stderr, "usage: servidor_falso --dir DIR [--tls]\n");
    return 2;
  }
  try {
    return ejecutar(*argumentos);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "servidor_falso: %s\n", e.what());
    return 1;
  }
}
