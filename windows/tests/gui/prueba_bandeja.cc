// The tray icon and its menu: what reaches the shell and when, the drawn icon, the menu read
// back from the real menu before it is tracked, and each command run by its id.
#include <windows.h>
// windows.h first: the shell header builds on it.
#include <shellapi.h>
#include <wtsapi32.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "comun/celda.h"
#include "comun/utf16_win.h"
#include "icono/dibujo.h"
#include "soporte/app_de_prueba_win.h"
#include "win/mod/bandeja_win.h"
#include "win/sistema/inicio_automatico_win.h"
#include "win/sistema/registro_win.h"

namespace zelvo {
namespace {

using agente::ActividadAgente;
using agente::Estado;
using agente::FaseAgente;
using pruebas::AppDePrueba;
using pruebas::estado_vinculado;
using pruebas::ItemMenu;

Estado sin_conexion(std::int64_t pendientes) {
  Estado e = estado_vinculado();
  e.enLinea = false;
  e.ultimoError = "sin conexion";
  e.pendientes = pendientes;
  return e;
}

TEST(IconoBandeja, PrimeraActualizacionAgregaConElRegistroCompleto) {
  AppDePrueba a;
  a.app->refrescar(true);
  ASSERT_EQ(a.escritorio.notificaciones.size(), 1u);
  const auto& n = a.escritorio.notificaciones[0];
  EXPECT_EQ(n.mensaje, static_cast<DWORD>(NIM_ADD));
  EXPECT_EQ(n.datos.cbSize, 976u);
  EXPECT_EQ(n.datos.hWnd, a.ventana());
  EXPECT_EQ(n.datos.uID, 1u);
  EXPECT_EQ(n.datos.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
  EXPECT_EQ(n.datos.uCallbackMessage, 0x8001u);
  EXPECT_NE(n.datos.hIcon, nullptr);
  EXPECT_EQ(estrecho(n.datos.szTip), "Zelvo Zozerodizera: Activo");
  EXPECT_EQ(a.app->ultimo_icono.copia(),
            std::optional<IconoMostrado>(IconoMostrado{ColorIcono::Activo, "Zelvo Zozerodizera: Activo"}));
}

TEST(IconoBandeja, SinCambiosNoHayLlamadaAlShell) {
  AppDePrueba a;
  a.app->refrescar(true);
  a.app->refrescar(false);
  a.enviar(WM_TIMER, TIMER_REFRESCO);
  EXPECT_EQ(a.escritorio.notificaciones.size(), 1u);
  EXPECT_EQ(a.agente->llamadas_estado(), 3);
}

TEST(IconoBandeja, SoloCambiaElTextoSeModificaConElMismoIcono) {
  AppDePrueba a;
  a.agente->fijar_estado(sin_conexion(11));
  a.app->refrescar(true);
  a.agente->fijar_estado(sin_conexion(12));
  a.app->refrescar(false);
  ASSERT_EQ(a.escritorio.notificaciones.size(), 2u);
  const auto& n = a.escritorio.notificaciones[1];
  EXPECT_EQ(n.mensaje, static_cast<DWORD>(NIM_MODIFY));
  EXPECT_EQ(estrecho(n.datos.szTip), "Zelvo Zozerodizera: Sin conexión · 12 pendientes");
  EXPECT_EQ(n.datos.hIcon, a.escritorio.notificaciones[0].datos.hIcon);
}

TEST(IconoBandeja, CadaColorSeDibujaUnaVezYSeGuarda) {
  AppDePrueba a;
  a.app->refrescar(true);
  Estado pausado = estado_vinculado();
  pausado.actividad = ActividadAgente::pausado;
  a.agente->fijar_estado(pausado);
  a.app->refrescar(false);
  a.agente->fijar_estado(estado_vinculado());
  a.app->refrescar(false);
  ASSERT_EQ(a.escritorio.notificaciones.size(), 3u);
  const HICON activo = a.escritorio.notificaciones[0].datos.hIcon;
  EXPECT_NE(a.escritorio.notificaciones[1].datos.hIcon, activo);
  EXPECT_EQ(a.escritorio.notificaciones[2].datos.hIcon, activo);
  EXPECT_EQ(a.app->iconos.leer()->size(), 2u);
  EXPECT_EQ(a.escritorio.notificaciones[2].mensaje, static_cast<DWORD>(NIM_MODIFY));
}

TEST(IconoBandeja, ForzadoSinCambiosModificaPeroNoAgrega) {
  AppDePrueba a;
  a.app->refrescar(true);
  a.app->actualizar_icono(true);
  ASSERT_EQ(a.escritorio.notificaciones.size(), 2u);
  EXPECT_EQ(a.escritorio.notificaciones[1].mensaje, static_cast<DWORD>(NIM_MODIFY));
}

// The shell's side of the one icon: it is there or not. An add fails while it is there or
// while the shell refuses (Explorer busy at logon); a modify fails while it is not there.
struct BandejaFalsa {
  bool icono = false;
  int agregados_rechazados = 0;  // the next this many adds are refused
  BOOL operator()(DWORD mensaje) {
    if (mensaje == NIM_ADD) {
      if (icono) return FALSE;
      if (agregados_rechazados > 0) {
        --agregados_rechazados;
        return FALSE;
      }
      icono = true;
      return TRUE;
    }
    if (mensaje == NIM_MODIFY) return icono;
    if (mensaje == NIM_DELETE) return std::exchange(icono, false);
    return FALSE;
  }
};

std::vector<DWORD> mensajes_al_shell(const pruebas::EscritorioGrabador& e) {
  std::vector<DWORD> m;
  for (const auto& n : e.notificaciones) m.push_back(n.mensaje);
  return m;
}

TEST(IconoBandeja, AgregadoRechazadoSeReintentaEnCadaRefresco) {
  AppDePrueba a;
  BandejaFalsa bandeja{false, 2};
  a.escritorio.responder_icono = [&](DWORD m) { return bandeja(m); };
  a.app->refrescar(true);
  EXPECT_EQ(a.app->ultimo_icono.copia(), std::nullopt);
  a.enviar(WM_TIMER, TIMER_REFRESCO);
  EXPECT_FALSE(bandeja.icono);
  a.enviar(WM_TIMER, TIMER_REFRESCO);
  EXPECT_TRUE(bandeja.icono);
  a.enviar(WM_TIMER, TIMER_REFRESCO);
  // Each refused add is also tried as a modify (the icon may be there already); once the shell
  // took it, an unchanged state sends nothing.
  EXPECT_EQ(mensajes_al_shell(a.escritorio),
            (std::vector<DWORD>{NIM_ADD, NIM_MODIFY, NIM_ADD, NIM_MODIFY, NIM_ADD}));
  for (const auto& n : a.escritorio.notificaciones) {
    EXPECT_EQ(estrecho(n.datos.szTip), "Zelvo Zozerodizera: Activo");
    EXPECT_NE(n.datos.hIcon, nullptr);
  }
  EXPECT_EQ(a.app->ultimo_icono.copia(),
            std::optional<IconoMostrado>(IconoMostrado{ColorIcono::Activo, "Zelvo Zozerodizera: Activo"}));
}

TEST(IconoBandeja, ModificacionRechazadaPorqueElIconoSeFueLoAgregaDeNuevo) {
  AppDePrueba a;
  BandejaFalsa bandeja;
  a.escritorio.responder_icono = [&](DWORD m) { return bandeja(m); };
  a.app->refrescar(true);
  ASSERT_TRUE(bandeja.icono);
  // The shell lost the icon without announcing it.
  bandeja.icono = false;
  a.agente->fijar_estado(sin_conexion(3));
  a.enviar(WM_TIMER, TIMER_REFRESCO);
  EXPECT_EQ(a.app->ultimo_icono.copia(), std::nullopt);
  a.enviar(WM_TIMER, TIMER_REFRESCO);
  EXPECT_TRUE(bandeja.icono);
  a.enviar(WM_TIMER, TIMER_REFRESCO);
  EXPECT_EQ(mensajes_al_shell(a.escritorio), (std::vector<DWORD>{NIM_ADD, NIM_MODIFY, NIM_ADD}));
  EXPECT_EQ(estrecho(a.escritorio.notificaciones.back().datos.szTip),
            "Zelvo Zozerodizera: Sin conexión · 3 pendientes");
  EXPECT_EQ(a.app->ultimo_icono.copia()->first, ColorIcono::Desconectado);
}

TEST(IconoBandeja, AgregadoRechazadoPorqueYaEstabaSeModifica) {
  AppDePrueba a;
  // An earlier add timed out in the shell but was carried out.
  BandejaFalsa bandeja{true, 0};
  a.escritorio.responder_icono = [&](DWORD m) { return bandeja(m); };
  a.app->refrescar(true);
  a.enviar(WM_TIMER, TIMER_REFRESCO);
  EXPECT_EQ(mensajes_al_shell(a.escritorio), (std::vector<DWORD>{NIM_ADD, NIM_MODIFY}));
  EXPECT_EQ(a.app->ultimo_icono.copia()->first, ColorIcono::Activo);
}

TEST(IconoBandeja, SinAgenteRojoDeError) {
  AppDePrueba a(false);
  a.app->refrescar(true);
  ASSERT_EQ(a.escritorio.notificaciones.size(), 1u);
  EXPECT_EQ(estrecho(a.escritorio.notificaciones[0].datos.szTip),
            "Zelvo Zozerodizera: No se pudo iniciar el agente");
  EXPECT_EQ(a.app->ultimo_icono.copia()->first, ColorIcono::Error);
}

TEST(IconoBandeja, TooltipCortadoAlBufferDelShell) {
  std::string largo;
  for (int i = 0; i < 127; ++i) largo += "😀";
  const NOTIFYICONDATAW datos = datos_notificacion(nullptr, nullptr, largo, NIF_TIP);
  EXPECT_EQ(std::wstring(datos.szTip).size(), 127u);
  EXPECT_EQ(datos.szTip[127], L'\0');
  EXPECT_EQ(datos.uCallbackMessage, static_cast<UINT>(WM_BANDEJA));
}

// The colour bitmap of an icon, top-down, as 32-bit pixels.
std::vector<std::uint32_t> pixeles_de(HICON icono, int& lado) {
  ICONINFO info{};
  if (!GetIconInfo(icono, &info)) return {};
  BITMAP bm{};
  GetObjectW(info.hbmColor, sizeof(bm), &bm);
  lado = bm.bmWidth;
  std::vector<std::uint32_t> px(static_cast<std::size_t>(bm.bmWidth * bm.bmHeight));
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = bm.bmWidth;
  bi.bmiHeader.biHeight = -bm.bmHeight;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  HDC dc = GetDC(nullptr);
  GetDIBits(dc, info.hbmColor, 0, static_cast<UINT>(bm.bmHeight), px.data(), &bi, DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return px;
}

TEST(DibujarIcono, LosPixelesDelDibujoALaMedidaDelSistema) {
  for (const int metrica : {16, 20, 12}) {
    const IconoPropio icono(dibujar_icono(ColorIcono::Vinculando, metrica));
    ASSERT_TRUE(icono);
    int lado = 0;
    const auto px = pixeles_de(icono.get(), lado);
    EXPECT_EQ(lado, lado_icono(metrica));
    EXPECT_EQ(px, pixeles_icono(lado_icono(metrica), color_de(ColorIcono::Vinculando)));
  }
}

TEST(DibujarIcono, ElShellRealAceptaElIcono) {
  AppDePrueba a;
  a.app->escritorio = &escritorio_real();
  a.app->refrescar(true);
  Estado pausado = estado_vinculado();
  pausado.actividad = ActividadAgente::pausado;
  a.agente->fijar_estado(pausado);
  a.app->refrescar(false);
  NOTIFYICONDATAW consulta = datos_notificacion(a.ventana(), nullptr, "", 0);
  // Deleting succeeds only for an icon the shell knows: the add went through.
  EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &consulta));
  a.app->escritorio = &a.escritorio;
}

std::vector<ItemMenu> items(std::initializer_list<ItemMenu> l) { return l; }
ItemMenu gris(const std::string& t) { return {0, t, true, false, false}; }
ItemMenu cmd(UINT id, const std::string& t) { return {id, t, false, false, false}; }
ItemMenu sep() { return {0, "", false, false, true}; }
ItemMenu inicio(bool marcado) { return {5, "Iniciar al abrir sesión", false, marcado, false}; }

// Opens the menu as a right click does and reads it back before it is tracked.
std::vector<ItemMenu> menu_de(AppDePrueba& a, UINT elegir = 0) {
  std::vector<ItemMenu> leidos;
  a.escritorio.elegir_en_menu = [&](HMENU m) {
    leidos = pruebas::leer_menu(m);
    return elegir;
  };
  a.enviar(WM_BANDEJA, 0, WM_RBUTTONUP);
  return leidos;
}

TEST(MenuBandeja, SinAgente) {
  AppDePrueba a(false);
  EXPECT_EQ(menu_de(a), items({gris("Zelvo Zozerodizera: No se pudo iniciar el agente"), sep(),
                               cmd(1, "Vincular este equipo…"), cmd(2, "Estado y privacidad…"), sep(),
                               inicio(false), sep(), cmd(6, "Salir de Zelvo Zozerodizera")}));
}

TEST(MenuBandeja, VinculadoConIdentidadYPausaMuestraElEstadoActual) {
  AppDePrueba a;
  a.app->refrescar(true);
  Estado e = estado_vinculado();
  e.trabajador = agente::Trabajador{"Ana María", "Quispe", ""};
  e.municipalidad = agente::Municipalidad{"demo", "Municipalidad Demo"};
  e.enLinea = false;
  e.ultimoError = "x";
  e.pendientes = 3;
  a.agente->fijar_estado(e);
  // The menu refreshes first: it shows the snapshot of this moment, not the last tick's.
  EXPECT_EQ(menu_de(a),
            items({gris("Zelvo Zozerodizera: Sin conexión · 3 pendientes"),
                   gris("Ana María Quispe · Municipalidad Demo"), sep(), cmd(2, "Estado y privacidad…"),
                   cmd(3, "Ver mi actividad"), cmd(4, "Pausar registro"), sep(), inicio(false), sep(),
                   cmd(6, "Salir de Zelvo Zozerodizera")}));
}

TEST(MenuBandeja, PausaNoPermitidaYPausado) {
  AppDePrueba a;
  Estado e = estado_vinculado();
  e.politica.permitirPausa = false;
  a.agente->fijar_estado(e);
  EXPECT_EQ(menu_de(a), items({gris("Zelvo Zozerodizera: Activo"), sep(), cmd(2, "Estado y privacidad…"),
                               cmd(3, "Ver mi actividad"), sep(), inicio(false), sep(),
                               cmd(6, "Salir de Zelvo Zozerodizera")}));
  e.politica.permitirPausa = true;
  e.actividad = ActividadAgente::pausado;
  a.agente->fijar_estado(e);
  EXPECT_EQ(menu_de(a)[4], cmd(4, "Reanudar registro"));
}

TEST(MenuBandeja, NoVinculadoYRevocado) {
  AppDePrueba a;
  Estado e;
  e.revocado = true;
  a.agente->fijar_estado(e);
  const auto leidos = menu_de(a);
  ASSERT_EQ(leidos.size(), 8u);
  EXPECT_EQ(leidos[0], gris("Zelvo Zozerodizera: Acceso revocado: vuelve a vincular"));
  EXPECT_EQ(leidos[2], cmd(1, "Vincular este equipo…"));
}

TEST(MenuBandeja, InicioAutomaticoMarcadoSegunElRegistro) {
  AppDePrueba a;
  ASSERT_TRUE(guardar_valor_registro(CLAVE_RUN, VALOR_RUN, "\"" + ruta_ejecutable() + "\""));
  EXPECT_EQ(menu_de(a)[6], inicio(true));
}

TEST(MenuBandeja, ElComandoInicioAutomaticoAlternaSegunElRegistroAlElegir) {
  AppDePrueba a;
  menu_de(a, CMD_INICIO_AUTOMATICO);
  EXPECT_TRUE(inicio_automatico_activo());
  EXPECT_EQ(leer_valor_registro(HKEY_CURRENT_USER, CLAVE_RUN, VALOR_RUN), "\"" + ruta_ejecutable() + "\"");
  menu_de(a, CMD_INICIO_AUTOMATICO);
  EXPECT_FALSE(inicio_automatico_activo());
  EXPECT_EQ(leer_valor_registro(HKEY_CURRENT_USER, CLAVE_RUN, VALOR_RUN), std::nullopt);

  // The menu shows it off; the user turns it on by hand meanwhile: choosing it turns it off.
  a.escritorio.elegir_en_menu = [&](HMENU m) {
    EXPECT_EQ(pruebas::leer_menu(m)[6], inicio(false));
    guardar_valor_registro(CLAVE_RUN, VALOR_RUN, ruta_ejecutable());
    return CMD_INICIO_AUTOMATICO;
  };
  a.enviar(WM_BANDEJA, 0, WM_RBUTTONUP);
  EXPECT_FALSE(inicio_automatico_activo());
}

TEST(MenuBandeja, SalirDestruyeLaVentanaYDetieneElAgente) {
  AppDePrueba a;
  menu_de(a, CMD_SALIR);
  EXPECT_FALSE(a.viva());
  EXPECT_EQ(a.agente->llamadas_detener(), 1);
  EXPECT_TRUE(a.salida_pedida());
}

TEST(MenuBandeja, DescartadoOIdDesconocidoNoHaceNada) {
  AppDePrueba a;
  menu_de(a, 0);
  menu_de(a, 77);
  EXPECT_TRUE(a.viva());
  EXPECT_FALSE(inicio_automatico_activo());
  EXPECT_EQ(a.agente->llamadas_detener(), 0);
}

TEST(MenuBandeja, SinPrestamosMientrasSeSigueYReentrable) {
  AppDePrueba a;
  a.escritorio.elegir_en_menu = [&](HMENU) {
    EXPECT_EQ(prestamos_activos(), 0);
    // Timer ticks keep arriving during the menu's modal loop.
    a.enviar(WM_TIMER, TIMER_REFRESCO);
    a.enviar(WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK);
    return 0u;
  };
  a.enviar(WM_BANDEJA, 0, WM_RBUTTONUP);
  EXPECT_EQ(a.escritorio.menus, 1);
  EXPECT_EQ(a.agente->eventos_sesion().size(), 1u);
}

// While the real menu tracks, a timer of this thread (its loop dispatches them) looks for the
// menu's window and then ends the menu.
bool menu_visto = false;
void CALLBACK cerrar_menu(HWND, UINT, UINT_PTR id, DWORD) {
  const HWND menu = FindWindowW(L"#32768", nullptr);
  if (!menu || !IsWindowVisible(menu)) return;
  menu_visto = true;
  KillTimer(nullptr, id);
  EndMenu();
}

TEST(MenuBandeja, ElMenuRealSeMuestraYSeDescarta) {
  AppDePrueba a;
  a.app->escritorio = &escritorio_real();
  menu_visto = false;
  const UINT_PTR temporizador = SetTimer(nullptr, 0, 10, cerrar_menu);
  ASSERT_NE(temporizador, 0u);
  a.enviar(WM_BANDEJA, 0, WM_RBUTTONUP);
  KillTimer(nullptr, temporizador);
  a.app->escritorio = &a.escritorio;
  EXPECT_TRUE(menu_visto);
  // Dismissed: nothing was run.
  EXPECT_TRUE(a.viva());
  EXPECT_FALSE(inicio_automatico_activo());
  // The menu is gone and the WM_NULL that lets it close is waiting for the window.
  MSG m;
  EXPECT_TRUE(PeekMessageW(&m, a.ventana(), WM_NULL, WM_NULL, PM_REMOVE));
}

}  // namespace
}  // namespace zelvo

namespace zelvo {
namespace {

// Sets a key's access list: none (nobody may do anything but its owner may change the list
// again) or null (everyone may do everything).
void fijar_acceso(const wchar_t* ruta, bool cerrado) {
  HKEY clave = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, ruta, 0, nullptr, 0, WRITE_DAC, nullptr, &clave, nullptr),
            ERROR_SUCCESS);
  SECURITY_DESCRIPTOR sd;
  InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
  ACL acl;
  InitializeAcl(&acl, sizeof(acl), ACL_REVISION);
  SetSecurityDescriptorDacl(&sd, TRUE, cerrado ? &acl : nullptr, FALSE);
  EXPECT_EQ(RegSetKeySecurity(clave, DACL_SECURITY_INFORMATION, &sd), ERROR_SUCCESS);
  RegCloseKey(clave);
}

TEST(InicioAutomatico, SiNoSePuedeEscribirLoDiceEnElMensaje) {
  AppDePrueba a;
  constexpr const wchar_t* RUN = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  fijar_acceso(RUN, true);
  a.app->mensaje_estado.poner(std::string("antes"));
  a.app->cambiar_inicio_automatico(true);
  const auto mensaje = a.app->mensaje_estado.copia();
  const bool activo = inicio_automatico_activo();
  // Open again before the scratch hive is deleted.
  fijar_acceso(RUN, false);
  EXPECT_EQ(mensaje, "No se pudo activar el inicio automático.");
  EXPECT_FALSE(activo);
}

}  // namespace
}  // namespace zelvo
