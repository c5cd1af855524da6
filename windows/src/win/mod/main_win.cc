// The program: one copy per logon session, a hidden main window that owns the tray icon and
// receives the timers, session, power and worker messages, and the agent it drives.
#include <windows.h>
// windows.h first: these build on it.
#include <shellapi.h>
#include <wtsapi32.h>

#include <exception>
#include <memory>
#include <string>

#include "comun/celda.h"
#include "comun/utf16_win.h"
#include "win/mod/app_win.h"
#include "win/mod/arranque_win.h"
#include "win/mod/hilo_ui_win.h"
#include "win/mod/vinculacion.h"
#include "win/sistema/credenciales_win.h"
#include "win/ui/paneles_win.h"

namespace zelvo {
namespace {

constexpr const wchar_t* MUTEX_INSTANCIA = L"Local\\ZelvoProductividad.Instancia";
constexpr const wchar_t* MENSAJE_TASKBAR_CREATED = L"TaskbarCreated";

void registrar_clases(HINSTANCE instancia) {
  WNDCLASSEXW principal{};
  principal.cbSize = sizeof(principal);
  principal.lpfnWndProc = proc_ventana_principal;
  principal.hInstance = instancia;
  principal.lpszClassName = CLASE_PRINCIPAL;
  RegisterClassExW(&principal);

  registrar_clase_panel(instancia, proc_panel);
}

// The agent, or the reason there is none.
void crear_nucleo(App& app) {
  auto config = leer_config(datos_config());
  if (!config) {
    app.error_inicio = config.error();
    return;
  }
  auto nucleo = agente::Agente::nuevo(std::move(config).value(), std::make_unique<AlmacenCredenciales>());
  if (!nucleo) {
    app.error_inicio = nucleo.error().texto();
    return;
  }
  app.nucleo = std::move(nucleo).value();
  // What the agent mended on its own (a damaged queue set aside) is said once, where the status
  // window shows its messages.
  if (const std::optional<std::string> aviso = app.nucleo->aviso_inicio()) app.mostrar_aviso(*aviso);
}

int ejecutar() {
  // Command line.
  const ArgumentosPrograma argumentos = leer_argumentos(argumentos_proceso());

  // One copy per logon session: a second start asks the running one for its status window
  // and ends. The handle stays open for the life of the process.
  const HANDLE instancia_unica = CreateMutexW(nullptr, FALSE, MUTEX_INSTANCIA);
  if (instancia_unica && GetLastError() == ERROR_ALREADY_EXISTS) {
    if (const HWND otra = FindWindowW(CLASE_PRINCIPAL, nullptr)) PostMessageW(otra, WM_MOSTRAR_ESTADO, 0, 0);
    return 0;
  }

  // The UI thread: in a COM apartment for the shell's calls, and watched, before the agent
  // starts threads of its own, so that whatever ends this thread ends the process too.
  const ApartamentoCom com;
  const VigiaHiloUi vigia(SALIDA_SIN_HILO_UI);

  // Window classes.
  const HINSTANCE instancia = GetModuleHandleW(nullptr);
  registrar_clases(instancia);

  // Configuration and agent.
  auto app = std::make_shared<App>();
  crear_nucleo(*app);

  // The App, reachable from every message the main window receives, creation included.
  app->msg_taskbar_created = RegisterWindowMessageW(MENSAJE_TASKBAR_CREATED);
  APP = app;

  // The hidden main window: top-level (not message-only), so that the shell's and the
  // system's broadcasts reach it.
  exigir_sin_prestamos("CreateWindowExW");
  const std::wstring titulo = ancho(NOMBRE_PROGRAMA);
  const HWND principal = CreateWindowExW(0, CLASE_PRINCIPAL, titulo.c_str(), 0, 0, 0, 0, 0, nullptr, nullptr,
                                         instancia, nullptr);
  if (!principal) return 0;
  app->ventana_principal.poner(principal);

  // Lock and unlock notifications.
  WTSRegisterSessionNotification(principal, NOTIFY_FOR_THIS_SESSION);

  // First snapshot and the tray icon.
  app->refrescar(true);

  // Without an agent the user is told once; the program stays in the tray in red.
  if (app->error_inicio) {
    app->escritorio->caja_mensaje(principal, ancho(error_sin_nucleo(app->error_inicio)), titulo,
                                  MB_OK | MB_ICONERROR);
  }

  // The agent starts and learns what this host may do.
  if (app->nucleo) {
    app->nucleo->iniciar();
    app->nucleo->fijar_permisos(PERMISOS_WINDOWS);
  }

  // Timers, with or without an agent.
  SetTimer(principal, TIMER_MUESTREO, PERIODO_MUESTREO_MS, nullptr);
  SetTimer(principal, TIMER_REFRESCO, PERIODO_REFRESCO_MS, nullptr);
  SetTimer(principal, TIMER_PERMISOS, PERIODO_PERMISOS_MS, nullptr);
  SetTimer(principal, TIMER_CAPTURA, PERIODO_CAPTURA_MS, nullptr);

  // Status window on request.
  if (argumentos.mostrar_estado) app->mostrar_ventana_estado();

  // An unlinked PC is offered the link window, and linked at once with --vincular.
  const bool no_vinculado = [&] {
    const auto instantanea = app->instantanea.leer();
    return instantanea->has_value() && (*instantanea)->fase == agente::FaseAgente::no_vinculado;
  }();
  if (no_vinculado) {
    app->abrir_ventana_vincular();
    if (argumentos.slug) {
      const HWND edicion = app->ventana_vincular.leer()->slug;
      if (edicion) poner_texto(edicion, *argumentos.slug);
      app->iniciar_vinculacion(*argumentos.slug);
    }
  }

  // Message loop until WM_QUIT.
  MSG mensaje;
  for (;;) {
    const BOOL r = GetMessageW(&mensaje, nullptr, 0, 0);
    // -1 only comes with invalid arguments; ending beats spinning on it.
    if (r == 0 || r == -1) break;
    if (mensaje_de_panel(*app, mensaje)) continue;
    TranslateMessage(&mensaje);
    DispatchMessageW(&mensaje);
  }

  // The agent was stopped by WM_DESTROY.
  return 0;
}

}  // namespace
}  // namespace zelvo

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int codigo = 0;
  try {
    codigo = zelvo::ejecutar();
  } catch (...) {
    codigo = 0;
  }
  zelvo::terminar_proceso(static_cast<UINT>(codigo));
}
