// Stories of the real program, started as its own process under Wine and Xvfb next to the
// native fake municipality server (see soporte/programa_win.h for the harness).
#include <windows.h>
// windows.h first: the shell and session headers build on it.
#include <shlobj.h>
#include <wtsapi32.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "comun/raii_win.h"
#include "soporte/cola_leida.h"
#include "soporte/programa_win.h"
#include "soporte/registro_temporal_win.h"
#include "soporte/servidor_externo_win.h"
#include "win/mod/app_win.h"
#include "win/mod/hilo_ui_win.h"

namespace zelvo {
namespace {

using pruebas::AgenteVinculado;
using pruebas::CredencialDePrueba;
using pruebas::esperar_que;
using pruebas::OpcionesPrograma;
using pruebas::ProgramaEnPrueba;
using pruebas::ServidorExterno;

using Tipos = std::vector<std::string>;

constexpr const wchar_t* TITULO_ESTADO = L"Estado – Zelvo Zozerodizera";

class Programa : public ::testing::Test {
 protected:
  // A PC linked to the fake server: its token waits in the credential for the program.
  AgenteVinculado vincular() {
    AgenteVinculado a = servidor_.vincular();
    CredencialDePrueba::escribir(a.token);
    return a;
  }

  CredencialDePrueba credencial_;
  ServidorExterno servidor_;
};

TEST_F(Programa, ArrancaConSusDatosEnLocalAppData) {
  ProgramaEnPrueba programa;
  ASSERT_TRUE(programa.esperar_listo());
  EXPECT_NE(programa.ventana_principal(), nullptr);
  EXPECT_TRUE(std::filesystem::exists(programa.datos() / "Zelvo Productividad" / "cola.sqlite3"));
  // The main window is never shown.
  EXPECT_FALSE(IsWindowVisible(programa.ventana_principal()));
  EXPECT_EQ(programa.cerrar(), 0u);
}

// LOCALAPPDATA naming a drive and no folder would put the queue, titles and screenshots at the
// drive's root, where every user of the PC may read them; with USERPROFILE empty as well, the
// program takes the folder Windows keeps for the user.
TEST_F(Programa, SinUnaRutaAbsolutaEnElEntornoUsaLaCarpetaDeWindows) {
  wchar_t appdata_local[MAX_PATH] = {};
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appdata_local), S_OK);
  const std::filesystem::path de_windows = std::filesystem::path(appdata_local) / "Zelvo Productividad";
  const std::filesystem::path en_la_raiz = "C:\\Zelvo Productividad";
  const auto limpiar = [&] {
    std::error_code ec;
    std::filesystem::remove_all(de_windows, ec);
    std::filesystem::remove_all(en_la_raiz, ec);
  };
  limpiar();

  {
    OpcionesPrograma opciones;
    opciones.entorno["LOCALAPPDATA"] = "C:";
    opciones.entorno["USERPROFILE"] = "";
    ProgramaEnPrueba programa(opciones);
    ASSERT_TRUE(programa.esperar_listo());
    // The main window comes after the agent, and so after its queue.
    ASSERT_TRUE(esperar_que([&] { return programa.ventana_principal() != nullptr; }));
    EXPECT_TRUE(programa.ventanas(L"#32770").empty());
    EXPECT_TRUE(std::filesystem::exists(de_windows / "cola.sqlite3"));
    EXPECT_FALSE(std::filesystem::exists(en_la_raiz));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "Zelvo Productividad"));
    EXPECT_EQ(programa.cerrar(), 0u);
  }
  limpiar();
}

TEST_F(Programa, SegundoArranqueAvisaAlPrimeroYTerminaEnSeguida) {
  ProgramaEnPrueba primero;
  ASSERT_TRUE(primero.esperar_listo());
  const HWND principal = primero.ventana_principal();
  ASSERT_NE(principal, nullptr);

  OpcionesPrograma opciones;
  opciones.argumentos = {L"--vincular", L"otra", L"--estado"};
  ProgramaEnPrueba segundo(opciones);
  EXPECT_EQ(segundo.esperar_fin(), 0u);
  // The second copy built nothing: no data folder, and the first one still runs alone.
  EXPECT_FALSE(std::filesystem::exists(segundo.datos() / "Zelvo Productividad"));
  EXPECT_TRUE(primero.enviar(WM_NULL));
  EXPECT_EQ(primero.ventana_principal(), principal);
  EXPECT_EQ(primero.cerrar(), 0u);
}

TEST_F(Programa, SegundoArranqueMuestraLaVentanaDeEstadoDelPrimero) {
  OpcionesPrograma opciones;
  opciones.argumentos = {L"--estado"};
  ProgramaEnPrueba primero(opciones);
  ASSERT_TRUE(primero.esperar_listo());
  const auto ventanas = primero.ventanas(CLASE_PANEL, TITULO_ESTADO);
  ASSERT_FALSE(ventanas.empty()) << "--estado shows the status window";
  const HWND estado = ventanas.front();
  ASSERT_TRUE(esperar_que([&] { return IsWindowVisible(estado) != FALSE; }));
  ShowWindowAsync(estado, SW_HIDE);
  ASSERT_TRUE(esperar_que([&] { return IsWindowVisible(estado) == FALSE; }));

  ProgramaEnPrueba segundo;
  EXPECT_EQ(segundo.esperar_fin(), 0u);
  EXPECT_TRUE(esperar_que([&] { return IsWindowVisible(estado) != FALSE; }));
  EXPECT_EQ(primero.cerrar(), 0u);
}

TEST_F(Programa, SinNucleoMuestraElErrorYSigueHastaQueSeCierra) {
  OpcionesPrograma opciones;
  opciones.entorno["ZELVO_API_URL"] = "  http://otro.example/api/v1 ";
  ProgramaEnPrueba programa(opciones);
  const auto caja = programa.esperar_caja();
  ASSERT_TRUE(caja);
  EXPECT_EQ(caja->titulo, "Zelvo Zozerodizera");
  EXPECT_EQ(
      caja->texto,
      "No se pudo iniciar el núcleo: direccion no permitida: http://otro.example/api/v1 (se exige HTTPS)");
  EXPECT_EQ(caja->duena, programa.ventana_principal());
  EXPECT_TRUE(GetWindowLongW(caja->ventana, GWL_STYLE) & WS_VISIBLE);

  ProgramaEnPrueba::aceptar(*caja);
  ASSERT_TRUE(esperar_que([&] { return programa.ventanas(L"#32770").empty(); }));
  // It keeps running without an agent: nothing was stored, and it answers its window.
  EXPECT_TRUE(programa.esperar_listo());
  EXPECT_TRUE(programa.enviar(WM_NULL));
  EXPECT_FALSE(std::filesystem::exists(programa.datos() / "Zelvo Productividad" / "cola.sqlite3"));
  EXPECT_EQ(programa.cerrar(), 0u);
}

TEST_F(Programa, UnaColaDanadaSeApartaYLaVentanaDeEstadoLoDice) {
  agente::pruebas::CarpetaTemporal datos;
  const std::filesystem::path carpeta = datos.ruta() / "Zelvo Productividad";
  std::filesystem::create_directories(carpeta);
  {
    std::ofstream danada(carpeta / "cola.sqlite3", std::ios::binary);
    danada << "esto no es una base de datos, y nunca lo fue";
  }
  OpcionesPrograma opciones;
  opciones.argumentos = {L"--estado"};
  opciones.datos = datos.ruta();
  ProgramaEnPrueba programa(opciones);
  ASSERT_TRUE(programa.esperar_listo());

  // The program started with an agent on a new queue, the damaged file kept beside it, and the
  // status window says so.
  std::string mensaje;
  EXPECT_TRUE(esperar_que([&] { return !(mensaje = programa.mensaje_estado()).empty(); }));
  std::vector<std::string> apartados;
  for (const auto& e : std::filesystem::directory_iterator(carpeta)) {
    const std::string nombre = e.path().filename().string();
    if (nombre.starts_with("cola.sqlite3.danada-")) apartados.push_back(nombre);
  }
  ASSERT_EQ(apartados.size(), 1u);
  EXPECT_EQ(mensaje,
            "la cola local estaba danada: se aparto como " + apartados[0] + " y se empezo una cola nueva");
  EXPECT_TRUE(
      programa.esperar_texto_estado([](const std::string& t) { return t.starts_with("No vinculado"); }));
  EXPECT_EQ(programa.cerrar(), 0u);

  // Said once: the next start finds a sound queue and nothing to say.
  ProgramaEnPrueba otra_vez(opciones);
  ASSERT_TRUE(otra_vez.esperar_listo());
  EXPECT_TRUE(
      otra_vez.esperar_texto_estado([](const std::string& t) { return t.starts_with("No vinculado"); }));
  EXPECT_EQ(otra_vez.mensaje_estado(), "");
  EXPECT_EQ(otra_vez.cerrar(), 0u);
}

// A page of the events table broken on disk: the open does not see it, the first statement that
// reads it does. The file goes aside, the status window says so, and the PC stays linked and
// records on into a new queue.
TEST_F(Programa, UnaPaginaDeEventosDanadaSeApartaYLaGrabacionSigue) {
  const AgenteVinculado vinculado = vincular();
  agente::pruebas::CarpetaTemporal datos;
  const std::filesystem::path carpeta = datos.ruta() / "Zelvo Productividad";
  OpcionesPrograma opciones;
  opciones.argumentos = {L"--estado"};
  opciones.datos = datos.ruta();
  opciones.kv = vinculado.kv;
  {
    ProgramaEnPrueba programa(opciones);
    ASSERT_TRUE(programa.esperar_listo());
    ASSERT_TRUE(esperar_que([&] { return !servidor_.latidos(vinculado.agente_id).empty(); }));
    ASSERT_EQ(programa.cerrar(), 0u);
  }
  // Whatever the program's log still holds goes into the file itself (a reader's connection
  // does that when it closes), so that the page broken there is the one read next time: the
  // first page of table eventos.
  ASSERT_TRUE(pruebas::leer_cola(carpeta / "cola.sqlite3"));
  ASSERT_FALSE(std::filesystem::exists(carpeta / "cola.sqlite3-wal"));
  const std::optional<std::int64_t> raiz = pruebas::pagina_raiz(carpeta / "cola.sqlite3", "eventos");
  ASSERT_TRUE(raiz);
  {
    std::fstream f(carpeta / "cola.sqlite3", std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(f.is_open());
    f.seekp((*raiz - 1) * 4096);
    const std::string basura(4096, '\x5a');
    f.write(basura.data(), static_cast<std::streamsize>(basura.size()));
    ASSERT_TRUE(f.good());
  }

  // The link's values are in the file already, and the file is the program's to find as it is.
  opciones.kv.clear();
  ProgramaEnPrueba programa(opciones);
  ASSERT_TRUE(programa.esperar_listo());
  std::string mensaje;
  ASSERT_TRUE(esperar_que([&] { return !(mensaje = programa.mensaje_estado()).empty(); }));
  std::vector<std::string> apartados;
  std::string todos;
  for (const auto& e : std::filesystem::directory_iterator(carpeta)) {
    const std::string nombre = e.path().filename().string();
    todos += nombre + " ";
    if (nombre.starts_with("cola.sqlite3.danada-") && !nombre.ends_with("-wal") && !nombre.ends_with("-shm"))
      apartados.push_back(nombre);
  }
  ASSERT_EQ(apartados.size(), 1u) << mensaje << " / " << todos;
  EXPECT_EQ(mensaje,
            "la cola local estaba danada: se aparto como " + apartados[0] + " y se empezo una cola nueva");
  EXPECT_TRUE(
      programa.esperar_texto_estado([](const std::string& t) { return t.starts_with("Activo\r\n"); }));

  // Recording goes on: what happens now reaches the server.
  ASSERT_TRUE(programa.publicar(WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK));
  ASSERT_TRUE(programa.publicar(WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK));
  EXPECT_EQ(programa.cerrar(), 0u);
  const Tipos sesion = servidor_.eventos_sesion(vinculado.agente_id);
  ASSERT_GE(sesion.size(), 3u);
  EXPECT_EQ(Tipos(sesion.end() - 3, sesion.end()), (Tipos{"bloqueo", "desbloqueo", "fin"}));
}

TEST_F(Programa, CerrarDetieneElAgenteYSuUltimoCicloLlegaAlServidor) {
  const AgenteVinculado vinculado = vincular();
  OpcionesPrograma opciones;
  opciones.kv = vinculado.kv;
  ProgramaEnPrueba programa(opciones);
  ASSERT_TRUE(programa.esperar_listo());
  EXPECT_EQ(programa.cerrar(), 0u);
  const Tipos sesion = servidor_.eventos_sesion(vinculado.agente_id);
  EXPECT_EQ(sesion, (Tipos{"inicio", "fin"}));
  EXPECT_FALSE(servidor_.latidos(vinculado.agente_id).empty());
  // The token stays for the next start.
  EXPECT_TRUE(CredencialDePrueba::leer());
}

// The process ends without destroying the agent: the queue's log goes into the file first, so
// that after the quit the file alone holds every row, the last cycle's included.
TEST_F(Programa, AlSalirElArchivoDeLaColaTieneCadaFila) {
  const AgenteVinculado vinculado = vincular();
  agente::pruebas::CarpetaTemporal datos;
  const std::filesystem::path carpeta = datos.ruta() / "Zelvo Productividad";
  OpcionesPrograma opciones;
  opciones.datos = datos.ruta();
  opciones.kv = vinculado.kv;
  // Every batch refused: what the program records stays queued, up to its last cycle.
  servidor_.guionar({{"ruta", "eventos"}, {"tipo", "error"}, {"estado", 503}, {"veces", 1000}});
  {
    ProgramaEnPrueba programa(opciones);
    ASSERT_TRUE(programa.esperar_listo());
    ASSERT_TRUE(programa.publicar(WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK));
    ASSERT_TRUE(programa.publicar(WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK));
    ASSERT_EQ(programa.cerrar(), 0u);
  }
  servidor_.olvidar_fallas();

  std::error_code ec;
  const std::uintmax_t log = std::filesystem::file_size(carpeta / "cola.sqlite3-wal", ec);
  EXPECT_TRUE(ec || log == 0) << log << " bytes de log";
  const std::filesystem::path sola = datos.ruta() / "sola" / "cola.sqlite3";
  std::filesystem::create_directories(sola.parent_path());
  std::filesystem::copy_file(carpeta / "cola.sqlite3", sola);
  const std::optional<pruebas::ColaLeida> leida = pruebas::leer_cola(sola);
  ASSERT_TRUE(leida);
  Tipos sesion;
  for (const pruebas::EventoEnCola& e : leida->eventos) {
    if (e.valor.value("tipo", "") == "sesion") sesion.push_back(e.valor.value("evento", ""));
  }
  EXPECT_EQ(sesion, (Tipos{"inicio", "bloqueo", "desbloqueo", "fin"}));
  EXPECT_EQ(leida->kv.count("perfil"), 1u);
  EXPECT_EQ(leida->kv.count("aviso_aceptado"), 1u);
}

TEST_F(Programa, EnergiaYBloqueosComoEventosDeSesion) {
  const AgenteVinculado vinculado = vincular();
  OpcionesPrograma opciones;
  opciones.kv = vinculado.kv;
  ProgramaEnPrueba programa(opciones);
  ASSERT_TRUE(programa.esperar_listo());
  // Wine's session notifications are a stub: the messages are posted as Windows would send them.
  for (const WPARAM energia :
       {PBT_APMSUSPEND, PBT_APMSUSPEND, PBT_APMRESUMEAUTOMATIC, PBT_APMRESUMESUSPEND}) {
    ASSERT_TRUE(programa.publicar(WM_POWERBROADCAST, energia));
  }
  for (const WPARAM cambio : {WTS_SESSION_LOCK, WTS_SESSION_LOCK, WTS_SESSION_UNLOCK}) {
    ASSERT_TRUE(programa.publicar(WM_WTSSESSION_CHANGE, cambio));
  }
  EXPECT_EQ(programa.cerrar(), 0u);
  EXPECT_EQ(servidor_.eventos_sesion(vinculado.agente_id),
            (Tipos{"inicio", "suspension", "reanudacion", "bloqueo", "bloqueo", "desbloqueo", "fin"}));
}

// The pair Windows sends when the logon session ends, or when Restart Manager (an installer
// replacing the program's files) or another program asks the program to close.
class FinDeSesion : public Programa {
 protected:
  void SetUp() override {
    vinculado_ = vincular();
    opciones_.kv = vinculado_.kv;
  }

  // Started and past its first heartbeat, the program answers WM_QUERYENDSESSION and is told by
  // WM_ENDSESSION whether the session ends (termina TRUE) or goes on, both with lParam motivo.
  void pedir_fin(ProgramaEnPrueba& programa, WPARAM termina, LPARAM motivo) {
    ASSERT_TRUE(programa.esperar_listo());
    ASSERT_TRUE(esperar_que([&] { return !latidos().empty(); }));
    latidos_antes_ = latidos().size();
    LRESULT respuesta = 0;
    ASSERT_TRUE(programa.enviar(WM_QUERYENDSESSION, 0, motivo, &respuesta));
    EXPECT_EQ(respuesta, TRUE);
    ASSERT_TRUE(programa.enviar(WM_ENDSESSION, termina, motivo));
  }

  std::vector<nlohmann::json> latidos() const { return servidor_.latidos(vinculado_.agente_id); }
  Tipos eventos_sesion() const { return servidor_.eventos_sesion(vinculado_.agente_id); }

  AgenteVinculado vinculado_;
  OpcionesPrograma opciones_;
  std::size_t latidos_antes_ = 0;
};

class FinDeSesionReal : public FinDeSesion, public ::testing::WithParamInterface<LPARAM> {};

// The program ends itself by the way "Salir" takes, whoever was to end the process afterwards.
// One stop: one last heartbeat, the session's "fin", the queue whole in its file.
TEST_P(FinDeSesionReal, ElProgramaTerminaPorSuSalida) {
  ProgramaEnPrueba programa(opciones_);
  ASSERT_NO_FATAL_FAILURE(pedir_fin(programa, TRUE, GetParam()));
  EXPECT_EQ(programa.esperar_fin(10000), std::optional<DWORD>(0));

  EXPECT_EQ(eventos_sesion(), (Tipos{"inicio", "fin"}));
  const auto despues = latidos();
  ASSERT_EQ(despues.size(), latidos_antes_ + 1);
  EXPECT_EQ(despues.back().value("pendientesEnCola", -1), 0);
  std::error_code ec;
  const std::uintmax_t log = std::filesystem::file_size(programa.carpeta_datos() / "cola.sqlite3-wal", ec);
  EXPECT_TRUE(ec || log == 0) << log << " bytes de log";
}

INSTANTIATE_TEST_SUITE_P(Motivos, FinDeSesionReal,
                         ::testing::Values(LPARAM{ENDSESSION_CLOSEAPP}, LPARAM{ENDSESSION_LOGOFF}, LPARAM{0}),
                         [](const auto& info) {
                           switch (info.param) {
                             case ENDSESSION_CLOSEAPP:
                               return std::string("cerrarAplicacion");
                             case ENDSESSION_LOGOFF:
                               return std::string("cierreDeSesion");
                             default:
                               return std::string("apagado");
                           }
                         });

// A cancelled end changes nothing: the program records, sends and beats on.
TEST_F(FinDeSesion, CanceladoLoDejaSeguir) {
  ProgramaEnPrueba programa(opciones_);
  ASSERT_NO_FATAL_FAILURE(pedir_fin(programa, FALSE, ENDSESSION_CLOSEAPP));
  EXPECT_EQ(programa.esperar_fin(0), std::nullopt);
  EXPECT_NE(programa.ventana_principal(), nullptr);

  ASSERT_TRUE(programa.publicar(WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK));
  EXPECT_TRUE(esperar_que([&] { return eventos_sesion().size() >= 2; }));
  // The next heartbeat is due a minute after the first.
  EXPECT_TRUE(esperar_que([&] { return latidos().size() > latidos_antes_; }, 90000));
  EXPECT_EQ(programa.cerrar(), 0u);
  EXPECT_EQ(eventos_sesion(), (Tipos{"inicio", "bloqueo", "fin"}));
}

// Whatever ends the UI thread (a fault in a shell call, a thread exit), the agent must not go
// on recording and sending heartbeats with no icon, no windows and no samples.
TEST_F(Programa, SiSuHiloDeVentanasTerminaElProcesoTerminaConEl) {
  const AgenteVinculado vinculado = vincular();
  OpcionesPrograma opciones;
  opciones.kv = vinculado.kv;
  ProgramaEnPrueba programa(opciones);
  ASSERT_TRUE(programa.esperar_listo());
  ASSERT_TRUE(esperar_que([&] { return !servidor_.latidos(vinculado.agente_id).empty(); }));
  const HWND principal = programa.ventana_principal();
  ASSERT_NE(principal, nullptr);
  const DWORD id_hilo = GetWindowThreadProcessId(principal, nullptr);
  ASSERT_NE(id_hilo, 0u);
  const HandlePropio hilo(OpenThread(THREAD_TERMINATE, FALSE, id_hilo));
  ASSERT_TRUE(hilo);
  ASSERT_TRUE(TerminateThread(hilo.get(), 0xDEAD));

  EXPECT_EQ(programa.esperar_fin(), std::optional<DWORD>(SALIDA_SIN_HILO_UI));
  // Nothing of it is left to hold the single-instance mutex: the next start runs.
  ProgramaEnPrueba otro;
  ASSERT_TRUE(otro.esperar_listo());
  EXPECT_NE(otro.ventana_principal(), nullptr);
  EXPECT_EQ(otro.cerrar(), 0u);
}

TEST_F(Programa, TaskbarCreatedNoLoInterrumpe) {
  ProgramaEnPrueba programa;
  ASSERT_TRUE(programa.esperar_listo());
  const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  ASSERT_NE(taskbar_created, 0u);
  LRESULT respuesta = 1;
  ASSERT_TRUE(programa.enviar(taskbar_created, 0, 0, &respuesta));
  EXPECT_EQ(respuesta, 0);
  EXPECT_EQ(programa.cerrar(), 0u);
}

}  // namespace
}  // namespace zelvo
