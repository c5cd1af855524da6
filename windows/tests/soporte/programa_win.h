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
// directory is datos() / "Zelvo Productividad"), ZELVO_API_URL at the fake server unless the
// story sets it, and any other variable the story sets or removes. A program still running when
// its owner goes away is closed, and killed if it does not end in time.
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
  const std::filesystem::path& datos() const { return datos_.ruta(); }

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

 private:
  agente::pruebas::CarpetaTemporal datos_;
  HANDLE proceso_ = nullptr;
  HANDLE hilo_ = nullptr;
  DWORD pid_ = 0;
};

// A window's text, read by a message (so it works across processes).
std::string texto_ventana(HWND ventana);

}  // namespace zelvo::pruebas
