// The program servidor_municipal as another process sees it: its command line, the port it
// announces, the API behind it and its end when standard input closes.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/ayudas_api.h"
#include "api/cliente_api.h"
#include "api/error_api.h"
#include "soporte/carpeta_temporal.h"

extern char** environ;

namespace agente::pruebas {
namespace {

using json = nlohmann::json;

// The program with a pipe on its standard input and one on its standard output.
class Proceso {
 public:
  explicit Proceso(std::vector<std::string> argumentos) {
    argumentos.insert(argumentos.begin(), RUTA_SERVIDOR_MUNICIPAL);
    int entrada[2];
    int salida[2];
    if (::pipe(entrada) != 0 || ::pipe(salida) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_adddup2(&acciones, entrada[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&acciones, salida[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&acciones, entrada[1]);
    posix_spawn_file_actions_addclose(&acciones, salida[0]);
    std::vector<char*> argv;
    for (auto& a : argumentos) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int error = ::posix_spawn(&pid_, argv[0], &acciones, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acciones);
    ::close(entrada[0]);
    ::close(salida[1]);
    entrada_ = entrada[1];
    salida_ = ::fdopen(salida[0], "r");
    if (error != 0) throw std::runtime_error("posix_spawn");
  }
  ~Proceso() {
    cerrar_entrada();
    if (pid_ > 0) esperar();
    if (salida_) std::fclose(salida_);
  }

  // The first line of its output, without the newline; blocks until it comes or the output ends.
  std::string linea() {
    char texto[256];
    if (!std::fgets(texto, sizeof texto, salida_)) return "";
    std::string leida = texto;
    if (!leida.empty() && leida.back() == '\n') leida.pop_back();
    return leida;
  }
  void cerrar_entrada() {
    if (entrada_ >= 0) ::close(entrada_);
    entrada_ = -1;
  }
  // Its exit status, or -1 when it did not exit normally.
  int esperar() {
    int estado = 0;
    const pid_t fin = ::waitpid(pid_, &estado, 0);
    pid_ = -1;
    return fin > 0 && WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
  }

 private:
  pid_t pid_ = -1;
  int entrada_ = -1;
  std::FILE* salida_ = nullptr;
};

TEST(ServidorMunicipalPrograma, SirveLaApiConSusOpcionesYTerminaAlCerrarseLaEntrada) {
  CarpetaTemporal carpeta;
  const auto archivo_politica = carpeta.ruta() / "politica.json";
  std::ofstream(archivo_politica) << R"({"version":7,"capturas":{"habilitadas":true}})";
  const auto archivo_puerto = carpeta.ruta() / "puerto";

  Proceso programa({"--puerto", "0", "--archivo-puerto", archivo_puerto.string(), "--aprobar-tras-ms", "0",
                    "--slug", "lima", "--slug", "cusco", "--politica", archivo_politica.string()});
  const std::string anuncio = programa.linea();
  ASSERT_EQ(anuncio.rfind("puerto ", 0), 0u) << anuncio;
  const std::string puerto = anuncio.substr(7);
  std::string escrito;
  std::ifstream(archivo_puerto) >> escrito;
  EXPECT_EQ(escrito, puerto);

  const ClienteApi api = cliente_prueba("http://127.0.0.1:" + puerto + "/api/v1");
  const json enrolamiento{
      {"plataforma", "windows"}, {"versionAgente", "0.1.0"}, {"nombreEquipo", "PC"}, {"versionSO", "10"}};
  const auto inicio = enviar(con_json(
      con_tenant(api.solicitud(Metodo::post, "/productividad/agentes/enrolamiento"), "cusco"), enrolamiento));
  ASSERT_TRUE(inicio) << inicio.error().texto();
  const auto listo = enviar(
      con_json(con_tenant(api.solicitud(Metodo::post, "/productividad/agentes/enrolamiento/token"), "cusco"),
               json{{"codigoDispositivo", (*inicio)["codigoDispositivo"]}}));
  ASSERT_TRUE(listo) << listo.error().texto();
  EXPECT_EQ((*listo)["municipalidad"]["slug"], "cusco");
  EXPECT_EQ((*listo)["politica"], (json{{"version", 7}, {"capturas", {{"habilitadas", true}}}}));

  const auto ajeno = enviar(con_json(
      con_tenant(api.solicitud(Metodo::post, "/productividad/agentes/enrolamiento"), "municipalidad-demo"),
      enrolamiento));
  ASSERT_FALSE(ajeno);
  ASSERT_NE(ajeno.error().como<ErrorApi::Http>(), nullptr);
  EXPECT_EQ(ajeno.error().como<ErrorApi::Http>()->status, 404) << "--slug replaces the default municipality";

  programa.cerrar_entrada();
  EXPECT_EQ(programa.esperar(), 0);
}

TEST(ServidorMunicipalPrograma, RechazaUnaLineaDeOrdenesQueNoPuedeCumplir) {
  const std::vector<std::vector<std::string>> casos = {
      {"--puerto", "8080"}, {"--tls"}, {"--aprobar-tras-ms", "-3"}, {"--desconocida"}};
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.front());
    Proceso programa(caso);
    EXPECT_EQ(programa.esperar(), 2);
  }
}

}  // namespace
}  // namespace agente::pruebas
