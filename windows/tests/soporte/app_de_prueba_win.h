#pragma once
// A real App and main window in the test's own process: the stand-in agent, the recording
// shell seam, the current user's hive redirected to a scratch key, and the window of the class
// "ZelvoProductividad.Principal" with the program's own procedure. Messages sent to ventana()
// run the program's handlers on this thread.
//
//   AppDePrueba a;                        // agent linked and active unless told otherwise
//   a.agente->fijar_estado(...);
//   a.enviar(WM_TIMER, TIMER_REFRESCO);
//   EXPECT_EQ(a.escritorio.notificaciones.size(), 1u);

#include <windows.h>

#include <memory>

#include "soporte/agente_falso.h"
#include "soporte/escritorio_grabador_win.h"
#include "soporte/registro_temporal_win.h"
#include "win/mod/app_win.h"

namespace zelvo::pruebas {

// A linked, active, online snapshot whose policy allows pausing.
agente::Estado estado_vinculado();

class AppDePrueba {
 public:
  // Without an agent: the App as it runs after a failed start.
  explicit AppDePrueba(bool con_agente = true);
  ~AppDePrueba();
  AppDePrueba(const AppDePrueba&) = delete;
  AppDePrueba& operator=(const AppDePrueba&) = delete;

  HWND ventana() const { return ventana_; }
  LRESULT enviar(UINT mensaje, WPARAM wparam = 0, LPARAM lparam = 0) const;
  // Whether the main window still exists (CMD_SALIR and WM_CLOSE destroy it).
  bool viva() const;
  // Whether WM_QUIT was posted to this thread since the last call (removes it).
  bool salida_pedida();

  HkcuTemporal hkcu;
  std::shared_ptr<AgenteFalso> agente;
  EscritorioGrabador escritorio;
  std::shared_ptr<App> app;

 private:
  HWND ventana_ = nullptr;
};

}  // namespace zelvo::pruebas
