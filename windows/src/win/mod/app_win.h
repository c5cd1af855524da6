#pragma once
// The program's state and its hub. `App` is made once by main and lives for the life of the
// process on the UI thread. Every mutable field is a `Celda` (comun/celda.h), borrowed only
// briefly and never across a call that can re-enter a window procedure; the one field another
// thread touches is the atomic capture flag.
//
// Only win/mod knows the App. Its operations are members, defined one area per file in this
// folder; what they call in win/ui (the panels' building blocks) and win/sistema (registry, start
// at logon, token store, shell seam and URL opener, foreground probes) takes what it needs as
// parameters and never sees the App:
//   app_win.cc               APP, the main window's procedure: timers, session and power events,
//                            the shell's restart
//   bandeja_app_win.cc       the tray icon and menu
//   paneles_app_win.cc       the status and link windows: their procedure, creation, updates and
//                            fonts, and the unlink confirmation
//   vinculacion_app_win.cc   the refresh, linking, unlinking, pause, "Ver mi actividad", and the
//                            workers and their messages
//   muestreo_app_win.cc      the foreground sample
//   captura_app_win.cc       the capture check
//   ajustes_app_win.cc       start at logon
// main_win.cc starts the program; the other files of the folder hold what these build on
// without the App: start-up (arranque), the tray's icon and menu (bandeja), the worker messages
// (mensajes_ui), linking's texts and rules (vinculacion) and the UI thread's set-up (hilo_ui).

#include <windows.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "agente/agente.h"
#include "comun/celda.h"
#include "icono/etiqueta.h"
#include "win/sistema/escritorio_win.h"
#include "win/ui/ventanas_win.h"

namespace zelvo {

// Timers of the main window: id and period.
inline constexpr UINT_PTR TIMER_MUESTREO = 1;
inline constexpr UINT PERIODO_MUESTREO_MS = 2000;
inline constexpr UINT_PTR TIMER_REFRESCO = 2;
inline constexpr UINT PERIODO_REFRESCO_MS = 1000;
inline constexpr UINT_PTR TIMER_PERMISOS = 3;
inline constexpr UINT PERIODO_PERMISOS_MS = 5000;
inline constexpr UINT_PTR TIMER_CAPTURA = 4;
inline constexpr UINT PERIODO_CAPTURA_MS = 15000;

// Messages of the main window.
inline constexpr UINT WM_BANDEJA = WM_APP + 1;
inline constexpr UINT WM_MENSAJES_UI = WM_APP + 2;
inline constexpr UINT WM_MOSTRAR_ESTADO = WM_APP + 3;
inline constexpr UINT ID_ICONO_BANDEJA = 1;

inline constexpr const wchar_t* CLASE_PRINCIPAL = L"ZelvoProductividad.Principal";
inline constexpr const char* NOMBRE_PROGRAMA = "Zelvo Zozerodizera";

// What the host always reports: titles and captures need no grant on Windows, and browsers are
// never asked for their page.
inline constexpr agente::Permisos PERMISOS_WINDOWS{true, true, false};

// Starts cuerpo on a new unnamed thread that is never joined; false when the system refused the
// thread.
bool lanzar_hilo_desligado(std::function<void()> cuerpo);

struct App {
  // Set once by main before the App is shared: why the core could not be started.
  std::optional<std::string> error_inicio;
  // A capture thread is running; shared with that thread.
  std::shared_ptr<std::atomic<bool>> capturando = std::make_shared<std::atomic<bool>>(false);
  // The agent, or none when it could not be created. Never changes after start-up.
  std::shared_ptr<agente::Agente> nucleo;
  // The agent was stopped and its queue closed, on the way out: once only, since a second stop
  // would run its last cycle on the closed queue.
  Celda<bool> nucleo_detenido{false};
  // Identifies the shell's broadcast after Explorer restarts; 0 never matches.
  UINT msg_taskbar_created = 0;
  // The shell calls that tests watch; the real ones in the program.
  Escritorio* escritorio = &escritorio_real();
  // How the enrolment and unlink workers are started; tests replace it to see a refusal.
  std::function<bool(std::function<void()>)> lanzar_hilo = lanzar_hilo_desligado;

  Celda<HWND> ventana_principal{nullptr};
  // The last snapshot, replaced whole by refrescar; none whenever there is no agent.
  Celda<std::optional<agente::Estado>> instantanea;
  // The sampler's cache: full image path to display name; never evicted.
  Celda<std::unordered_map<std::string, std::string>> nombres_apps;
  // What the shell last accepted; none means the next update adds the icon (also after the
  // shell refused one).
  Celda<std::optional<std::pair<ColorIcono, std::string>>> ultimo_icono;
  // Drawn tray icons, kept for the life of the process (a failed drawing is kept as null).
  Celda<std::map<ColorIcono, HICON>> iconos;
  // The status window's message line.
  Celda<std::optional<std::string>> mensaje_estado;
  // What the agent's notices last put into mensaje_estado: while it still holds exactly this,
  // the line shows them, and a new notice joins them (mostrar_aviso).
  Celda<std::optional<std::string>> avisos_en_mensaje;
  // The link window's error line.
  Celda<std::optional<std::string>> error_vincular;
  // The status window's handles, and the text last put into its text area; taken together,
  // ventana_estado first.
  Celda<VentanaEstado> ventana_estado;
  Celda<std::string> texto_estado;
  // The last text area text measured to its width, and what it was measured from: measuring
  // takes a device context and the script processor, and the text rarely changes between two
  // refreshes.
  struct TextoMedido {
    std::string sin_medir;
    int ancho = -1;
    std::string medido;
  };
  Celda<TextoMedido> texto_medido;
  Celda<VentanaVincular> ventana_vincular;
  Celda<std::optional<Fuentes>> fuentes;
  Celda<bool> suspendido{false};
  Celda<bool> bloqueado{false};
  // Linking is busy: the core reports "vinculando" or an enrolment request is in flight.
  Celda<bool> vinculando{false};
  // An enrolment request is in flight.
  Celda<bool> solicitud_en_curso{false};

  // --- Tray icon and menu (bandeja_app_win.cc) -----------------------------------------------
  void actualizar_icono(bool forzar);
  void mostrar_menu();
  // Runs a command of the tray menu (CMD_*); 0 or an unknown id does nothing.
  void ejecutar_comando_bandeja(UINT comando);

  // --- Settings (ajustes_app_win.cc) ---------------------------------------------------------
  void cambiar_inicio_automatico(bool activar);

  // --- Refresh, linking, unlinking, pause (vinculacion_app_win.cc) ---------------------------
  void refrescar(bool forzar_icono);
  // A notice of what the agent did on its own (at start, or while running) onto the message
  // line, after the earlier notices the line still shows.
  void mostrar_aviso(std::string_view aviso);
  void iniciar_vinculacion(const std::string& slug);
  void procesar_mensajes_ui();
  void cancelar_vinculacion();
  void alternar_pausa();
  void ver_mi_actividad();
  // The refresh's step after a new snapshot: when it shows the PC linked while the link window
  // is visible, remember the municipality's slug, hide the link window and show the status
  // window with the news.
  void completar_vinculacion_visible();

  // --- Status and link windows (paneles_app_win.cc) ------------------------------------------
  void mostrar_ventana_estado();
  void abrir_ventana_vincular();
  void crear_ventana_vincular();
  void actualizar_ventanas();
  // The status text area's text for the snapshot e, measured to the area's width.
  void poner_texto_estado(HWND area, const std::optional<agente::Estado>& e);
  void actualizar_ventana_vincular();
  void confirmar_desvincular();
  Fuentes obtener_fuentes();

  // --- Foreground sample (muestreo_app_win.cc) -----------------------------------------------
  void muestrear();

  // --- Capture check (captura_app_win.cc) ----------------------------------------------------
  void revisar_captura();
};

// The App of the UI thread, filled once by main before the main window exists and never
// emptied.
extern thread_local std::shared_ptr<App> APP;
// A new reference to the App, or none before main filled the slot.
std::shared_ptr<App> app_actual();

// The main window's procedure (app_win.cc).
LRESULT CALLBACK proc_ventana_principal(HWND ventana, UINT mensaje, WPARAM wparam, LPARAM lparam) noexcept;
// The panels' procedure (status and link windows; paneles_app_win.cc).
LRESULT CALLBACK proc_panel(HWND ventana, UINT mensaje, WPARAM wparam, LPARAM lparam) noexcept;
// For the message loop: true when one of the visible panels (the link window first) took msg
// as dialog navigation (Tab, Enter on the default button).
bool mensaje_de_panel(const App& app, MSG& msg);

// The worker bodies (vinculacion_app_win.cc): the slow agent call, its result appended to
// MENSAJES_UI, then WM_MENSAJES_UI posted to the main window. They touch nothing of the App.
void hilo_vinculacion(std::string slug, std::shared_ptr<agente::Agente> nucleo, HWND ventana_principal);
void hilo_desvincular(std::shared_ptr<agente::Agente> nucleo, HWND ventana_principal);

// Lock, unlock, suspension and resume: passed to the agent when there is one; errors dropped.
void notificar_evento_sesion(const std::shared_ptr<agente::Agente>& nucleo, agente::TipoEventoSesion tipo);

}  // namespace zelvo
