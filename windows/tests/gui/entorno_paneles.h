#pragma once
// What the panel tests share: a real App on this thread with real windows (the panel class, a
// stand-in main window that drains the worker messages), the stand-in agent or a real one, the
// recording shell seam, and the current user's registry redirected to a scratch key so that
// the program's settings on this machine are neither read nor touched.

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "soporte/agente_falso.h"
#include "soporte/escritorio_grabador_win.h"
#include "soporte/registro_temporal_win.h"
#include "win/mod/app_win.h"

namespace zelvo::pruebas {

// A child control as the window manager sees it.
struct ControlLeido {
  HWND hwnd = nullptr;
  std::string clase;
  DWORD estilo = 0;
  int id = 0;
  std::string texto;
  HFONT fuente = nullptr;
  RECT caja{};  // in the parent's client coordinates
  bool visible = false;
  bool habilitado = false;
};
ControlLeido leer_control(HWND control);
// Every child of a panel, in creation order.
std::vector<HWND> hijos(HWND panel);

// The program's message loop, as main runs it (panels take their dialog keys first), until
// pred holds or ms pass; true when it held.
bool bombear_como_programa(const App& app, const std::function<bool()>& pred, int ms = 10000);
// The same loop over what is waiting now.
void despachar_como_programa(const App& app);
// Posts a key press (down and up) to the window that has the keyboard focus.
void pulsar_tecla(UINT tecla);

// Counts the messages that change what a control shows (WM_SETTEXT, EM_REPLACESEL,
// BM_SETCHECK) that a window receives while this lives. Several may live at once, one per window.
class ContadorCambios {
 public:
  explicit ContadorCambios(HWND ventana);
  ~ContadorCambios();
  ContadorCambios(const ContadorCambios&) = delete;
  ContadorCambios& operator=(const ContadorCambios&) = delete;
  int cuenta() const { return cuenta_; }

 private:
  static LRESULT CALLBACK proc(HWND, UINT, WPARAM, LPARAM) noexcept;
  HWND ventana_;
  WNDPROC anterior_;
  int cuenta_ = 0;
};

// A window as its creator asked for it (the controls may change their own style afterwards:
// an edit control trades WS_BORDER for a border of its own).
struct Creacion {
  HWND hwnd = nullptr;
  HWND padre = nullptr;
  std::string clase;
  DWORD estilo = 0;
  DWORD estilo_ex = 0;
  std::string texto;
  int x = 0, y = 0, ancho = 0, alto = 0;
  INT_PTR menu = 0;
};

class PruebaPaneles : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  App& app() { return *app_; }
  // The stand-in agent (installed by SetUp; a test may replace app().nucleo).
  AgenteFalso& agente() { return *agente_; }
  // Sets the stand-in's snapshot and refreshes the App with it.
  void fijar_estado(const agente::Estado& estado);

  HWND ventana_estado() { return app().ventana_estado.leer()->ventana; }
  HWND ventana_vincular() { return app().ventana_vincular.leer()->ventana; }
  // What the program keeps under its app key (in the scratch registry).
  std::optional<std::string> ajuste(const char* valor);

  // How the window was created, when it was created during this test.
  const Creacion* creacion(HWND ventana) const;

  HkcuTemporal registro_;
  std::vector<Creacion> creaciones_;
  HHOOK gancho_ = nullptr;
  EscritorioGrabador escritorio_;
  std::shared_ptr<AgenteFalso> agente_;
  std::shared_ptr<App> app_;
  HWND principal_ = nullptr;
};

// Snapshots the tests use.
agente::Estado instantanea_no_vinculada();
agente::Estado instantanea_vinculada();

}  // namespace zelvo::pruebas
