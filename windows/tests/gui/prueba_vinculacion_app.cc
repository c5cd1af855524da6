// Linking, unlinking, the pause toggle and "Ver mi actividad" as the App runs them, with the
// stand-in agent: worker threads, their messages, the registry values and the windows.
#include <windows.h>

#include <gtest/gtest.h>

#include "entorno_paneles.h"
#include "win/mod/bandeja.h"
#include "win/mod/mensajes_ui.h"
#include "win/mod/vinculacion.h"
#include "win/sistema/registro_win.h"
#include "win/sistema/reglas.h"
#include "win/ui/paneles_win.h"

namespace zelvo::pruebas {
namespace {

using agente::ErrorApi;
using agente::FaseAgente;

class Vinculacion : public PruebaPaneles {
 protected:
  HWND slug() { return app().ventana_vincular.leer()->slug; }
  HWND continuar() { return app().ventana_vincular.leer()->continuar; }
  std::string linea_roja() { return leer_control(app().ventana_vincular.leer()->estado).texto; }
  std::string linea_mensaje() { return leer_control(app().ventana_estado.leer()->mensaje).texto; }
  void escribir_y_continuar(const wchar_t* texto) {
    SetWindowTextW(slug(), texto);
    SendMessageW(continuar(), BM_CLICK, 0, 0);
  }
};

agente::Vinculacion codigo(const char* url = "https://portal.muni.test/app/vincular?codigo=WDJB") {
  return {"WDJB-MJHT", url, "2030-01-01T00:00:00Z"};
}

agente::Estado pendiente() {
  agente::Estado e = instantanea_no_vinculada();
  e.fase = FaseAgente::vinculando;
  e.vinculacion = codigo();
  return e;
}

agente::Resultado<agente::Vinculacion> fallo(std::uint16_t status, const char* code) {
  return agente::inesperado(ErrorApi(ErrorApi::Http{status, code, ""}));
}

TEST_F(Vinculacion, DeEscribirElIdentificadorAVerElEstado) {
  fijar_estado(instantanea_no_vinculada());
  app().abrir_ventana_vincular();
  agente().fijar_resultado_vinculacion(codigo());
  agente().retener_solicitudes(true);
  escribir_y_continuar(L"  Pruebas  ");

  // The request is in flight: busy, and the typed identifier remembered in lower case.
  EXPECT_TRUE(app().vinculando.copia());
  EXPECT_TRUE(app().solicitud_en_curso.copia());
  EXPECT_EQ(leer_control(continuar()).texto, "Conectando…");
  EXPECT_FALSE(IsWindowEnabled(continuar()));
  EXPECT_EQ(ajuste("ultimoSlug"), "pruebas");
  ASSERT_TRUE(agente().esperar([](const AgenteFalso& a) { return !a.slugs_vinculacion().empty(); }));
  EXPECT_EQ(agente().slugs_vinculacion(), std::vector<std::string>{"Pruebas"});
  // A refresh while the request runs keeps the window busy.
  app().refrescar(false);
  EXPECT_TRUE(app().vinculando.copia());

  agente().soltar();
  ASSERT_TRUE(bombear_hasta([&] { return !escritorio_.urls.empty(); }));
  EXPECT_EQ(escritorio_.urls[0], L"https://portal.muni.test/app/vincular?codigo=WDJB");
  EXPECT_EQ(ajuste("portalBase"), "https://portal.muni.test/app");
  EXPECT_FALSE(app().solicitud_en_curso.copia());

  // From the next snapshot on the code shows and the window stays busy.
  fijar_estado(pendiente());
  EXPECT_EQ(leer_control(app().ventana_vincular.leer()->codigo).texto, "WDJB-MJHT");
  EXPECT_TRUE(IsWindowVisible(app().ventana_vincular.leer()->codigo));
  EXPECT_TRUE(app().vinculando.copia());

  // The server approves: the municipality's slug as it came, the status window with the news.
  agente::Estado vinculado = instantanea_vinculada();
  vinculado.municipalidad->slug = "Pruebas-Centro";
  fijar_estado(vinculado);
  EXPECT_FALSE(IsWindowVisible(ventana_vincular()));
  // It went with its controls on the "done" phase: none of the pending link's is left shown
  // inside it.
  const auto mostrado = [](HWND h) { return (GetWindowLongW(h, GWL_STYLE) & WS_VISIBLE) != 0; };
  for (const HWND h : app().ventana_vincular.leer()->controles_fase2) EXPECT_FALSE(mostrado(h));
  EXPECT_TRUE(mostrado(app().ventana_vincular.leer()->listo));
  ASSERT_NE(ventana_estado(), nullptr);
  EXPECT_TRUE(IsWindowVisible(ventana_estado()));
  EXPECT_EQ(linea_mensaje(), MENSAJE_VINCULADO);
  EXPECT_EQ(ajuste("ultimoSlug"), "Pruebas-Centro");
  EXPECT_FALSE(app().vinculando.copia());
  // Later refreshes find the link window hidden and leave things as they are.
  app().mensaje_estado.poner(std::nullopt);
  app().refrescar(false);
  EXPECT_EQ(linea_mensaje(), "");
}

TEST_F(Vinculacion, CompletadaConLaVentanaCerradaNoAbreNada) {
  fijar_estado(instantanea_no_vinculada());
  app().abrir_ventana_vincular();
  agente().fijar_resultado_vinculacion(codigo());
  escribir_y_continuar(L"Pruebas");
  ASSERT_TRUE(bombear_hasta([&] { return !escritorio_.urls.empty(); }));
  fijar_estado(pendiente());
  SendMessageW(ventana_vincular(), WM_CLOSE, 0, 0);
  agente::Estado vinculado = instantanea_vinculada();
  vinculado.municipalidad->slug = "Pruebas-Centro";
  fijar_estado(vinculado);
  EXPECT_EQ(ventana_estado(), nullptr);
  EXPECT_EQ(ajuste("ultimoSlug"), "pruebas");
  EXPECT_FALSE(app().mensaje_estado.copia());
}

TEST_F(Vinculacion, FalloDelInicioEnLaLineaRojaYReintento) {
  fijar_estado(instantanea_no_vinculada());
  app().abrir_ventana_vincular();
  agente().fijar_resultado_vinculacion(fallo(404, "MUNICIPALIDAD_DESCONOCIDA"));
  escribir_y_continuar(L"otra");
  ASSERT_TRUE(bombear_hasta([&] { return !linea_roja().empty(); }));
  const std::string primero = ErrorApi(ErrorApi::Http{404, "MUNICIPALIDAD_DESCONOCIDA", ""}).texto();
  EXPECT_EQ(linea_roja(), primero);
  EXPECT_FALSE(app().vinculando.copia());
  EXPECT_FALSE(app().solicitud_en_curso.copia());
  EXPECT_TRUE(IsWindowEnabled(continuar()));
  EXPECT_EQ(leer_control(continuar()).texto, "Continuar");
  EXPECT_EQ(ajuste("ultimoSlug"), "otra");
  EXPECT_TRUE(escritorio_.urls.empty());

  // A second failure replaces the first.
  agente().fijar_resultado_vinculacion(fallo(503, "MANTENIMIENTO"));
  SendMessageW(continuar(), BM_CLICK, 0, 0);
  const std::string segundo = ErrorApi(ErrorApi::Http{503, "MANTENIMIENTO", ""}).texto();
  ASSERT_TRUE(bombear_hasta([&] { return linea_roja() == segundo; }));

  // Starting again clears the error before the request is answered.
  agente().fijar_resultado_vinculacion(codigo());
  agente().retener_solicitudes(true);
  SendMessageW(continuar(), BM_CLICK, 0, 0);
  EXPECT_EQ(linea_roja(), "");
  EXPECT_FALSE(app().error_vincular.copia());
  agente().soltar();
  ASSERT_TRUE(bombear_hasta([&] { return !escritorio_.urls.empty(); }));
  EXPECT_EQ(linea_roja(), "");
}

TEST_F(Vinculacion, SinHiloNoQuedaOcupada) {
  fijar_estado(instantanea_no_vinculada());
  app().abrir_ventana_vincular();
  app().lanzar_hilo = [](std::function<void()>) { return false; };
  escribir_y_continuar(L"pruebas");
  EXPECT_FALSE(app().vinculando.copia());
  EXPECT_FALSE(app().solicitud_en_curso.copia());
  EXPECT_EQ(linea_roja(), ERROR_HILO_VINCULACION);
  EXPECT_TRUE(IsWindowEnabled(continuar()));
  EXPECT_EQ(leer_control(continuar()).texto, "Continuar");
  bombear();
  EXPECT_TRUE(agente().slugs_vinculacion().empty());
}

TEST_F(Vinculacion, SinAgenteNoSeIniciaNada) {
  app().nucleo.reset();
  app().iniciar_vinculacion("pruebas");
  EXPECT_FALSE(app().vinculando.copia());
  EXPECT_FALSE(ajuste("ultimoSlug"));
}

// The tray offers the link window without an agent too: Continuar then says why it cannot link,
// with the start-up box's text, instead of doing nothing.
TEST_F(Vinculacion, SinAgenteContinuarDiceElErrorDeArranque) {
  app().nucleo.reset();
  app().error_inicio = "direccion no permitida: http://api.example (se exige HTTPS)";
  app().refrescar(false);
  app().abrir_ventana_vincular();
  escribir_y_continuar(L"pruebas");
  EXPECT_EQ(linea_roja(),
            "No se pudo iniciar el núcleo: direccion no permitida: http://api.example (se exige HTTPS)");
  EXPECT_FALSE(app().vinculando.copia());
  EXPECT_EQ(leer_control(continuar()).texto, "Continuar");
  EXPECT_FALSE(ajuste("ultimoSlug"));
  bombear();
  EXPECT_TRUE(agente().slugs_vinculacion().empty());
}

// The shell is handed the written form that was checked, not the server's text: white space
// around it gone, a quote and a blank inside percent-encoded. The portal's address comes from it.
TEST_F(Vinculacion, SeAbreLaDireccionRevisadaNoLaRecibida) {
  fijar_estado(instantanea_no_vinculada());
  MENSAJES_UI.agregar(MensajeUi{
      MensajeUi::Vinculacion{codigo("\u00A0https://Portal.Muni.Test/app/vincular?codigo=\"WDJB --x\u3000")}});
  app().procesar_mensajes_ui();
  EXPECT_EQ(escritorio_.urls,
            std::vector<std::wstring>{L"https://portal.muni.test/app/vincular?codigo=%22WDJB%20--x"});
  EXPECT_EQ(ajuste("portalBase"), "https://portal.muni.test/app");
  EXPECT_FALSE(app().error_vincular.copia());
}

struct UrlRechazada {
  std::string url;
  std::string_view razon;
};

// A verification address the browser rule refuses opens nothing, leaves no portal address (an
// older one goes too) and, since the user pressed Continuar, the red line says why; so does the
// portal button. "Ver mi actividad" then says the portal is not known.
TEST_F(Vinculacion, DireccionDeVerificacionRechazadaNoAbreNiQuedaComoPortal) {
  const UrlRechazada casos[] = {
      {"http://portal.muni.test/app/vincular", URL_SIN_HTTPS},
      {"https://portal.muni.test/app/vincular?c=" + std::string(2049 - 40, 'x'), URL_DEMASIADO_LARGA},
      {"https://portal.muni.test/app/vincular?c=" + std::string(4026 - 40, 'x'), URL_DEMASIADO_LARGA},
      {"https://ana@portal.muni.test/app/vincular", URL_CON_CREDENCIALES},
      {"https://portal.muni.test/app/vincular\n\"--x", URL_CARACTERES_NO_PERMITIDOS},
      {"file:///C:/Windows/notepad.exe", URL_SIN_HTTPS},
  };
  app().abrir_ventana_vincular();
  for (const UrlRechazada& c : casos) {
    SCOPED_TRACE(c.url.substr(0, 60));
    guardar_valor_registro(CLAVE_APP, VALOR_PORTAL_BASE, "https://viejo.test/app");
    app().error_vincular.poner(std::nullopt);
    agente::Estado p = pendiente();
    p.vinculacion->urlVerificacion = c.url;
    agente().fijar_estado(p);
    MENSAJES_UI.agregar(MensajeUi{MensajeUi::Vinculacion{*p.vinculacion}});
    app().procesar_mensajes_ui();
    EXPECT_TRUE(escritorio_.urls.empty());
    EXPECT_FALSE(leer_valor_registro(HKEY_CURRENT_USER, CLAVE_APP, VALOR_PORTAL_BASE));
    EXPECT_EQ(linea_roja(), c.razon);
    // The code still shows: the user can type the portal's address by hand.
    EXPECT_EQ(leer_control(app().ventana_vincular.leer()->codigo).texto, "WDJB-MJHT");

    app().error_vincular.poner(std::nullopt);
    app().actualizar_ventanas();
    ASSERT_EQ(linea_roja(), "");
    SendMessageW(GetDlgItem(ventana_vincular(), ID_ABRIR_PORTAL), BM_CLICK, 0, 0);
    EXPECT_TRUE(escritorio_.urls.empty());
    EXPECT_EQ(linea_roja(), c.razon);
  }

  fijar_estado(instantanea_vinculada());
  app().ejecutar_comando_bandeja(CMD_VER_ACTIVIDAD);
  EXPECT_TRUE(escritorio_.urls.empty());
  EXPECT_EQ(app().mensaje_estado.copia(), MENSAJE_SIN_PORTAL);
}

// A portal address read back from the registry is checked again: anyone could have written it.
// From the status window's button and from the tray menu alike, the message line says why.
TEST_F(Vinculacion, PortalPlantadoEnElRegistroSeRevisa) {
  fijar_estado(instantanea_vinculada());
  app().mostrar_ventana_estado();
  guardar_valor_registro(CLAVE_APP, VALOR_PORTAL_BASE, "https://ana:clave@portal.muni.test/app");
  SendMessageW(GetDlgItem(ventana_estado(), ID_VER_ACTIVIDAD), BM_CLICK, 0, 0);
  EXPECT_TRUE(escritorio_.urls.empty());
  EXPECT_EQ(linea_mensaje(), URL_CON_CREDENCIALES);

  app().mensaje_estado.poner(std::nullopt);
  guardar_valor_registro(CLAVE_APP, VALOR_PORTAL_BASE, "shell:startup");
  app().ejecutar_comando_bandeja(CMD_VER_ACTIVIDAD);
  EXPECT_TRUE(escritorio_.urls.empty());
  EXPECT_EQ(linea_mensaje(), URL_SIN_HTTPS);

  guardar_valor_registro(CLAVE_APP, VALOR_PORTAL_BASE, " https://portal.muni.test/app ");
  app().ejecutar_comando_bandeja(CMD_VER_ACTIVIDAD);
  EXPECT_EQ(escritorio_.urls, std::vector<std::wstring>{L"https://portal.muni.test/app"});
}

TEST_F(Vinculacion, DosMensajesEnUnSoloDrenaje) {
  fijar_estado(instantanea_no_vinculada());
  agente().fijar_resultado_vinculacion(codigo("https://a.test/vincular"));
  hilo_vinculacion("a", agente_, principal_);
  agente().fijar_resultado_vinculacion(fallo(500, "X"));
  hilo_vinculacion("b", agente_, principal_);
  const int estados = agente().llamadas_estado();
  app().solicitud_en_curso.poner(true);
  app().vinculando.poner(true);

  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, principal_, WM_MENSAJES_UI, WM_MENSAJES_UI, PM_REMOVE));
  DispatchMessageW(&m);
  // Both handled, in order, with one refresh.
  EXPECT_EQ(escritorio_.urls, std::vector<std::wstring>{L"https://a.test/vincular"});
  EXPECT_EQ(ajuste("portalBase"), "https://a.test");
  EXPECT_EQ(app().error_vincular.copia(), ErrorApi(ErrorApi::Http{500, "X", ""}).texto());
  EXPECT_FALSE(app().solicitud_en_curso.copia());
  EXPECT_FALSE(app().vinculando.copia());
  EXPECT_EQ(agente().llamadas_estado(), estados + 1);
  // The second post finds the list empty and only refreshes.
  ASSERT_TRUE(PeekMessageW(&m, principal_, WM_MENSAJES_UI, WM_MENSAJES_UI, PM_REMOVE));
  DispatchMessageW(&m);
  EXPECT_EQ(escritorio_.urls.size(), 1u);
  EXPECT_EQ(agente().llamadas_estado(), estados + 2);
  EXPECT_FALSE(PeekMessageW(&m, principal_, WM_MENSAJES_UI, WM_MENSAJES_UI, PM_REMOVE));
}

TEST_F(Vinculacion, UnaDireccionQueNoEsWebNoDejaPortal) {
  guardar_valor_registro(CLAVE_APP, VALOR_PORTAL_BASE, "https://viejo.test");
  MENSAJES_UI.agregar(MensajeUi{MensajeUi::Vinculacion{codigo("/vincular")}});
  app().procesar_mensajes_ui();
  // Removed, not left as it was.
  EXPECT_FALSE(leer_valor_registro(HKEY_CURRENT_USER, CLAVE_APP, VALOR_PORTAL_BASE));
  EXPECT_TRUE(escritorio_.urls.empty());  // not a web address
  EXPECT_EQ(app().error_vincular.copia(), URL_NO_VALIDA);
}

TEST_F(Vinculacion, VerMiActividad) {
  fijar_estado(instantanea_vinculada());
  app().mostrar_ventana_estado();
  SendMessageW(GetDlgItem(ventana_estado(), ID_VER_ACTIVIDAD), BM_CLICK, 0, 0);
  EXPECT_TRUE(escritorio_.urls.empty());
  EXPECT_EQ(linea_mensaje(), MENSAJE_SIN_PORTAL);

  app().mensaje_estado.poner(std::nullopt);
  guardar_valor_registro(CLAVE_APP, VALOR_PORTAL_BASE, "https://portal.muni.test/app");
  SendMessageW(GetDlgItem(ventana_estado(), ID_VER_ACTIVIDAD), BM_CLICK, 0, 0);
  EXPECT_EQ(escritorio_.urls, std::vector<std::wstring>{L"https://portal.muni.test/app"});
  EXPECT_FALSE(app().mensaje_estado.copia());
}

TEST_F(Vinculacion, PausarYReanudar) {
  agente::Estado e = instantanea_vinculada();
  fijar_estado(e);
  app().mostrar_ventana_estado();
  const HWND pausa = GetDlgItem(ventana_estado(), ID_PAUSA);
  app().mensaje_estado.poner(std::string("algo anterior"));
  SendMessageW(pausa, BM_CLICK, 0, 0);
  EXPECT_FALSE(app().mensaje_estado.copia());

  e.actividad = agente::ActividadAgente::pausado;
  fijar_estado(e);
  EXPECT_EQ(leer_control(pausa).texto, "Reanudar registro");
  SendMessageW(pausa, BM_CLICK, 0, 0);
  using T = agente::TipoEventoSesion;
  EXPECT_EQ(agente().eventos_sesion(), (std::vector<T>{T::pausa, T::reanudacion_pausa}));

  // Refused by the core: its text on the message line, nothing else changes.
  e.actividad = agente::ActividadAgente::activo;
  fijar_estado(e);
  agente().fijar_resultado_evento_sesion(
      agente::inesperado(ErrorApi(ErrorApi::Otro{std::string(agente::ERROR_PAUSA_NO_PERMITIDA)})));
  SendMessageW(pausa, BM_CLICK, 0, 0);
  EXPECT_EQ(linea_mensaje(), agente::ERROR_PAUSA_NO_PERMITIDA);
  EXPECT_EQ(leer_control(pausa).texto, "Pausar registro");
}

TEST_F(Vinculacion, PausaSinAgenteSoloRefresca) {
  app().nucleo.reset();
  app().mensaje_estado.poner(std::string("igual"));
  app().alternar_pausa();
  EXPECT_EQ(app().mensaje_estado.copia(), "igual");
  EXPECT_TRUE(agente().eventos_sesion().empty());
  EXPECT_FALSE(app().instantanea.copia());
}

TEST_F(Vinculacion, IdentificadorDeBlancosLlegaVacioAlNucleo) {
  fijar_estado(instantanea_no_vinculada());
  app().crear_ventana_vincular();
  app().iniciar_vinculacion("   ");
  ASSERT_TRUE(agente().esperar([](const AgenteFalso& a) { return !a.slugs_vinculacion().empty(); }));
  EXPECT_EQ(agente().slugs_vinculacion(), std::vector<std::string>{""});
}

}  // namespace
}  // namespace zelvo::pruebas
