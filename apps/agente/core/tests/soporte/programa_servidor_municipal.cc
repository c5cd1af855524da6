// servidor_municipal [--puerto 0] [--archivo-puerto F] [--tls --dir D] [--aprobar-tras-ms N]
//                    [--slug s]... [--politica archivo.json] [--llegadas F]
//
// The municipality's server API for tests in another process (the Windows program's
// end-to-end tests under Wine) and for demonstrations. The API base is
// http://127.0.0.1:PORT/api/v1 (https://localhost:PORT/api/v1 with --tls).
//
//   --puerto 0            listen on a free loopback port (the only choice the server offers)
//   --archivo-puerto F    once it accepts connections, write the port and a newline to F,
//                         atomically (written beside F, then renamed)
//   --dir D               also write D/puerto; with --tls, D/ca.pem, the CA that signed the
//                         server's certificate
//   --tls                 HTTPS with a throwaway CA (needs --dir)
//   --aprobar-tras-ms N   every enrolment code counts as approved N ms after it was issued
//   --slug s              a municipality the server knows (repeatable); default
//                         "municipalidad-demo"
//   --politica F          the policy served at start (a JSON object; version 1 unless given)
//   --llegadas F          append one readable line per arrival (event, heartbeat, capture,
//                         link step) to F as it comes ("-": standard output)
//
// The port is also printed on standard output as "puerto N". Test hooks and the read-back of
// what arrived are under /_pruebas/ (see soporte/servidor_municipal.h). It runs until SIGTERM
// or SIGINT, or until its standard input reaches end of file, so it does not outlive a parent
// that dies.
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "soporte/ca_pruebas.h"
#include "soporte/llegadas.h"
#include "soporte/programa_comun.h"
#include "soporte/servidor_municipal.h"

namespace {

using agente::pruebas::MunicipalidadFalsa;
using agente::pruebas::OpcionesMunicipal;
using agente::pruebas::ServidorMunicipal;
using agente::pruebas::programa::escribir_atomico;
using agente::pruebas::programa::esperar_final;
using agente::pruebas::programa::tomar_senales_de_final;

struct Argumentos {
  std::filesystem::path archivo_puerto;
  std::filesystem::path carpeta;
  bool tls = false;
  std::optional<long long> aprobar_tras_ms;
  std::vector<std::string> slugs;
  std::filesystem::path politica;
  std::filesystem::path llegadas;
};

std::optional<long long> leer_entero(std::string_view texto) {
  long long valor = 0;
  const auto [fin, error] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
  if (error != std::errc() || fin != texto.data() + texto.size() || valor < 0) return std::nullopt;
  return valor;
}

std::optional<Argumentos> leer_argumentos(int argc, char** argv) {
  Argumentos argumentos;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool hay_valor = i + 1 < argc;
    if (arg == "--tls") {
      argumentos.tls = true;
    } else if (arg == "--puerto" && hay_valor) {
      // The fake server always takes a free port; a fixed one cannot be honoured.
      if (leer_entero(argv[++i]) != 0) return std::nullopt;
    } else if (arg == "--archivo-puerto" && hay_valor) {
      argumentos.archivo_puerto = argv[++i];
    } else if (arg == "--dir" && hay_valor) {
      argumentos.carpeta = argv[++i];
    } else if (arg == "--aprobar-tras-ms" && hay_valor) {
      argumentos.aprobar_tras_ms = leer_entero(argv[++i]);
      if (!argumentos.aprobar_tras_ms) return std::nullopt;
    } else if (arg == "--slug" && hay_valor) {
      argumentos.slugs.emplace_back(argv[++i]);
    } else if (arg == "--politica" && hay_valor) {
      argumentos.politica = argv[++i];
    } else if (arg == "--llegadas" && hay_valor) {
      argumentos.llegadas = argv[++i];
    } else {
      return std::nullopt;
    }
  }
  if (argumentos.tls && argumentos.carpeta.empty()) return std::nullopt;
  return argumentos;
}

int ejecutar(const Argumentos& argumentos) {
  // Before any server thread starts, so none of them receives the signals.
  const int senales = tomar_senales_de_final("servidor_municipal");
  if (senales < 0) return 1;

  OpcionesMunicipal opciones;
  if (!argumentos.slugs.empty()) {
    opciones.municipalidades.clear();
    for (const auto& slug : argumentos.slugs) {
      opciones.municipalidades.push_back(MunicipalidadFalsa{slug, "Municipalidad " + slug});
    }
  }
  if (!argumentos.politica.empty()) {
    std::ifstream entrada(argumentos.politica, std::ios::binary);
    std::stringstream texto;
    texto << entrada.rdbuf();
    opciones.politica = nlohmann::json::parse(texto.str(), nullptr, false);
    if (!entrada || !opciones.politica.is_object()) {
      std::fprintf(stderr, "servidor_municipal: %s does not hold a JSON object\n",
                   argumentos.politica.c_str());
      return 1;
    }
  }
  if (argumentos.aprobar_tras_ms)
    opciones.aprobar_tras = std::chrono::milliseconds(*argumentos.aprobar_tras_ms);

  std::optional<agente::pruebas::CaPruebas> ca;
  if (argumentos.tls) {
    ca = agente::pruebas::generar_ca_pruebas();
    opciones.tls = ca->opciones_servidor();
  }
  ServidorMunicipal servidor(std::move(opciones));

  const std::string puerto = std::to_string(servidor.puerto()) + "\n";
  const auto& carpeta = argumentos.carpeta;
  if ((ca && !escribir_atomico(carpeta / "ca.pem", ca->ca_pem)) ||
      (!carpeta.empty() && !escribir_atomico(carpeta / "puerto", puerto)) ||
      (!argumentos.archivo_puerto.empty() && !escribir_atomico(argumentos.archivo_puerto, puerto))) {
    std::fprintf(stderr, "servidor_municipal: cannot write the port or the CA\n");
    return 1;
  }
  std::printf("puerto %u\n", static_cast<unsigned>(servidor.puerto()));
  std::fflush(stdout);

  std::FILE* archivo_llegadas = nullptr;
  if (!argumentos.llegadas.empty()) {
    archivo_llegadas = argumentos.llegadas == "-" ? stdout : std::fopen(argumentos.llegadas.c_str(), "a");
    if (!archivo_llegadas) {
      std::fprintf(stderr, "servidor_municipal: cannot open %s\n", argumentos.llegadas.c_str());
      return 1;
    }
  }
  {
    std::optional<agente::pruebas::Llegadas> llegadas;
    if (archivo_llegadas) llegadas.emplace(servidor, archivo_llegadas);
    esperar_final(senales);
  }
  if (archivo_llegadas && archivo_llegadas != stdout) std::fclose(archivo_llegadas);
  servidor.servidor().detener();
  ::close(senales);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const auto argumentos = leer_argumentos(argc, argv);
  if (!argumentos) {
    std::fprintf(stderr,
                 "usage: servidor_municipal [--puerto 0] [--archivo-puerto F] [--tls --dir D]\n"
                 "                          [--aprobar-tras-ms N] [--slug s]... [--politica F]\n"
                 "                          [--llegadas F]\n");
    return 2;
  }
  try {
    return ejecutar(*argumentos);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "servidor_municipal: %s\n", e.what());
    return 1;
  }
}
