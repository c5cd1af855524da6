// The foreground sample against real windows: helper processes started under chosen file
// names and version resources, sampled through App::muestrear with a stand-in agent.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "comun/utf16_win.h"
#include "soporte/agente_falso.h"
#include "soporte/ayudantes_win.h"
#include "soporte/carpeta_temporal.h"
#include "soporte/cola_leida.h"
#include "soporte/entorno_agente.h"
#include "soporte/escritorio_grabador_win.h"
#include "soporte/reloj_a_mano.h"
#include "soporte/servidor_municipal.h"
#include "texto/texto.h"
#include "win/mod/app_win.h"
#include "win/sistema/primer_plano_win.h"
#include "win/sistema/reglas_muestreo.h"

namespace zelvo::pruebas {
namespace {

using agente::AppInfo;
using agente::Muestra;
using Texto = std::optional<std::string>;

agente::Estado vinculado(bool registrar_titulos) {
  agente::Estado e;
  e.fase = agente::FaseAgente::vinculado;
  e.politica.registrarTitulos = registrar_titulos;
  return e;
}

class Muestreo : public ::testing::Test {
 protected:
  void SetUp() override {
    app->nucleo = nucleo;
    app->instantanea.poner(vinculado(true));
  }

  // One tick of the sampler; the sample it passed, or none.
  std::optional<Muestra> muestrear() {
    const std::size_t antes = nucleo->muestras().size();
    app->muestrear();
    const std::vector<Muestra> m = nucleo->muestras();
    if (m.size() == antes) return std::nullopt;
    EXPECT_EQ(m.size(), antes + 1);
    return m.back();
  }

  std::shared_ptr<AgenteFalso> nucleo = std::make_shared<AgenteFalso>();
  std::unique_ptr<App> app = std::make_unique<App>();
  agente::pruebas::CarpetaTemporal carpeta{"zelvo-muestreo"};
};

// --- Names of real executables ------------------------------------------------------------

struct CasoNombre {
  const wchar_t* variante;  // which helper build (version resource)
  const wchar_t* archivo;   // the file name it runs under
  std::string bundle_id;
  std::string nombre;
};

std::string alternando(int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += i % 2 ? "ñ" : "a";
  return r;
}

class NombreDeAplicacion : public Muestreo, public ::testing::WithParamInterface<CasoNombre> {};

TEST_P(NombreDeAplicacion, ProcesoEnPrimerPlano) {
  const CasoNombre& c = GetParam();
  const std::wstring titulo = std::wstring(L"Documento de ") + c.archivo;
  ProcesoAyudante p(carpeta.ruta(), c.variante, c.archivo, L"--titulo \"" + titulo + L"\"");
  ASSERT_TRUE(p.iniciado());
  ASSERT_NE(p.ventana_en_primer_plano(titulo), nullptr);
  const std::optional<Muestra> m = muestrear();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->app, (AppInfo{c.bundle_id, c.nombre}));
  EXPECT_EQ(m->titulo, Texto(utf8(titulo)));
  EXPECT_EQ(m->dominio, std::nullopt);
  EXPECT_GE(m->inactivoSeg, 0.0);
  // The path as Windows reports it, case kept, is the cache's key.
  EXPECT_EQ(app->nombres_apps.copia().count(utf8(p.ruta())), 1u);
  EXPECT_EQ(nombre_visible(utf8(p.ruta())), c.nombre);
}

INSTANTIATE_TEST_SUITE_P(
    Ayudantes, NombreDeAplicacion,
    ::testing::Values(CasoNombre{L"sin_version", L"Editor.EXE", "editor.exe", "Editor"},
                      CasoNombre{L"sin_version", L"Tool.Exe", "tool.exe", "Tool.Exe"},
                      CasoNombre{L"sin_version", L".exe", ".exe", "Aplicación"},
                      CasoNombre{L"traducciones", L"Hoja.exe", "hoja.exe", "Editor de pruebas"},
                      CasoNombre{L"largo", L"Largo.exe", "largo.exe", alternando(120)},
                      CasoNombre{L"sin_traduccion", L"Visor.exe", "visor.exe", "Visor antiguo"}));

TEST(NombreVisible, ArchivoIlegibleUsaSuNombre) {
  EXPECT_EQ(nombre_visible("C:\\no\\existe\\Informe.EXE"), "Informe");
}

// --- Processes never recorded, and the UWP frame ------------------------------------------

TEST_F(Muestreo, PantallaDeBloqueoSoloInactividad) {
  ProcesoAyudante p(carpeta.ruta(), L"traducciones", L"LockApp.exe", L"--titulo Bloqueo");
  ASSERT_NE(p.ventana_en_primer_plano(L"Bloqueo"), nullptr);
  const std::optional<Muestra> m = muestrear();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->app, std::nullopt);
  EXPECT_EQ(m->titulo, std::nullopt);
  EXPECT_GE(m->inactivoSeg, 0.0);
  EXPECT_TRUE(app->nombres_apps.copia().empty());
}

TEST_F(Muestreo, MarcoConAppDeOtroProceso) {
  ProcesoAyudante marco(carpeta.ruta(), L"sin_version", L"applicationframehost.exe",
                        L"--titulo \"Calculadora\"");
  const HWND ventana = marco.ventana_en_primer_plano(L"Calculadora");
  ASSERT_NE(ventana, nullptr);
  ProcesoAyudante app_uwp(carpeta.ruta(), L"traducciones", L"Calculator.exe",
                          L"--corewindow-en " + std::to_wstring(reinterpret_cast<INT_PTR>(ventana)));
  const HWND hijo = app_uwp.hijo_de_clase(ventana, CLASE_COREWINDOW);
  ASSERT_NE(hijo, nullptr);
  DWORD pid_hijo = 0;
  GetWindowThreadProcessId(hijo, &pid_hijo);
  ASSERT_EQ(pid_hijo, app_uwp.pid());
  ASSERT_EQ(GetForegroundWindow(), ventana);

  const std::optional<Muestra> m = muestrear();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->app, (AppInfo{"calculator.exe", "Editor de pruebas"}));
  EXPECT_EQ(m->titulo, Texto("Calculadora"));  // the frame's
  app_uwp.cerrar();
}

TEST_F(Muestreo, MarcoConCoreWindowPropiaOSinElla) {
  for (const bool propia : {true, false}) {
    SCOPED_TRACE(propia ? "propia" : "sin hijo");
    const std::wstring titulo = propia ? L"Fotos" : L"Correo";
    ProcesoAyudante marco(carpeta.ruta(), L"sin_version", L"ApplicationFrameHost.exe",
                          L"--titulo " + titulo + (propia ? L" --corewindow-propia" : L""));
    const HWND ventana = marco.ventana_en_primer_plano(titulo);
    ASSERT_NE(ventana, nullptr);
    if (propia) {
      ASSERT_NE(marco.hijo_de_clase(ventana, CLASE_COREWINDOW), nullptr);
    }
    const std::optional<Muestra> m = muestrear();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->app, (AppInfo{"applicationframehost.exe", "ApplicationFrameHost"}));
    EXPECT_EQ(m->titulo, Texto(utf8(titulo)));
    marco.cerrar();
  }
}

// --- Titles --------------------------------------------------------------------------------

struct CasoTitulo {
  const char* nombre;
  std::wstring ventana;
  Texto esperado;
};

class TituloEnPrimerPlano : public Muestreo, public ::testing::WithParamInterface<CasoTitulo> {};

TEST_P(TituloEnPrimerPlano, SeFiltra) {
  ProcesoAyudante p(carpeta.ruta(), L"sin_version", L"Navegador.exe",
                    L"--titulo \"" + GetParam().ventana + L"\"");
  ASSERT_NE(p.ventana_en_primer_plano(GetParam().ventana), nullptr);
  const std::optional<Muestra> m = muestrear();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->app, (AppInfo{"navegador.exe", "Navegador"}));
  EXPECT_EQ(m->titulo, GetParam().esperado);
}

std::wstring cuatrocientos() {
  std::wstring r = L"   ";
  for (int i = 0; i < 400; ++i) r += i % 2 ? L'b' : L'Á';
  return r;
}
// The same, trimmed and whole: the sample carries all of it, so that the policy's patterns see
// all of it; the agent keeps its first 300 characters.
std::string cuatrocientos_recortado() {
  std::string r;
  for (int i = 0; i < 400; ++i) r += i % 2 ? "b" : "Á";
  return r;
}

INSTANTIATE_TEST_SUITE_P(
    Ayudantes, TituloEnPrimerPlano,
    ::testing::Values(CasoTitulo{"inprivate", L"Banco - Nueva pestaña [InPrivate]", std::nullopt},
                      CasoTitulo{"incognito", L"MODO INCÓGNITO - Correo", std::nullopt},
                      CasoTitulo{"blancos", L"    ", std::nullopt},
                      CasoTitulo{"largo", cuatrocientos(), cuatrocientos_recortado()},
                      CasoTitulo{"normal", L"  Resumen de gastos  ", "Resumen de gastos"}),
    [](const auto& info) { return std::string(info.param.nombre); });

// --- The whole title reaches the policy's patterns ------------------------------------------

// A real agent, linked to the fake municipality server in this process, whose policy keeps
// titles but excludes those that name the bank; its clocks move by hand.
class MuestreoConAgente : public ::testing::Test {
 protected:
  static constexpr std::uint64_t kUmbral = 10'000'000;
  static agente::pruebas::OpcionesMunicipal opciones() {
    agente::pruebas::OpcionesMunicipal o;
    // The session under Xvfb may have had no input for a long while: never idle here.
    o.politica = {{"registrarTitulos", true},
                  {"patronesTituloExcluidos", {"Banco Andino"}},
                  {"inactividadUmbralSeg", kUmbral}};
    return o;
  }

  void SetUp() override {
    {
      std::lock_guard l(almacen_->mutex);
      almacen_->token = servidor_.emitir_token();
    }
    // What the link behind that token left in the queue: without it the token is no link.
    ASSERT_TRUE(escribir_kv(
        carpeta_.ruta() / "datos" / "cola.sqlite3",
        {{"slug", "municipalidad-demo"},
         {"aviso_aceptado", ""},
         {"perfil",
          R"({"agenteId":"ag-muestreo","municipalidad":{"nombre":"Municipalidad Demo","slug":"municipalidad-demo"},)"
          R"("trabajador":{"apellidos":"Soto","email":"","nombres":"Ana"}})"}}));
    agente::Config config;
    config.urlApi = servidor_.url_api();
    config.dirDatos = (carpeta_.ruta() / "datos").string();
    config.nombreEquipo = "PC-PRUEBA";
    config.versionAgente = "0.1.0";
    config.versionSo = "10.0.19045";
    config.plataforma = "windows";
    config.dominiosSoportados = false;
    config.tickMs = 20;
    auto nuevo = reloj_.crear_agente(config, std::make_unique<AlmacenMemoria>(almacen_));
    ASSERT_TRUE(nuevo) << nuevo.error().texto();
    nucleo_ = *nuevo;
    nucleo_->iniciar();
    // The first cycle brings the policy.
    ASSERT_TRUE(bombear_hasta([&] { return nucleo_->estado().politica.inactividadUmbralSeg == kUmbral; }));
    app_.nucleo = nucleo_;
    app_.instantanea.poner(nucleo_->estado());
  }
  void TearDown() override {
    if (nucleo_) nucleo_->detener();
  }

  // The title of the one segment the helper window's sample opened, as the server got it:
  // none when the event came without one.
  std::optional<std::string> titulo_registrado(const std::wstring& titulo_ventana) {
    ProcesoAyudante p(carpeta_.ruta(), L"sin_version", L"Navegador.exe",
                      L"--titulo \"" + titulo_ventana + L"\"");
    EXPECT_NE(p.ventana_en_primer_plano(titulo_ventana), nullptr);
    app_.muestrear();
    reloj_.avanzar(std::chrono::seconds(5));
    // The session's end closes the segment, and the last cycle sends it.
    nucleo_->detener();
    std::vector<nlohmann::json> uso;
    for (const agente::pruebas::EventoRecibido& e : servidor_.eventos()) {
      if (e.tipo == "uso_app") uso.push_back(e.valor);
    }
    EXPECT_EQ(uso.size(), 1u);
    if (uso.size() != 1) return std::nullopt;
    EXPECT_EQ(uso[0].at("app").at("bundleId"), "navegador.exe");
    const nlohmann::json& ventana = uso[0].at("ventana");
    if (!ventana.contains("titulo") || ventana.at("titulo").is_null()) return std::nullopt;
    return ventana.at("titulo").get<std::string>();
  }

  agente::pruebas::ServidorMunicipal servidor_{opciones()};
  agente::pruebas::CarpetaTemporal carpeta_{"zelvo-muestreo-agente"};
  std::shared_ptr<AlmacenMemoria::Datos> almacen_ = std::make_shared<AlmacenMemoria::Datos>();
  agente::pruebas::RelojAMano reloj_;
  std::shared_ptr<agente::Agente> nucleo_;
  App app_;
};

// 350 characters of page title, then the site and the browser: a long title whose excluded
// part comes after the 300 characters the agent keeps.
std::wstring titulo_largo(const std::wstring& sitio) {
  std::wstring t;
  while (t.size() < 350) t += L"Estado de cuenta ";
  t.resize(350);
  t += sitio + L" - Google Chrome";
  t.resize(400, L'.');
  return t;
}

TEST_F(MuestreoConAgente, PatronQueCoincideTrasLos300CaracteresExcluyeElTitulo) {
  const std::wstring titulo = titulo_largo(L"Banco Andino");
  ASSERT_EQ(titulo.size(), 400u);
  ASSERT_EQ(titulo.find(L"Banco Andino"), 350u);
  EXPECT_EQ(titulo_registrado(titulo), std::nullopt);
}

TEST_F(MuestreoConAgente, TituloLargoSinCoincidenciaSeGuardaCortadoPorElAgente) {
  const std::wstring titulo = titulo_largo(L"Banco Otro");
  EXPECT_EQ(titulo_registrado(titulo), std::optional<std::string>(estrecho(titulo.substr(0, 300))));
}

// A window of the test program itself, which counts the text requests it answers, keeps the
// buffer size of the last WM_GETTEXT, and can claim a text length of its own.
class VentanaContadora {
 public:
  VentanaContadora() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = procedimiento;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClase;
    RegisterClassExW(&wc);
    hwnd_ = CreateWindowExW(0, kClase, L"Planilla de turnos", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 60, 300,
                            200, nullptr, nullptr, wc.hInstance, nullptr);
    solicitudes = 0;
    ultimo_pedido = 0;
    largo_afirmado = 0;
  }
  ~VentanaContadora() {
    DestroyWindow(hwnd_);
    UnregisterClassW(kClase, GetModuleHandleW(nullptr));
  }
  HWND hwnd() const { return hwnd_; }
  static inline int solicitudes = 0;
  static inline WPARAM ultimo_pedido = 0;
  // What WM_GETTEXTLENGTH answers; 0: the real length.
  static inline LRESULT largo_afirmado = 0;

 private:
  static constexpr const wchar_t* kClase = L"ZelvoPruebas.Contadora";
  static LRESULT CALLBACK procedimiento(HWND h, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    if (msg == WM_GETTEXTLENGTH || msg == WM_GETTEXT) ++solicitudes;
    if (msg == WM_GETTEXTLENGTH && largo_afirmado != 0) return largo_afirmado;
    if (msg == WM_GETTEXT) ultimo_pedido = wp;
    return DefWindowProcW(h, msg, wp, lp);
  }
  HWND hwnd_ = nullptr;
};

// The title is read whole up to a fixed bound, whatever length the window reports: an absurd
// title costs no more than that, and a false length is never the buffer's size.
TEST(TituloVentana, SeLeeHastaElLimiteDigaLoQueDigaLaVentana) {
  VentanaContadora v;
  ASSERT_TRUE(SetWindowTextW(v.hwnd(), std::wstring(40000, L'x').c_str()));
  const std::optional<std::string> largo = titulo_ventana(v.hwnd());
  ASSERT_TRUE(largo);
  EXPECT_EQ(largo->size(), 32767u);
  EXPECT_EQ(largo->find_first_not_of('x'), std::string::npos);
  EXPECT_EQ(VentanaContadora::ultimo_pedido, 32768u);

  ASSERT_TRUE(SetWindowTextW(v.hwnd(), L"  Planilla de turnos - 2 de 400 páginas  "));
  struct Caso {
    LRESULT afirmado;
    WPARAM pedido;
    std::optional<std::string> leido;
  };
  for (const Caso& c : {Caso{std::numeric_limits<int>::max(), 32768, "Planilla de turnos - 2 de 400 páginas"},
                        // One unit and its NUL: a blank, which is no title.
                        Caso{1, 2, std::nullopt}}) {
    SCOPED_TRACE(c.afirmado);
    VentanaContadora::largo_afirmado = c.afirmado;
    EXPECT_EQ(titulo_ventana(v.hwnd()), c.leido);
    EXPECT_EQ(VentanaContadora::ultimo_pedido, c.pedido);
  }
}

TEST_F(Muestreo, SinRegistrarTitulosNoSeLeeElTexto) {
  VentanaContadora v;
  ASSERT_TRUE(bombear_hasta([&] {
    SetForegroundWindow(v.hwnd());
    return GetForegroundWindow() == v.hwnd();
  }));
  const std::string propio =
      nombre_archivo_minusculas(utf8(carpeta_del_programa() / L"pruebas_primer_plano.exe"));

  app->instantanea.poner(vinculado(false));
  VentanaContadora::solicitudes = 0;
  std::optional<Muestra> m = muestrear();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->app, (AppInfo{propio, "pruebas_primer_plano"}));
  EXPECT_EQ(m->titulo, std::nullopt);
  EXPECT_EQ(VentanaContadora::solicitudes, 0);

  // With titles allowed the same window is asked, through our own window procedure, with no
  // App cell held (a held one would end the test program).
  app->instantanea.poner(vinculado(true));
  m = muestrear();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->titulo, Texto("Planilla de turnos"));
  EXPECT_GT(VentanaContadora::solicitudes, 0);
}

// --- Gates ---------------------------------------------------------------------------------

TEST_F(Muestreo, SinAgenteSinInstantaneaSinVincularOBloqueadoNoHayMuestra) {
  auto sin_muestra = [&](const char* caso) {
    SCOPED_TRACE(caso);
    EXPECT_EQ(muestrear(), std::nullopt);
  };
  app->nucleo = nullptr;
  sin_muestra("sin agente");
  app->nucleo = nucleo;
  app->instantanea.poner(std::nullopt);
  sin_muestra("sin instantanea");
  for (const auto fase : {agente::FaseAgente::no_vinculado, agente::FaseAgente::vinculando}) {
    agente::Estado e = vinculado(true);
    e.fase = fase;
    app->instantanea.poner(e);
    sin_muestra("sin vincular");
  }
  app->instantanea.poner(vinculado(true));
  app->bloqueado.poner(true);
  sin_muestra("bloqueado");
  app->bloqueado.poner(false);
  app->suspendido.poner(true);  // the core's to ignore
  EXPECT_TRUE(muestrear());
}

// --- The cache ----------------------------------------------------------------------------

TEST_F(Muestreo, NombreGuardadoAunqueElArchivoCambie) {
  {
    ProcesoAyudante p(carpeta.ruta(), L"traducciones", L"Cambiante.exe", L"--titulo Cambiante");
    ASSERT_NE(p.ventana_en_primer_plano(L"Cambiante"), nullptr);
    const std::optional<Muestra> m = muestrear();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->app->nombre, "Editor de pruebas");
  }
  // A newer build replaces the file under the same path.
  const std::filesystem::path ruta = carpeta.ruta() / L"Cambiante.exe";
  ASSERT_TRUE(CopyFileW(ayudante(L"otra_version").c_str(), ruta.c_str(), FALSE));
  ASSERT_EQ(nombre_visible(utf8(ruta)), "Versión nueva");

  ProcesoAyudante p(carpeta.ruta(), L"", L"Cambiante.exe", L"--titulo Cambiante");
  ASSERT_NE(p.ventana_en_primer_plano(L"Cambiante"), nullptr);
  std::optional<Muestra> m = muestrear();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->app, (AppInfo{"cambiante.exe", "Editor de pruebas"}));
  // A new App reads the resource again.
  app = std::make_unique<App>();
  SetUp();
  m = muestrear();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->app, (AppInfo{"cambiante.exe", "Versión nueva"}));
}

}  // namespace
}  // namespace zelvo::pruebas
