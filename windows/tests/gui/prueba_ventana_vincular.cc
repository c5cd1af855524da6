// The link window as real windows: its fourteen controls, its phases, the "Continuar" button,
// the red status line, the keyboard, and the buttons of a pending link.
#include <windows.h>

#include <gtest/gtest.h>

#include "entorno_paneles.h"
#include "soporte/captura_png_win.h"
#include "win/mod/vinculacion.h"
#include "win/sistema/registro_win.h"
#include "win/ui/diseno.h"
#include "win/ui/paneles_win.h"

namespace zelvo::pruebas {
namespace {

using agente::FaseAgente;

// Fixture for the link window. abrir opens it through the app and pumps messages so every control
// exists. It then returns the children in creation order, the order CONTROLES_VINCULAR is indexed
// in.
class VentanaVincular : public PruebaPaneles {
 protected:
  std::vector<HWND> abrir() {
    app().abrir_ventana_vincular();
    bombear();
    return hijos(ventana_vincular());
  }
  // Control handles are read from the window's record on each call, so they follow the live
  // window.
  HWND slug() { return app().ventana_vincular.leer()->slug; }
  HWND continuar() { return app().ventana_vincular.leer()->continuar; }
  HWND estado() { return app().ventana_vincular.leer()->estado; }
  // Which of the fourteen controls are visible, as a string of 0 and 1.
  std::string visibles() {
    std::string r;
    for (HWND h : hijos(ventana_vincular())) r += IsWindowVisible(h) ? '1' : '0';
    return r;
  }
  // Converts a design-unit length to pixels at the system DPI; positions and sizes are compared in
  // these pixels.
  int s(int v) { return escalar(v, dpi_sistema()); }
};

// A not-linked snapshot moved into the linking phase, with a code, a portal URL and an expiry.
// Several tests use it as the pending-link state.
agente::Estado pendiente() {
  agente::Estado e = instantanea_no_vinculada();
  e.fase = FaseAgente::vinculando;
  e.vinculacion =
      agente::Vinculacion{"WDJB-MJHT", "https://portal.muni.test/p/vincular?c=1", "2030-01-01T00:00:00Z"};
  return e;
}

// Reads back the font's description. If GetObjectW fails, the structure stays zeroed.
LOGFONTW logfont(HFONT f) {
  LOGFONTW lf{};
  GetObjectW(f, sizeof(lf), &lf);
  return lf;
}

TEST_F(VentanaVincular, CatorceControlesEnSuSitioConSuFuente) {
  fijar_estado(instantanea_no_vinculada());
  const std::vector<HWND> h = abrir();
  ASSERT_EQ(h.size(), CONTROLES_VINCULAR.size());
  const Fuentes f = app().fuentes.copia().value();
  // Each child is checked against the CONTROLES_VINCULAR entry at the same index. The check covers
  // class, style, text, the id passed as the menu argument, parent, scaled box and font.
  for (std::size_t i = 0; i < h.size(); ++i) {
    SCOPED_TRACE(i);
    const ControlVincular& esperado = CONTROLES_VINCULAR[i];
    const Creacion* creado = creacion(h[i]);
    ASSERT_NE(creado, nullptr);
    const std::u16string_view clase = clase_control(esperado.tipo);
    EXPECT_EQ(creado->clase, std::string(clase.begin(), clase.end()));
    EXPECT_EQ(creado->estilo, estilo_control(esperado.tipo));
    EXPECT_EQ(creado->texto, esperado.texto);
    EXPECT_EQ(creado->menu, esperado.id);
    EXPECT_EQ(creado->padre, ventana_vincular());
    const ControlLeido c = leer_control(h[i]);
    EXPECT_EQ(c.id, esperado.id);
    EXPECT_EQ(c.caja.left, s(esperado.caja.x));
    EXPECT_EQ(c.caja.top, s(esperado.caja.y));
    EXPECT_EQ(c.caja.right - c.caja.left, s(esperado.caja.ancho));
    EXPECT_EQ(c.caja.bottom - c.caja.top, s(esperado.caja.alto));
    // The expected font is picked from the control's kind: the code font, the title font, or
    // otherwise the message font.
    const HFONT fuente = esperado.fuente == FuentePanel::codigo   ? f.codigo
                         : esperado.fuente == FuentePanel::titulo ? f.titulo
                                                                  : f.mensaje;
    EXPECT_EQ(c.fuente, fuente);
  }
  const Creacion* panel = creacion(ventana_vincular());
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->estilo, 0x00CA0000u);
  EXPECT_EQ(panel->texto, "Vincular – Zelvo Zozerodizera");
  RECT cliente{};
  GetClientRect(ventana_vincular(), &cliente);
  // The client area must be 480 by 400 design units after scaling.
  EXPECT_EQ(cliente.right, s(480));
  EXPECT_EQ(cliente.bottom, s(400));

  const LOGFONTW mensaje = logfont(f.mensaje);
  const LOGFONTW codigo = logfont(f.codigo);
  // The code font is asked for by character height, hence the negative lfHeight. It is bold and
  // Consolas, with the same charset as the message font.
  EXPECT_EQ(codigo.lfHeight, -s(32));
  EXPECT_EQ(codigo.lfWeight, 700);
  EXPECT_STREQ(codigo.lfFaceName, L"Consolas");
  EXPECT_EQ(codigo.lfCharSet, mensaje.lfCharSet);
  const LOGFONTW titulo = logfont(f.titulo);
  // The title font is 1.5 times the message height. For example, a message lfHeight of -12 gives
  // -18.
  EXPECT_EQ(titulo.lfHeight, mensaje.lfHeight * 3 / 2);
  EXPECT_EQ(titulo.lfWeight, 700);
  EXPECT_STREQ(titulo.lfFaceName, mensaje.lfFaceName);
}

TEST_F(VentanaVincular, TresFasesSegunLaInstantanea) {
  fijar_estado(instantanea_no_vinculada());
  abrir();
  //                    1 2 3 4 5 6 7 8 9 10111213 14
  EXPECT_EQ(visibles(), "11111100000001");
  fijar_estado(pendiente());
  // Pending link: controls 1, 2, 7–12 and 14 are shown, and the code control holds the code.
  EXPECT_EQ(visibles(), "11000011111101");
  EXPECT_EQ(leer_control(app().ventana_vincular.leer()->codigo).texto, "WDJB-MJHT");
  // A pending link wins over linked. (Set without a refresh: a refresh that sees the PC linked
  // hides a visible link window.)
  agente::Estado ambos = pendiente();
  ambos.fase = FaseAgente::vinculado;
  // The snapshot is put directly and the windows updated, not refreshed, so the window stays
  // visible while it is in the linked phase.
  app().instantanea.poner(ambos);
  app().actualizar_ventanas();
  EXPECT_EQ(visibles(), "11000011111101");
  app().instantanea.poner(instantanea_vinculada());
  app().actualizar_ventanas();
  // Linked: only controls 1, 2, 13 and 14 are shown.
  EXPECT_EQ(visibles(), "11000000000011");
  // Without a snapshot: the first phase.
  app().instantanea.poner(std::nullopt);
  app().actualizar_ventanas();
  EXPECT_EQ(visibles(), "11111100000001");
}

TEST_F(VentanaVincular, ContinuarSoloConIdentificadorYSinSolicitud) {
  fijar_estado(instantanea_no_vinculada());
  abrir();
  // Continuar starts disabled. A field of only spaces and tabs still counts as empty, while "
  // pruebas " enables it.
  EXPECT_FALSE(IsWindowEnabled(continuar()));
  SetWindowTextW(slug(), L"  \t ");
  EXPECT_FALSE(IsWindowEnabled(continuar()));
  SetWindowTextW(slug(), L" pruebas ");
  EXPECT_TRUE(IsWindowEnabled(continuar()));
  EXPECT_EQ(leer_control(continuar()).texto, "Continuar");
  // While a request is under way the button is disabled and relabelled "Conectando…".
  app().vinculando.poner(true);
  app().actualizar_ventanas();
  EXPECT_FALSE(IsWindowEnabled(continuar()));
  EXPECT_EQ(leer_control(continuar()).texto, "Conectando…");
  // Clicking a disabled button's command anyway starts nothing while busy.
  SendMessageW(ventana_vincular(), WM_COMMAND, MAKEWPARAM(ID_CONTINUAR, BN_CLICKED),
               reinterpret_cast<LPARAM>(continuar()));
  bombear();
  EXPECT_TRUE(agente().slugs_vinculacion().empty());
}

TEST_F(VentanaVincular, UltimoSlugRellenaElCampo) {
  // The last identifier saved in the registry fills the field on opening, which is enough to
  // enable Continuar.
  guardar_valor_registro(CLAVE_APP, VALOR_ULTIMO_SLUG, "pruebas");
  fijar_estado(instantanea_no_vinculada());
  abrir();
  EXPECT_EQ(leer_control(slug()).texto, "pruebas");
  EXPECT_TRUE(IsWindowEnabled(continuar()));
}

TEST_F(VentanaVincular, LineaRojaConElErrorLocalAntesQueElDelNucleo) {
  agente::Estado e = instantanea_no_vinculada();
  e.errorVinculacion = "El codigo vencio. Inicia la vinculacion otra vez.";
  fijar_estado(e);
  abrir();
  EXPECT_EQ(leer_control(estado()).texto, "El codigo vencio. Inicia la vinculacion otra vez.");
  // The local error replaces the snapshot's errorVinculacion on the red line. With neither
  // present, the line is empty.
  app().error_vincular.poner(std::string("la API respondio 404 MUNICIPALIDAD_DESCONOCIDA"));
  app().actualizar_ventanas();
  EXPECT_EQ(leer_control(estado()).texto, "la API respondio 404 MUNICIPALIDAD_DESCONOCIDA");
  fijar_estado(instantanea_no_vinculada());
  app().error_vincular.poner(std::nullopt);
  app().actualizar_ventanas();
  EXPECT_EQ(leer_control(estado()).texto, "");

  HDC dc = GetDC(ventana_vincular());
  // The text colour is preset to a marker, so the change made by WM_CTLCOLORSTATIC can be seen.
  // For the status line the handler returns the button-face brush, sets red text and a transparent
  // background.
  SetTextColor(dc, RGB(1, 2, 3));
  const LRESULT brocha = SendMessageW(ventana_vincular(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                      reinterpret_cast<LPARAM>(estado()));
  EXPECT_EQ(brocha, reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE)));
  EXPECT_EQ(GetTextColor(dc), RGB(200, 0, 0));
  EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
  SetTextColor(dc, RGB(1, 2, 3));
  // Another static control (child 1) does not get the red colour.
  SendMessageW(ventana_vincular(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
               reinterpret_cast<LPARAM>(hijos(ventana_vincular())[1]));
  EXPECT_NE(GetTextColor(dc), RGB(200, 0, 0));
  ReleaseDC(ventana_vincular(), dc);

  // On the screen: red letters inside the status line.
  app().error_vincular.poner(std::string("██ error ██"));
  app().actualizar_ventanas();
  RECT r{}, v{};
  GetWindowRect(estado(), &r);
  GetWindowRect(ventana_vincular(), &v);
  const Imagen img = copiar_ventana(ventana_vincular());
  int rojos = 0;
  // The status line's screen rectangle is shifted by the window's origin to index the captured
  // image.
  for (int y = r.top - v.top; y < r.bottom - v.top; ++y) {
    for (int x = r.left - v.left; x < r.right - v.left; ++x) {
      // Letters may be smoothed: count pixels that are clearly red, not only exact ones.
      const std::uint32_t p = img.pixeles[static_cast<std::size_t>(y) * img.ancho + x];
      // Each pixel is packed as 0x00RRGGBB.
      const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      rojos += r >= 150 && g <= 70 && b <= 70;
    }
  }
  // More than 20 clearly red pixels means red letters were really drawn.
  EXPECT_GT(rojos, 20);
}

TEST_F(VentanaVincular, TabulacionYEnterEnContinuar) {
  // The agent answers a link request with the pending link. Tab from the field must move the focus
  // to Continuar.
  agente().fijar_resultado_vinculacion(pendiente().vinculacion.value());
  fijar_estado(instantanea_no_vinculada());
  abrir();
  SetFocus(slug());
  SetWindowTextW(slug(), L"Pruebas");
  pulsar_tecla(VK_TAB);
  // Messages are pumped through the program's own loop until the condition holds or the time in
  // milliseconds runs out.
  ASSERT_TRUE(bombear_como_programa(
      app(), [&] { return GetFocus() == continuar(); }, 2000));
  // The request is held, so the slug can be checked while the call is still open. Once released,
  // the portal URL is opened.
  agente().retener_solicitudes(true);
  pulsar_tecla(VK_RETURN);
  ASSERT_TRUE(bombear_como_programa(
      app(), [&] { return agente().slugs_vinculacion().size() == 1; }, 5000));
  EXPECT_EQ(agente().slugs_vinculacion()[0], "Pruebas");
  agente().soltar();
  ASSERT_TRUE(bombear_como_programa(app(), [&] { return !escritorio_.urls.empty(); }));
}

TEST_F(VentanaVincular, EnterEnElCampoPulsaContinuar) {
  agente().fijar_resultado_vinculacion(pendiente().vinculacion.value());
  fijar_estado(instantanea_no_vinculada());
  abrir();
  SetFocus(slug());
  SetWindowTextW(slug(), L"pruebas");
  pulsar_tecla(VK_RETURN);
  ASSERT_TRUE(bombear_como_programa(
      app(), [&] { return agente().slugs_vinculacion().size() == 1; }, 5000));
  ASSERT_TRUE(bombear_como_programa(app(), [&] { return !escritorio_.urls.empty(); }));
  // With an empty field, Enter starts nothing.
  int hilos = 0;
  // Thread launches are counted instead of run, so the test can see whether Enter starts a
  // request.
  app().lanzar_hilo = [&](std::function<void()>) { return ++hilos, true; };
  fijar_estado(instantanea_no_vinculada());
  SetWindowTextW(slug(), L"");
  SetFocus(slug());
  pulsar_tecla(VK_RETURN);
  // The queued key is dispatched as the program would dispatch it.
  despachar_como_programa(app());
  EXPECT_EQ(hilos, 0);
  // The same key with an identifier does.
  SetWindowTextW(slug(), L"x");
  pulsar_tecla(VK_RETURN);
  despachar_como_programa(app());
  EXPECT_EQ(hilos, 1);
}

TEST_F(VentanaVincular, AbrirPortalYCancelar) {
  fijar_estado(pendiente());
  abrir();
  // The portal button opens the URL of the pending link.
  SendMessageW(GetDlgItem(ventana_vincular(), ID_ABRIR_PORTAL), BM_CLICK, 0, 0);
  ASSERT_EQ(escritorio_.urls.size(), 1u);
  EXPECT_EQ(escritorio_.urls[0], L"https://portal.muni.test/p/vincular?c=1");
  const int estados = agente().llamadas_estado();
  agente().fijar_estado(instantanea_no_vinculada());
  // Cancel calls the agent once, then asks for the state once. That new not-linked state brings
  // back the first phase.
  SendMessageW(GetDlgItem(ventana_vincular(), ID_CANCELAR), BM_CLICK, 0, 0);
  EXPECT_EQ(agente().llamadas_cancelar_vinculacion(), 1);
  EXPECT_EQ(agente().llamadas_estado(), estados + 1);
  EXPECT_EQ(visibles(), "11111100000001");
  // Without a pending link the portal button opens nothing.
  SendMessageW(ventana_vincular(), WM_COMMAND, MAKEWPARAM(ID_ABRIR_PORTAL, BN_CLICKED), 0);
  EXPECT_EQ(escritorio_.urls.size(), 1u);
}

TEST_F(VentanaVincular, OcultaSePoneAlDiaAlMostrarse) {
  fijar_estado(instantanea_no_vinculada());
  abrir();
  SendMessageW(ventana_vincular(), WM_CLOSE, 0, 0);
  const HWND codigo = app().ventana_vincular.leer()->codigo;
  // Counters on the status line, Continuar and the code control show whether the hidden window
  // touches them.
  ContadorCambios en_estado(estado()), en_continuar(continuar()), en_codigo(codigo);
  // Hidden, it is left alone, whatever changes.
  app().error_vincular.poner(std::string("sin conexion"));
  fijar_estado(pendiente());
  // A refresh while the window is hidden changes none of the three controls and leaves the status
  // line empty.
  app().refrescar(false);
  EXPECT_EQ(en_estado.cuenta(), 0);
  EXPECT_EQ(en_continuar.cuenta(), 0);
  EXPECT_EQ(en_codigo.cuenta(), 0);
  EXPECT_EQ(leer_control(estado()).texto, "");

  // Shown again, it shows the state of now from the start.
  app().abrir_ventana_vincular();
  EXPECT_EQ(visibles(), "11000011111101");
  EXPECT_EQ(leer_control(codigo).texto, "WDJB-MJHT");
  EXPECT_EQ(leer_control(estado()).texto, "sin conexion");
  EXPECT_EQ(en_estado.cuenta(), 1);
  EXPECT_EQ(en_codigo.cuenta(), 1);
  EXPECT_EQ(leer_control(continuar()).texto, "Conectando…");
  EXPECT_EQ(en_continuar.cuenta(), 1);

  // Visible and unchanged: its controls are not touched again.
  app().refrescar(false);
  app().refrescar(false);
  EXPECT_EQ(en_estado.cuenta(), 1);
  EXPECT_EQ(en_codigo.cuenta(), 1);
  EXPECT_EQ(en_continuar.cuenta(), 1);
}

TEST_F(VentanaVincular, CerrarOcultaYReabrirReusa) {
  fijar_estado(instantanea_no_vinculada());
  abrir();
  const HWND ventana = ventana_vincular();
  // WM_CLOSE only hides the window. Reopening reuses the same handle and still has 14 children,
  // none created twice.
  SendMessageW(ventana, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindowVisible(ventana));
  EXPECT_TRUE(IsWindow(ventana));
  abrir();
  EXPECT_EQ(ventana_vincular(), ventana);
  EXPECT_TRUE(IsWindowVisible(ventana));
  EXPECT_EQ(hijos(ventana).size(), 14u);
}

}  // namespace
}  // namespace zelvo::pruebas
