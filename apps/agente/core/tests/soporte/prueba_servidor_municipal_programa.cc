// The program servidor_municipal as another process sees it: its command line, the port it
// announces, the API behind it and its end when standard input closes.
#include <spawn.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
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
  // Puts the program path in front of the arguments, so argv[0] is both the file posix_spawn runs
  // and the program's own name. In the child, the read end of the first pipe becomes standard
  // input and the write end of the second becomes standard output.
  explicit Proceso(std::vector<std::string> argumentos) {
    argumentos.insert(argumentos.begin(), RUTA_SERVIDOR_MUNICIPAL);
    int entrada[2];
    int salida[2];
    if (::pipe(entrada) != 0 || ::pipe(salida) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_adddup2(&acciones, entrada[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&acciones, salida[1], STDOUT_FILENO);
    // The child must not keep the parent's write end of its input open. Otherwise its standard
    // input would never reach end of file when cerrar_entrada closes the parent's copy, and the
    // program would not end.
    posix_spawn_file_actions_addclose(&acciones, entrada[1]);
    posix_spawn_file_actions_addclose(&acciones, salida[0]);
    std::vector<char*> argv;
    for (auto& a : argumentos) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int error = ::posix_spawn(&pid_, argv[0], &acciones, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acciones);
    ::close(entrada[0]);
    ::close(salida[1]);
    // After the spawn the parent keeps only the write end of the input pipe and the read end of
    // the output pipe. Dropping its copy of the output's write end lets reads see end of file once
    // the child has exited.
    entrada_ = entrada[1];
    salida_ = ::fdopen(salida[0], "r");
    if (error != 0) throw std::runtime_error("posix_spawn");
  }
  // Closing standard input first is what makes the program end, so the wait that follows does not
  // block. The output stream is closed last.
  ~Proceso() {
    cerrar_entrada();
    // esperar sets pid_ to -1, so a test that has already waited does not wait again here.
    if (pid_ > 0) esperar();
    if (salida_) std::fclose(salida_);
  }

  // The first line of its output, without the newline; blocks until it comes or the output ends.
  std::string linea() {
    char texto[256];
    // fgets returns null at end of output or on error, which gives "". A line longer than 255
    // characters comes back over several calls.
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
    // Blocks until the child ends. waitpid returns -1 on failure, hence the fin > 0 test.
    const pid_t fin = ::waitpid(pid_, &estado, 0);
    pid_ = -1;
    // For example, exit(2) gives 2, while death by a signal gives -1.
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
  // Version 7 and the capturas flag are expected back unchanged in the token reply.
  std::ofstream(archivo_politica) << R"({"version":7,"capturas":{"habilitadas":true}})";
  const auto archivo_puerto = carpeta.ruta() / "puerto";

  // With --puerto 0 the port is not fixed and is learned from the announcement. Two --slug values
  // are given, and the test enrolls under the second one. --aprobar-tras-ms 0 lets the token
  // request right after the enrollment succeed.
  Proceso programa({"--puerto", "0", "--archivo-puerto", archivo_puerto.string(), "--aprobar-tras-ms", "0",
                    "--slug", "lima", "--slug", "cusco", "--politica", archivo_politica.string()});
  const std::string anuncio = programa.linea();
  // rfind at position 0 checks for the prefix "puerto ". substr(7) then drops those seven
  // characters, so "puerto 41234" gives "41234".
  ASSERT_EQ(anuncio.rfind("puerto ", 0), 0u) << anuncio;
  const std::string puerto = anuncio.substr(7);
  std::string escrito;
  // The --archivo-puerto file must hold the same port that was announced.
  std::ifstream(archivo_puerto) >> escrito;
  EXPECT_EQ(escrito, puerto);

  const ClienteApi api = cliente_prueba("http://127.0.0.1:" + puerto + "/api/v1");
  const json enrolamiento{
      {"plataforma", "windows"}, {"versionAgente", "0.1.0"}, {"nombreEquipo", "PC"}, {"versionSO", "10"}};
  // Enrollment takes two requests. The first returns a codigoDispositivo, and the second exchanges
  // it for the linked municipality and its policy.
  const auto inicio = enviar(con_json(
      con_tenant(api.solicitud(Metodo::post, "/productividad/agentes/enrolamiento"), "cusco"), enrolamiento));
  ASSERT_TRUE(inicio) << inicio.error().texto();
  const auto listo = enviar(
      con_json(con_tenant(api.solicitud(Metodo::post, "/productividad/agentes/enrolamiento/token"), "cusco"),
               json{{"codigoDispositivo", (*inicio)["codigoDispositivo"]}}));
  ASSERT_TRUE(listo) << listo.error().texto();
  EXPECT_EQ((*listo)["municipalidad"]["slug"], "cusco");
  EXPECT_EQ((*listo)["politica"], (json{{"version", 7}, {"capturas", {{"habilitadas", true}}}}));

  // The second test enrolls under this tenant with no --slug option at all, so here the tenant
  // must be refused.
  const auto ajeno = enviar(con_json(
      con_tenant(api.solicitud(Metodo::post, "/productividad/agentes/enrolamiento"), "municipalidad-demo"),
      enrolamiento));
  ASSERT_FALSE(ajeno);
  ASSERT_NE(ajeno.error().como<ErrorApi::Http>(), nullptr);
  EXPECT_EQ(ajeno.error().como<ErrorApi::Http>()->status, 404) << "--slug replaces the default municipality";

  // Closing standard input is the only stop signal sent; a clean exit is status 0.
  programa.cerrar_entrada();
  EXPECT_EQ(programa.esperar(), 0);
}

// A real grey JPEG, 32 wide and 16 high.
std::string jpeg_de_32x16() {
  // 32 × 16 = 512 samples of 0x80, one byte per pixel for TJPF_GRAY. A pitch of 0 lets TurboJPEG
  // take width times pixel size.
  const std::vector<unsigned char> gris(32 * 16, 0x80);
  const tjhandle tj = tjInitCompress();
  unsigned char* salida = nullptr;
  unsigned long largo = 0;
  const int hecho = tjCompress2(tj, gris.data(), 32, 0, 16, TJPF_GRAY, &salida, &largo, TJSAMP_GRAY, 90, 0);
  tjDestroy(tj);
  if (hecho != 0) throw std::runtime_error("TurboJPEG no pudo comprimir");
  // The bytes are copied out before tjFree releases the buffer that TurboJPEG allocated.
  std::string bytes(reinterpret_cast<const char*>(salida), largo);
  tjFree(salida);
  return bytes;
}

// The lines of --llegadas without the time in front ("HH:MM:SS ").
std::vector<std::string> lineas_sin_hora(const std::filesystem::path& archivo) {
  std::vector<std::string> lineas;
  std::ifstream entrada(archivo);
  for (std::string linea; std::getline(entrada, linea);)
    lineas.push_back(linea.size() > 9 ? linea.substr(9) : linea);
  return lineas;
}

TEST(ServidorMunicipalPrograma, EscribeUnaLineaPorLlegadaYResumeLoRecibido) {
  CarpetaTemporal carpeta;
  const auto archivo_politica = carpeta.ruta() / "politica.json";
  std::ofstream(archivo_politica) << R"({"capturas":{"habilitadas":true}})";
  const auto llegadas = carpeta.ruta() / "llegadas.txt";
  Proceso programa({"--puerto", "0", "--aprobar-tras-ms", "0", "--politica", archivo_politica.string(),
                    "--llegadas", llegadas.string()});
  const std::string anuncio = programa.linea();
  ASSERT_EQ(anuncio.rfind("puerto ", 0), 0u) << anuncio;
  const std::string base = "http://127.0.0.1:" + anuncio.substr(7);
  const ClienteApi api = cliente_prueba(base + "/api/v1");

  const auto inicio = enviar(con_json(
      con_tenant(api.solicitud(Metodo::post, "/productividad/agentes/enrolamiento"), "municipalidad-demo"),
      json{{"plataforma", "windows"},
           {"versionAgente", "0.1.0"},
           {"nombreEquipo", "PC"},
           {"versionSO", "10"}}));
  ASSERT_TRUE(inicio) << inicio.error().texto();
  const auto listo =
      enviar(con_json(con_tenant(api.solicitud(Metodo::post, "/productividad/agentes/enrolamiento/token"),
                                 "municipalidad-demo"),
                      json{{"codigoDispositivo", (*inicio)["codigoDispositivo"]}}));
  ASSERT_TRUE(listo) << listo.error().texto();
  // This token authorizes every later agent request in this test through con_token.
  const std::string token = (*listo)["tokenAgente"];

  // E1 crosses midnight: 23:59:58.000 to 00:00:10.500 is 12.5 s, and its tab is expected to show
  // as a space. E2 has an empty window and lasts exactly 5 min. E3 lasts 62 min, shown as "1 h 02
  // min". E4 is a single instant.
  const json lote{
      {"eventos",
       json::array(
           {{{"id", "E1"},
             {"tipo", "uso_app"},
             {"app", {{"bundleId", "editor.exe"}, {"nombre", "Editor"}}},
             {"ventana", {{"titulo", "Informe\tanual"}}},
             {"inicio", "2026-03-01T23:59:58.000Z"},
             {"fin", "2026-03-02T00:00:10.500Z"}},
            {{"id", "E2"},
             {"tipo", "uso_app"},
             {"app", {{"bundleId", "calc.exe"}, {"nombre", "Calculadora"}}},
             {"ventana", json::object()},
             {"inicio", "2026-03-02T00:00:10.500Z"},
             {"fin", "2026-03-02T00:05:10.500Z"}},
            {{"id", "E3"},
             {"tipo", "inactividad"},
             {"inicio", "2026-03-02T00:05:10.500Z"},
             {"fin", "2026-03-02T01:07:10.500Z"}},
            {{"id", "E4"}, {"tipo", "sesion"}, {"evento", "bloqueo"}, {"en", "2026-03-02T01:07:10.500Z"}}})}};
  const auto subir = [&] {
    return enviar(
        con_json(con_token(api.solicitud(Metodo::post, "/productividad/agentes/eventos"), token), lote));
  };
  ASSERT_TRUE(subir());
  // The same lot is sent again. All four ids come back as duplicates, and the summary still counts
  // 4 events, so repeats are not counted twice.
  const auto otra_vez = subir();
  ASSERT_TRUE(otra_vez);
  EXPECT_EQ((*otra_vez)["duplicados"].size(), 4u);
  ASSERT_TRUE(enviar(con_json(
      con_token(api.solicitud(Metodo::post, "/productividad/agentes/latido"), token),
      json{
          {"estado", "activo"},
          {"versionAgente", "0.1.0"},
          {"pendientesEnCola", 3},
          {"permisos", {{"accesibilidad", true}, {"grabacionPantalla", true}, {"automatizacion", false}}}})));
  const std::string jpeg = jpeg_de_32x16();
  char kb[32];
  // Same format as the expected capture line: size / 1024 with one decimal. For example, 700 bytes
  // gives "0.7 KB".
  std::snprintf(kb, sizeof kb, "%.1f KB", static_cast<double>(jpeg.size()) / 1024.0);
  Formulario captura;
  captura.texto("id", "C1")
      .texto("tomadaEn", "2026-03-02T01:08:00.000Z")
      .texto("pantalla", "0")
      .archivo("archivo", "C1.jpg", "image/jpeg", jpeg);
  ASSERT_TRUE(enviar(con_formulario(
      con_token(api.solicitud(Metodo::post, "/productividad/agentes/capturas"), token), captura)));

  // The summary route sits at the base URL, outside /api/v1.
  const ClienteApi pruebas = cliente_prueba(base);
  const auto resumen = enviar(pruebas.solicitud(Metodo::get, "/_pruebas/resumen"));
  ASSERT_TRUE(resumen) << resumen.error().texto();
  EXPECT_EQ((*resumen)["eventos"], 4);
  EXPECT_EQ((*resumen)["duplicados"], 4);
  EXPECT_EQ((*resumen)["latidos"], 1);
  EXPECT_EQ((*resumen)["capturas"], 1);
  for (const char* ruta : {"enrolamiento", "token", "eventos", "latido", "capturas"}) {
    SCOPED_TRACE(ruta);
    const json& cuenta = (*resumen)["rutas"][ruta];
    // Only the events route was called twice; every route carried more than 100 bytes.
    EXPECT_EQ(cuenta["solicitudes"], std::string(ruta) == "eventos" ? 2 : 1);
    EXPECT_GT(cuenta["bytes"].get<std::int64_t>(), 100);
  }
  // The capture carried the JPEG body, so it must outweigh the small heartbeat.
  EXPECT_GT((*resumen)["rutas"]["capturas"]["bytes"].get<std::int64_t>(),
            (*resumen)["rutas"]["latido"]["bytes"].get<std::int64_t>());

  // The program is stopped before the llegadas file is read, so everything it writes is in the
  // file by then.
  programa.cerrar_entrada();
  EXPECT_EQ(programa.esperar(), 0);
  const std::vector<std::string> esperadas = {
      "link      municipalidad-demo: code ZLV-0001 linked (agente-1)",
      "event     uso_app     Editor (editor.exe) \"Informe anual\" 12.5 s",
      "event     uso_app     Calculadora (calc.exe) (no title) 5 min 00 s",
      "event     inactividad 1 h 02 min",
      "event     sesion      bloqueo",
      "heartbeat activo, 3 pendientes, permisos accesibilidad:yes grabacionPantalla:yes automatizacion:no",
      "capture   pantalla 0, 32x16, " + std::string(kb) + ", tomadaEn 2026-03-02T01:08:00.000Z",
  };
  // Each line loses its time prefix before the comparison, because the times differ from run to
  // run.
  std::vector<std::string> lineas = lineas_sin_hora(llegadas);
  // The code may also be seen while it is still pending or approved, depending on when the
  // watcher looked: only the linked step is certain.
  std::erase_if(lineas, [](const std::string& l) {
    return l.find("issued") != std::string::npos || l.find("approved") != std::string::npos;
  });
  EXPECT_EQ(lineas, esperadas);
}

TEST(ServidorMunicipalPrograma, RechazaUnaLineaDeOrdenesQueNoPuedeCumplir) {
  const std::vector<std::vector<std::string>> casos = {
      {"--puerto", "8080"}, {"--tls"}, {"--aprobar-tras-ms", "-3"}, {"--desconocida"}};
  // Each bad command line runs in its own process and must end with status 2.
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.front());
    Proceso programa(caso);
    EXPECT_EQ(programa.esperar(), 2);
  }
}

}  // namespace
}  // namespace agente::pruebas
