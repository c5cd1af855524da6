#pragma once
// The real program as a separate process, for end-to-end stories under Wine and Xvfb.
//
//   ServidorExterno servidor;                     // the native fake municipality server
//   CredencialDePrueba credencial;                // empty before and after
//   CredencialDePrueba::escribir(servidor.vincular().token);   // a linked PC
//   ProgramaEnPrueba programa;                    // starts zelvo-productividad.exe
//   programa.esperar_listo();
//   programa.publicar(WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK);
//   ASSERT_EQ(programa.cerrar(), 0u);             // WM_CLOSE, bounded wait for the exit code
//   EXPECT_EQ(servidor.eventos_sesion(agente_id), ...);
//
// Each program gets its own environment: LOCALAPPDATA in a fresh temporary folder (its data
// directory is datos() / "Zelvo Productividad") or in one the story keeps across starts,
// ZELVO_API_URL at the fake server unless the story sets it, and any other variable the story
// sets or removes. A program still running when its owner goes away is closed, and killed if it
// does not end in time.
//
// What the user sees is read from outside, as another process can: the status window's text
// area (which starts with the tray label), its message line, the link window's controls, the
// program's message boxes. Buttons are pressed by posting BM_CLICK to them.
//
// Stories that start the program share the user's Credential Manager entry and the
// single-instance mutex: run them one at a time (one test executable, RESOURCE_LOCK in CTest).
// Waits are bounded waits on conditions; nothing sleeps a fixed time.

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "soporte/carpeta_temporal.h"
#include "win/ui/diseno.h"

namespace zelvo::pruebas {

// Generous bounds: Wine and a loaded machine can be slow, and a wait ends as soon as its
// condition holds.
inline constexpr int ESPERA_MS = 30000;

// The built program, as Wine's Windows side names it.
std::wstring ruta_programa_compilado();

// Calls pred until it holds or ms pass, pacing on the given handle (or 20 ms); true when it held.
bool esperar_que(const std::function<bool()>& pred, int ms = ESPERA_MS, HANDLE despertar = nullptr);

struct OpcionesPrograma {
  std::vector<std::wstring> argumentos;
  // Set (a value) or removed (none); names compare without case, as Windows does.
  std::map<std::string, std::optional<std::string>> entorno;
  // ZELVO_API_URL at the fake server (ZELVO_PRUEBA_URL_API) unless entorno names it.
  bool con_servidor = true;
  // LOCALAPPDATA in this folder, which the story keeps (so that a second start finds what the
  // first one left), instead of a fresh temporary one.
  std::optional<std::filesystem::path> datos;
  // kv values written into the program's queue before it starts, each unless the queue holds it
  // already: those an earlier link left there (AgenteVinculado::kv).
  std::map<std::string, std::string> kv;
};

// One child control of a window, as another process sees it.
struct Control {
  HWND ventana = nullptr;
  int id = 0;
  std::wstring clase;
  std::string texto;
  bool visible = false;
  bool habilitado = false;
  RECT lugar{};  // in the parent's client coordinates
};

class ProgramaEnPrueba {
 public:
  explicit ProgramaEnPrueba(OpcionesPrograma opciones = {});
  ~ProgramaEnPrueba();
  ProgramaEnPrueba(const ProgramaEnPrueba&) = delete;
  ProgramaEnPrueba& operator=(const ProgramaEnPrueba&) = delete;

  DWORD pid() const { return pid_; }
  HANDLE proceso() const { return proceso_; }
  // LOCALAPPDATA of this program.
  const std::filesystem::path& datos() const { return datos_; }
  // Its data directory: the queue file and the captures folder.
  std::filesystem::path carpeta_datos() const { return datos_ / "Zelvo Productividad"; }

  // The program waits for input in its message loop (or a modal one, such as a message box):
  // start-up has run up to there. False when it ended or did not get there in time.
  bool esperar_listo(int ms = ESPERA_MS);
  // The hidden main window of this process; null when there is none (yet).
  HWND ventana_principal() const;
  // Top-level windows of this process with that class (and title, when given).
  std::vector<HWND> ventanas(const wchar_t* clase, const wchar_t* titulo = nullptr) const;

  bool publicar(UINT mensaje, WPARAM wparam = 0, LPARAM lparam = 0) const;
  // Sent, so it returns once the handler ran; false when it timed out.
  bool enviar(UINT mensaje, WPARAM wparam = 0, LPARAM lparam = 0, LRESULT* resultado = nullptr,
              int ms = ESPERA_MS) const;

  // The exit code once the process ended, or none when it still runs after ms.
  std::optional<DWORD> esperar_fin(int ms = ESPERA_MS) const;
  // WM_CLOSE to the main window, then esperar_fin.
  std::optional<DWORD> cerrar(int ms = ESPERA_MS);
  // Ended at once, as kill -9 would: no message, no last cycle. True once it is gone.
  bool matar();

  // The status and link windows, once created (shown or hidden); null before.
  HWND ventana_estado() const;
  HWND ventana_vincular() const;
  // The status window's text area (it starts with the tray label), and its first line alone.
  std::string texto_estado() const;
  std::string etiqueta() const;
  // The status window's message line.
  std::string mensaje_estado() const;
  // A control of the link window found by its place (the user code, the red status line...);
  // null while that window does not exist.
  HWND control_vincular(PapelVincular papel) const;
  // Waits until pred holds for the status text; the last text read when it never did.
  bool esperar_texto_estado(const std::function<bool(const std::string&)>& pred,
                            std::string* ultimo = nullptr, int ms = ESPERA_MS) const;
  // A message box of this process.
  struct Caja {
    HWND ventana = nullptr;
    HWND duena = nullptr;
    std::string titulo;
    std::string texto;
  };
  std::optional<Caja> esperar_caja(int ms = ESPERA_MS) const;
  // Presses the box's OK button.
  static void aceptar(const Caja& caja);
  // Presses the box's button with that id (IDOK, IDCANCEL...).
  static void responder(const Caja& caja, int boton);

 private:
  std::optional<agente::pruebas::CarpetaTemporal> propia_;
  std::filesystem::path datos_;
  HANDLE proceso_ = nullptr;
  HANDLE hilo_ = nullptr;
  DWORD pid_ = 0;
};

// A window's text, read by a message (so it works across processes).
std::string texto_ventana(HWND ventana);
// The direct children of a window, in the order the system lists them.
std::vector<Control> controles(HWND ventana);
// The child with that control id; an empty Control (null window) when there is none.
Control control(HWND ventana, int id);
// Clicks a button of another process.
bool pulsar(HWND boton);
// Types into an edit control of another process (its EN_CHANGE follows, as for the user).
bool escribir_en(HWND edicion, const std::string& texto);

// The program's values under HKEY_CURRENT_USER (ultimoSlug, portalBase): removed before and
// after a story, and the key removed afterwards when the story made it.
class AjustesDelPrograma {
 public:
  AjustesDelPrograma();
  ~AjustesDelPrograma();
  AjustesDelPrograma(const AjustesDelPrograma&) = delete;
  AjustesDelPrograma& operator=(const AjustesDelPrograma&) = delete;

  static std::optional<std::string> leer(const std::string& nombre);

 private:
  static void limpiar();
  bool habia_clave_ = false;
  bool habia_fabricante_ = false;
};

// The URLs the program handed to the desktop's browser launcher, as the recording xdg-open of
// tests/soporte/abridor writes them to the file named by ZELVO_URLS_ABIERTAS. Emptied when made.
class UrlsAbiertas {
 public:
  UrlsAbiertas();
  std::vector<std::string> leer() const;
  bool esperar(std::size_t cuantas, int ms = ESPERA_MS) const;

 private:
  std::filesystem::path archivo_;
};

}  // namespace zelvo::pruebas
