/*
 * Builds a real App around a fake agent and a recording desktop, publishes it as the global APP
 * and creates the main window with the program's procedure; the destructor takes these down again.
 */
#include "soporte/app_de_prueba_win.h"

#include <stdexcept>

namespace zelvo::pruebas {

agente::Estado estado_vinculado() {
  agente::Estado e;
  e.fase = agente::FaseAgente::vinculado;
  e.actividad = agente::ActividadAgente::activo;
  e.enLinea = true;
  e.politica.permitirPausa = true;
  return e;
}

namespace {
void registrar_clase_principal() {
  WNDCLASSEXW clase{};
  clase.cbSize = sizeof(clase);
  clase.lpfnWndProc = proc_ventana_principal;
  clase.hInstance = GetModuleHandleW(nullptr);
  clase.lpszClassName = CLASE_PRINCIPAL;
  // A second registration fails harmlessly: the class stays as the first one made it.
  RegisterClassExW(&clase);
}
}  // namespace

// Without an agent no nucleo is set and error_inicio holds a start error instead. APP points at
// this App from before the window is created until the destructor resets it.
AppDePrueba::AppDePrueba(bool con_agente) : app(std::make_shared<App>()) {
  if (con_agente) {
    agente = std::make_shared<AgenteFalso>();
    agente->fijar_estado(estado_vinculado());
    app->nucleo = agente;
  } else {
    app->error_inicio = "direccion no permitida: prueba";
  }
  app->escritorio = &escritorio;
  app->msg_taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  APP = app;
  registrar_clase_principal();
  ventana_ = CreateWindowExW(0, CLASE_PRINCIPAL, L"Zelvo Zozerodizera", 0, 0, 0, 0, 0, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  if (!ventana_) throw std::runtime_error("no se pudo crear la ventana principal");
  app->ventana_principal.poner(ventana_);
}

// The window may already be gone after CMD_SALIR or WM_CLOSE; any WM_QUIT still queued is drained
// so it does not carry over to the next test on this thread.
AppDePrueba::~AppDePrueba() {
  if (viva()) DestroyWindow(ventana_);
  salida_pedida();
  APP.reset();
}

LRESULT AppDePrueba::enviar(UINT mensaje, WPARAM wparam, LPARAM lparam) const {
  return SendMessageW(ventana_, mensaje, wparam, lparam);
}

bool AppDePrueba::viva() const { return IsWindow(ventana_) != FALSE; }

bool AppDePrueba::salida_pedida() {
  MSG m;
  bool vista = false;
  while (PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) vista = true;
  return vista;
}

}  // namespace zelvo::pruebas
