// The whole link story with a real agent against a fake municipality server on 127.0.0.1:
// typing the identifier, the browser, the user code, approval, the status window, pause,
// "Ver mi actividad" and unlinking.
#include <windows.h>

#include <gtest/gtest.h>

#include <mutex>

#include "comun/utf16_win.h"
#include "entorno_paneles.h"
#include "soporte/carpeta_temporal.h"
#include "soporte/entorno_agente.h"
#include "soporte/servidor_municipal.h"
#include "win/mod/vinculacion.h"
#include "win/sistema/registro_win.h"
#include "win/ui/paneles_win.h"

namespace zelvo::pruebas {
namespace {

using agente::pruebas::CarpetaTemporal;
using agente::pruebas::OpcionesMunicipal;
using agente::pruebas::ServidorMunicipal;

OpcionesMunicipal opciones_servidor() {
  OpcionesMunicipal o;
  o.municipalidades = {{"pruebas", "Municipalidad de Pruebas"}};
  o.intervalo_seg = 1;
  o.politica = {{"permitirPausa", true}};
  return o;
}

class HistoriaVinculacion : public PruebaPaneles {
 protected:
  // The agent shares almacen_ through AlmacenMemoria, so token() reads what the agent stored, and
  // it talks to the fake server through config.urlApi. The base SetUp must run first, because
  // app() and principal_ come from it.
  void SetUp() override {
    PruebaPaneles::SetUp();
    agente::Config config;
    config.urlApi = servidor_.url_api();
    config.dirDatos = carpeta_.ruta().string();
    config.nombreEquipo = "PC-PRUEBA";
    config.versionAgente = "0.1.0";
    config.versionSo = "10.0.19045";
    config.plataforma = "windows";
    config.dominiosSoportados = false;
    config.tickMs = 50;
    // AlmacenMemoria wraps the same shared Datos that almacen_ holds, so the test and the agent
    // see one store. Unlinking must clear its token, and the last check of the first test relies
    // on that.
    auto nuevo = agente::Agente::nuevo(config, std::make_unique<AlmacenMemoria>(almacen_));
    ASSERT_TRUE(nuevo) << nuevo.error().texto();
    nucleo_ = *nuevo;
    app().nucleo = nucleo_;
    nucleo_->iniciar();
    // The program refreshes every second; the test does it more often.
    SetTimer(principal_, TIMER_REFRESCO, 50, nullptr);
    app().refrescar(true);
  }
  // Steps run in reverse of SetUp: the refresh timer stops before the agent, and the agent stops
  // before the base fixture tears down the windows.
  void TearDown() override {
    KillTimer(principal_, TIMER_REFRESCO);
    nucleo_->detener();
    PruebaPaneles::TearDown();
  }
  // Runs the program's own message pump until pred holds, with a limit of 20000. It returns false
  // on timeout, so ASSERT_TRUE ends the test there.
  bool esperar(const std::function<bool()>& pred) { return bombear_como_programa(app(), pred, 20000); }
  std::string texto(HWND h) { return leer_control(h).texto; }
  // Read under the store's mutex, because the agent writes the same Datos from outside the test's
  // code.
  std::optional<std::string> token() {
    std::lock_guard l(almacen_->mutex);
    return almacen_->token;
  }
  agente::FaseAgente fase() { return app().instantanea.copia().value().fase; }

  // servidor_ is declared first, so it is built before SetUp reads url_api() and url_base().
  ServidorMunicipal servidor_{opciones_servidor()};
  CarpetaTemporal carpeta_;
  std::shared_ptr<AlmacenMemoria::Datos> almacen_ = std::make_shared<AlmacenMemoria::Datos>();
  std::shared_ptr<agente::Agente> nucleo_;
};

TEST_F(HistoriaVinculacion, VincularPausarVerActividadYDesvincular) {
  app().abrir_ventana_vincular();
  const VentanaVincular v = app().ventana_vincular.copia();
  SetWindowTextW(v.slug, L"pruebas");
  SendMessageW(v.continuar, BM_CLICK, 0, 0);

  // The browser opens at the verification address; the user code shows.
  ASSERT_TRUE(esperar([&] { return !escritorio_.urls.empty(); }));
  // "Ver mi actividad" must later open this same address, because it is stored as portalBase.
  const std::wstring verificacion = ancho(servidor_.url_base() + "/activar");
  EXPECT_EQ(escritorio_.urls[0], verificacion);
  EXPECT_EQ(ajuste("portalBase"), servidor_.url_base() + "/activar");
  // Exactly one link request reached the server, and its user code is what the link window must
  // show.
  ASSERT_EQ(servidor_.vinculaciones().size(), 1u);
  const std::string codigo = servidor_.vinculaciones()[0].codigo_usuario;
  ASSERT_TRUE(esperar([&] { return texto(v.codigo) == codigo && IsWindowVisible(v.codigo); }));
  EXPECT_EQ(texto(v.continuar), "Conectando…");

  // Approved in the portal: the link window goes, the status window tells who is linked.
  ASSERT_TRUE(servidor_.aprobar(codigo));
  ASSERT_TRUE(esperar([&] { return ventana_estado() && IsWindowVisible(ventana_estado()); }));
  EXPECT_FALSE(IsWindowVisible(v.ventana));
  const VentanaEstado e = app().ventana_estado.copia();
  EXPECT_EQ(texto(e.mensaje), MENSAJE_VINCULADO);
  EXPECT_NE(texto(e.texto).find("Ana Maria Quispe Rojas · Municipalidad de Pruebas\r\n"), std::string::npos);
  EXPECT_EQ(ajuste("ultimoSlug"), "pruebas");
  EXPECT_TRUE(token());

  // Pause and resume, as the policy allows (a successful toggle clears the message line).
  ASSERT_TRUE(esperar([&] { return IsWindowVisible(e.pausa); }));
  // BM_CLICK is handled inside SendMessageW, so the new button text and paused state are read
  // without pumping.
  SendMessageW(e.pausa, BM_CLICK, 0, 0);
  EXPECT_EQ(texto(e.pausa), "Reanudar registro");
  EXPECT_EQ(app().instantanea.copia()->actividad, agente::ActividadAgente::pausado);
  SendMessageW(e.pausa, BM_CLICK, 0, 0);
  EXPECT_EQ(texto(e.pausa), "Pausar registro");

  // "Ver mi actividad" opens the portal's base.
  SendMessageW(e.ver_actividad, BM_CLICK, 0, 0);
  ASSERT_EQ(escritorio_.urls.size(), 2u);
  EXPECT_EQ(escritorio_.urls[1], verificacion);

  // Unlinking, first declined.
  escritorio_.respuesta_caja = IDCANCEL;
  // A known message is set first, so the test can see that a declined confirmation leaves the
  // message line and the phase untouched.
  app().mensaje_estado.poner(std::string("sin cambios"));
  app().actualizar_ventanas();
  SendMessageW(e.desvincular, BM_CLICK, 0, 0);
  EXPECT_EQ(escritorio_.cajas.size(), 1u);
  EXPECT_EQ(texto(e.mensaje), "sin cambios");
  EXPECT_EQ(fase(), agente::FaseAgente::vinculado);

  escritorio_.respuesta_caja = IDOK;
  // On confirmation, "Desvinculando…" shows at once. The line empties only after the unlink has
  // finished, so the test waits for that.
  SendMessageW(e.desvincular, BM_CLICK, 0, 0);
  EXPECT_EQ(texto(e.mensaje), "Desvinculando…");
  ASSERT_TRUE(esperar([&] { return texto(e.mensaje).empty(); }));
  EXPECT_EQ(fase(), agente::FaseAgente::no_vinculado);
  EXPECT_FALSE(IsWindowVisible(e.desvincular));
  EXPECT_FALSE(ajuste("portalBase"));
  EXPECT_FALSE(token());
  using agente::pruebas::EventoRecibido;
  std::vector<std::string> sesion;
  // Session events are kept in arrival order. Pause and resume must sit between start and end,
  // each exactly once.
  for (const EventoRecibido& r : servidor_.eventos()) {
    if (r.tipo == "sesion") sesion.push_back(r.valor.at("evento").get<std::string>());
  }
  EXPECT_EQ(sesion, (std::vector<std::string>{"inicio", "pausa", "reanudacion_pausa", "fin"}));

  // And "Ver mi actividad" no longer knows where to go.
  SendMessageW(e.ver_actividad, BM_CLICK, 0, 0);
  EXPECT_EQ(escritorio_.urls.size(), 2u);
}

TEST_F(HistoriaVinculacion, IdentificadorRechazadoPorElNucleo) {
  app().crear_ventana_vincular();
  app().abrir_ventana_vincular();
  // An identifier of spaces only is refused before any request: no link is under way, and the
  // server saw none.
  app().iniciar_vinculacion("  ");
  const HWND estado = app().ventana_vincular.leer()->estado;
  ASSERT_TRUE(esperar([&] { return !texto(estado).empty(); }));
  EXPECT_EQ(texto(estado), "Identificador de municipalidad no valido");
  EXPECT_FALSE(app().vinculando.copia());
  EXPECT_TRUE(servidor_.vinculaciones().empty());
}

TEST_F(HistoriaVinculacion, MunicipalidadDesconocida) {
  app().abrir_ventana_vincular();
  const VentanaVincular v = app().ventana_vincular.copia();
  // The server does not know this identifier. Its error code reaches the status line, the button
  // returns to "Continuar", and the identifier is still saved, lowercased to "otra".
  SetWindowTextW(v.slug, L"Otra");
  SendMessageW(v.continuar, BM_CLICK, 0, 0);
  ASSERT_TRUE(esperar([&] { return !texto(v.estado).empty(); }));
  EXPECT_NE(texto(v.estado).find("MUNICIPALIDAD_DESCONOCIDA"), std::string::npos) << texto(v.estado);
  EXPECT_EQ(texto(v.continuar), "Continuar");
  EXPECT_TRUE(IsWindowEnabled(v.continuar));
  EXPECT_EQ(ajuste("ultimoSlug"), "otra");
  EXPECT_TRUE(escritorio_.urls.empty());
}

}  // namespace
}  // namespace zelvo::pruebas
