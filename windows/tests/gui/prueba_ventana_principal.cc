// The main window's message table, run in this process on a real window with the program's
// own procedure, a stand-in agent and the recording shell seam.
#include <windows.h>
// windows.h first: these build on it.
#include <shellapi.h>
#include <wtsapi32.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "soporte/app_de_prueba_win.h"

namespace zelvo {
namespace {

using agente::TipoEventoSesion;
using pruebas::AppDePrueba;

using Eventos = std::vector<TipoEventoSesion>;

// Two suspend notices in a row both answer TRUE. Only the first reaches the agent as a suspension,
// and the suspended flag stays set after the repeat.
TEST(VentanaPrincipal, DosSuspensionesSonUnEvento) {
  AppDePrueba a;
  EXPECT_EQ(a.enviar(WM_POWERBROADCAST, PBT_APMSUSPEND), TRUE);
  EXPECT_EQ(a.enviar(WM_POWERBROADCAST, PBT_APMSUSPEND), TRUE);
  EXPECT_EQ(a.agente->eventos_sesion(), Eventos{TipoEventoSesion::suspension});
  EXPECT_TRUE(a.app->suspendido.copia());
}

// Windows can send both PBT_APMRESUMEAUTOMATIC and PBT_APMRESUMESUSPEND for one wake. The first
// reports the resume and clears the suspended flag, so the second adds no second reanudacion.
TEST(VentanaPrincipal, LasDosReanudacionesSonUnEvento) {
  AppDePrueba a;
  a.enviar(WM_POWERBROADCAST, PBT_APMSUSPEND);
  EXPECT_EQ(a.enviar(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC), TRUE);
  EXPECT_EQ(a.enviar(WM_POWERBROADCAST, PBT_APMRESUMESUSPEND), TRUE);
  EXPECT_EQ(a.agente->eventos_sesion(),
            (Eventos{TipoEventoSesion::suspension, TipoEventoSesion::reanudacion}));
  EXPECT_FALSE(a.app->suspendido.copia());
}

// A resume with no suspend before it is not reported. Neither is a power-status change. Both are
// still answered TRUE.
TEST(VentanaPrincipal, ReanudarSinSuspenderYOtrosAvisosNoSonEventos) {
  AppDePrueba a;
  EXPECT_EQ(a.enviar(WM_POWERBROADCAST, PBT_APMRESUMESUSPEND), TRUE);
  EXPECT_EQ(a.enviar(WM_POWERBROADCAST, PBT_APMPOWERSTATUSCHANGE), TRUE);
  EXPECT_TRUE(a.agente->eventos_sesion().empty());
}

// Locks are not merged: each WTS_SESSION_LOCK is reported, so two locks give two bloqueo events.
// The unlock is reported and clears the flag. A logon adds nothing. Every WM_WTSSESSION_CHANGE
// answers 0.
TEST(VentanaPrincipal, CadaBloqueoEsUnEvento) {
  AppDePrueba a;
  EXPECT_EQ(a.enviar(WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK), 0);
  EXPECT_EQ(a.enviar(WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK), 0);
  EXPECT_TRUE(a.app->bloqueado.copia());
  EXPECT_EQ(a.enviar(WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK), 0);
  EXPECT_EQ(a.enviar(WM_WTSSESSION_CHANGE, WTS_SESSION_LOGON), 0);
  EXPECT_EQ(a.agente->eventos_sesion(),
            (Eventos{TipoEventoSesion::bloqueo, TipoEventoSesion::bloqueo, TipoEventoSesion::desbloqueo}));
  EXPECT_FALSE(a.app->bloqueado.copia());
}

TEST(VentanaPrincipal, ErrorDelAgenteEnEventoDeSesionSeDescarta) {
  AppDePrueba a;
  a.agente->fijar_resultado_evento_sesion(agente::inesperado(agente::ErrorApi(agente::ErrorApi::Otro{"x"})));
  EXPECT_EQ(a.enviar(WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK), 0);
  EXPECT_EQ(a.agente->eventos_sesion().size(), 1u);
}

// AppDePrueba(false) builds the app with no agent. Suspension is still tracked locally. The
// permission and refresh timers answer 0 without producing a snapshot.
TEST(VentanaPrincipal, SinAgenteLosEventosNoLleganANadie) {
  AppDePrueba a(false);
  EXPECT_EQ(a.enviar(WM_POWERBROADCAST, PBT_APMSUSPEND), TRUE);
  EXPECT_TRUE(a.app->suspendido.copia());
  EXPECT_EQ(a.enviar(WM_TIMER, TIMER_PERMISOS), 0);
  EXPECT_EQ(a.enviar(WM_TIMER, TIMER_REFRESCO), 0);
  EXPECT_FALSE(a.app->instantanea.copia().has_value());
}

TEST(VentanaPrincipal, Temporizadores) {
  AppDePrueba a;
  EXPECT_EQ(a.enviar(WM_TIMER, TIMER_PERMISOS), 0);
  // The first permissions report carries the three values {true, true, false}.
  ASSERT_EQ(a.agente->permisos().size(), 1u);
  EXPECT_EQ(a.agente->permisos()[0], (agente::Permisos{true, true, false}));

  EXPECT_EQ(a.enviar(WM_TIMER, TIMER_REFRESCO), 0);
  // One refresh asks the agent for its state once. It sends one tray notification, the first
  // showing of the icon.
  EXPECT_EQ(a.agente->llamadas_estado(), 1);
  ASSERT_EQ(a.escritorio.notificaciones.size(), 1u);

  // Any other timer id, including the unknown 99, calls neither the state nor the permissions
  // path.
  const int estados = a.agente->llamadas_estado();
  EXPECT_EQ(a.enviar(WM_TIMER, 99), 0);
  EXPECT_EQ(a.enviar(WM_TIMER, TIMER_MUESTREO), 0);
  EXPECT_EQ(a.enviar(WM_TIMER, TIMER_CAPTURA), 0);
  EXPECT_EQ(a.agente->llamadas_estado(), estados);
  EXPECT_EQ(a.agente->permisos().size(), 1u);
}

// WM_ENDSESSION with wParam 0 means the session end was called off. The agent keeps running, the
// window lives and no exit is requested.
TEST(VentanaPrincipal, FinDeSesionCanceladoNoDetieneElAgente) {
  AppDePrueba a;
  EXPECT_EQ(a.enviar(WM_QUERYENDSESSION), TRUE);
  EXPECT_EQ(a.enviar(WM_ENDSESSION, 0), 0);
  EXPECT_EQ(a.agente->llamadas_detener(), 0);
  EXPECT_TRUE(a.viva());
  EXPECT_FALSE(a.salida_pedida());
}

// The session really ends, or Restart Manager or another program asks the program to close: it
// leaves by its own way out, whoever ends the process afterwards.
TEST(VentanaPrincipal, FinDeSesionRealTerminaComoSalir) {
  // Each reason is tried on a fresh app: a plain shutdown (0), a close request
  // (ENDSESSION_CLOSEAPP) and a logoff.
  for (const LPARAM motivo : {LPARAM{0}, LPARAM{ENDSESSION_CLOSEAPP}, LPARAM{ENDSESSION_LOGOFF}}) {
    SCOPED_TRACE(motivo);
    AppDePrueba a;
    // Refresh first so the icon is shown. Then clear the record, so only the removal notice made
    // by the exit is counted.
    a.enviar(WM_TIMER, TIMER_REFRESCO);
    a.escritorio.notificaciones.clear();
    EXPECT_EQ(a.enviar(WM_QUERYENDSESSION, 0, motivo), TRUE);
    EXPECT_EQ(a.enviar(WM_ENDSESSION, TRUE, motivo), 0);
    EXPECT_FALSE(a.viva());
    EXPECT_TRUE(a.salida_pedida());
    // The agent is stopped before its queue is closed; the expected order is exactly detener then
    // cerrar_cola.
    EXPECT_THAT(a.agente->fin(), ::testing::ElementsAre("detener", "cerrar_cola"));
    ASSERT_EQ(a.escritorio.notificaciones.size(), 1u);
    EXPECT_EQ(a.escritorio.notificaciones[0].mensaje, static_cast<DWORD>(NIM_DELETE));
  }
}

// WM_CLOSE destroys the window, stops the agent once, asks the loop to exit and removes the tray
// icon.
TEST(VentanaPrincipal, CerrarDetieneElAgenteQuitaElIconoYTerminaElBucle) {
  AppDePrueba a;
  a.enviar(WM_TIMER, TIMER_REFRESCO);
  a.escritorio.notificaciones.clear();
  a.enviar(WM_CLOSE);
  EXPECT_FALSE(a.viva());
  EXPECT_EQ(a.agente->llamadas_detener(), 1);
  EXPECT_THAT(a.agente->fin(), ::testing::ElementsAre("detener", "cerrar_cola"));
  EXPECT_TRUE(a.salida_pedida());
  ASSERT_EQ(a.escritorio.notificaciones.size(), 1u);
  const auto& n = a.escritorio.notificaciones[0];
  EXPECT_EQ(n.mensaje, static_cast<DWORD>(NIM_DELETE));
  // The removal names the icon only by its window and uID 1, with no flags, so no other field of
  // the record matters.
  EXPECT_EQ(n.datos.hWnd, a.ventana());
  EXPECT_EQ(n.datos.uID, 1u);
  EXPECT_EQ(n.datos.uFlags, 0u);
}

// A second WM_DESTROY (here one sent by hand before the real one) stops nothing more: a second
// stop would run a last cycle on the closed queue.
TEST(VentanaPrincipal, ElAgenteSeDetieneUnaSolaVez) {
  AppDePrueba a;
  // DestroyWindow then delivers a second WM_DESTROY, which must find the agent already stopped.
  a.enviar(WM_DESTROY);
  DestroyWindow(a.ventana());
  EXPECT_EQ(a.agente->llamadas_detener(), 1);
  EXPECT_THAT(a.agente->fin(), ::testing::ElementsAre("detener", "cerrar_cola"));
}

TEST(VentanaPrincipal, TaskbarCreatedVuelveAAgregarElIcono) {
  AppDePrueba a;
  // The registered TaskbarCreated message id must be non-zero, or the next test would be
  // meaningless.
  ASSERT_NE(a.app->msg_taskbar_created, 0u);
  a.app->refrescar(true);
  ASSERT_EQ(a.escritorio.notificaciones.size(), 1u);
  // When the shell restarts, the icon is added again with NIM_ADD, carrying the same tooltip and
  // icon as the last one shown.
  EXPECT_EQ(a.enviar(a.app->msg_taskbar_created), 0);
  ASSERT_EQ(a.escritorio.notificaciones.size(), 2u);
  EXPECT_EQ(a.escritorio.notificaciones[1].mensaje, static_cast<DWORD>(NIM_ADD));
  EXPECT_STREQ(a.escritorio.notificaciones[1].datos.szTip, a.escritorio.notificaciones[0].datos.szTip);
  EXPECT_EQ(a.escritorio.notificaciones[1].datos.hIcon, a.escritorio.notificaciones[0].datos.hIcon);
  // Afterwards the icon counts as shown again: an unchanged refresh says nothing.
  a.enviar(WM_TIMER, TIMER_REFRESCO);
  EXPECT_EQ(a.escritorio.notificaciones.size(), 2u);
}

TEST(VentanaPrincipal, MensajeCeroNuncaEsTaskbarCreated) {
  AppDePrueba a;
  // With the id left at 0, WM_NULL (also 0) must not be taken for TaskbarCreated and must not
  // re-add any icon.
  a.app->msg_taskbar_created = 0;
  EXPECT_EQ(a.enviar(WM_NULL), 0);
  EXPECT_TRUE(a.escritorio.notificaciones.empty());
}

TEST(VentanaPrincipal, ClicsEnElIconoAbrenElMenu) {
  AppDePrueba a;
  // Tray callbacks carry the mouse message in lParam. Left-up, right-up and the context-menu
  // message each open the menu, 3 in all, while a move or a button-down opens none.
  for (const UINT raton : {WM_LBUTTONUP, WM_RBUTTONUP, WM_CONTEXTMENU}) {
    EXPECT_EQ(a.enviar(WM_BANDEJA, 0, raton), 0);
  }
  EXPECT_EQ(a.escritorio.menus, 3);
  EXPECT_EQ(a.enviar(WM_BANDEJA, 0, WM_MOUSEMOVE), 0);
  EXPECT_EQ(a.enviar(WM_BANDEJA, 0, WM_LBUTTONDOWN), 0);
  EXPECT_EQ(a.escritorio.menus, 3);
}

TEST(VentanaPrincipal, SinAppTodoVaADefWindowProc) {
  AppDePrueba a;
  // APP is the shared app pointer the window procedure reads. With it reset, every message falls
  // through to DefWindowProcW and no session event is sent.
  const auto app = APP;
  APP.reset();
  EXPECT_EQ(a.enviar(WM_POWERBROADCAST, PBT_APMSUSPEND),
            DefWindowProcW(a.ventana(), WM_POWERBROADCAST, PBT_APMSUSPEND, 0));
  a.enviar(WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK);
  EXPECT_TRUE(a.agente->eventos_sesion().empty());
  // Put the app back so the fixture's teardown finds it.
  APP = app;
}

}  // namespace
}  // namespace zelvo
