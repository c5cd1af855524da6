#include "win/mod/app_win.h"

#include <wtsapi32.h>

#include <cstdio>
#include <exception>

#include "win/mod/bandeja_win.h"

namespace zelvo {

thread_local std::shared_ptr<App> APP;

std::shared_ptr<App> app_actual() { return APP; }

void notificar_evento_sesion(const std::shared_ptr<agente::Agente>& nucleo, agente::TipoEventoSesion tipo) {
  if (nucleo) (void)nucleo->registrar_evento_sesion(tipo);
}

namespace {

using agente::TipoEventoSesion;

void al_temporizador(App& app, WPARAM id) {
  switch (id) {
    case TIMER_MUESTREO:
      app.muestrear();
      break;
    case TIMER_REFRESCO:
      app.refrescar(false);
      break;
    case TIMER_PERMISOS:
      if (app.nucleo) app.nucleo->fijar_permisos(PERMISOS_WINDOWS);
      break;
    case TIMER_CAPTURA:
      app.revisar_captura();
      break;
    default:
      break;
  }
}

// Suspend and resume may each arrive more than once (both resume notifications come after a
// user-triggered wake): only a change of state is an event.
void al_cambio_energia(App& app, WPARAM evento) {
  if (evento == PBT_APMSUSPEND) {
    if (app.suspendido.copia()) return;
    app.suspendido.poner(true);
    notificar_evento_sesion(app.nucleo, TipoEventoSesion::suspension);
  } else if (evento == PBT_APMRESUMESUSPEND || evento == PBT_APMRESUMEAUTOMATIC) {
    if (!app.suspendido.copia()) return;
    app.suspendido.poner(false);
    notificar_evento_sesion(app.nucleo, TipoEventoSesion::reanudacion);
  }
}

// Every lock and unlock is an event, without comparing with the previous state.
void al_cambio_sesion(App& app, WPARAM cambio) {
  if (cambio == WTS_SESSION_LOCK) {
    app.bloqueado.poner(true);
    notificar_evento_sesion(app.nucleo, TipoEventoSesion::bloqueo);
  } else if (cambio == WTS_SESSION_UNLOCK) {
    app.bloqueado.poner(false);
    notificar_evento_sesion(app.nucleo, TipoEventoSesion::desbloqueo);
  }
}

void al_icono_bandeja(App& app, LPARAM lparam) {
  switch (LOWORD(lparam)) {
    case WM_LBUTTONDBLCLK:
      app.mostrar_ventana_estado();
      break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_CONTEXTMENU:
      app.mostrar_menu();
      break;
    default:
      break;
  }
}

// The agent stops, with its last forced cycle here on the UI thread (the events of this session
// reach the server before the process ends), and its queue is closed whole: the process ends
// without destroying the agent, so nothing else would copy the queue's log into its file. Once:
// a second stop would send a heartbeat that counts the closed queue as empty.
void detener_nucleo(App& app) {
  if (!app.nucleo || app.nucleo_detenido.copia()) return;
  app.nucleo_detenido.poner(true);
  app.nucleo->detener();
  app.nucleo->cerrar_cola();
}

void al_destruir(App& app, HWND ventana) {
  for (const UINT_PTR id : {TIMER_MUESTREO, TIMER_REFRESCO, TIMER_PERMISOS, TIMER_CAPTURA})
    KillTimer(ventana, id);
  WTSUnRegisterSessionNotification(ventana);
  NOTIFYICONDATAW datos = datos_notificacion(ventana, nullptr, std::string(), 0);
  app.escritorio->notificar_icono(NIM_DELETE, datos);
  detener_nucleo(app);
  PostQuitMessage(0);
}

LRESULT atender(App& app, HWND ventana, UINT mensaje, WPARAM wparam, LPARAM lparam) {
  switch (mensaje) {
    case WM_TIMER:
      al_temporizador(app, wparam);
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      // wParam 0: the shutdown was cancelled and the session goes on. Otherwise the program ends
      // by its own way out, as after "Salir": Windows ends the process at a logoff, but not when
      // the pair comes from Restart Manager asking it to close (an installer replacing its files)
      // or from another program.
      if (wparam != 0) {
        exigir_sin_prestamos("DestroyWindow");
        DestroyWindow(ventana);
      }
      return 0;
    case WM_DESTROY:
      al_destruir(app, ventana);
      return 0;
    case WM_POWERBROADCAST:
      al_cambio_energia(app, wparam);
      return TRUE;
    case WM_WTSSESSION_CHANGE:
      al_cambio_sesion(app, wparam);
      return 0;
    case WM_BANDEJA:
      al_icono_bandeja(app, lparam);
      return 0;
    case WM_MENSAJES_UI:
      app.procesar_mensajes_ui();
      return 0;
    case WM_MOSTRAR_ESTADO:
      app.mostrar_ventana_estado();
      return 0;
    default:
      break;
  }
  // Registered messages are not constants: Explorer's restart broadcast is compared here. 0
  // means the registration failed and never matches.
  if (app.msg_taskbar_created != 0 && mensaje == app.msg_taskbar_created) {
    app.ultimo_icono.poner(std::nullopt);
    app.actualizar_icono(true);
    return 0;
  }
  return DefWindowProcW(ventana, mensaje, wparam, lparam);
}

}  // namespace

LRESULT CALLBACK proc_ventana_principal(HWND ventana, UINT mensaje, WPARAM wparam, LPARAM lparam) noexcept {
  // Nothing thrown may cross into Windows. The agent reports its failures as values, so what
  // lands here is an allocation failure or a bug; the program keeps recording rather than end.
  try {
    const std::shared_ptr<App> app = app_actual();
    if (!app) return DefWindowProcW(ventana, mensaje, wparam, lparam);
    return atender(*app, ventana, mensaje, wparam, lparam);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ventana principal: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "ventana principal: excepcion desconocida\n");
  }
  return 0;
}

}  // namespace zelvo
