// The screen capture against the real display: a window painted at a known place shows up in
// the GDI copy and in the stored JPEG; the capture check's gates; and the idle time from real
// input that Wine sees.
#include <turbojpeg.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "captura/captura_win.h"
#include "comun/raii_win.h"
#include "soporte/agente_falso.h"
#include "soporte/escritorio_grabador_win.h"
#include "win/mod/app_win.h"
#include "win/sistema/primer_plano_win.h"

namespace zelvo::pruebas {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A window of one colour at a known place, above everything, without taking the foreground.
// Made once for all the tests: Wine takes two seconds to take a window away without a window
// manager.
constexpr COLORREF kColor = RGB(0xD0, 0x40, 0x20);
constexpr RECT kLugar{100, 80, 300, 230};

LRESULT CALLBACK pintar(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    HBRUSH brocha = CreateSolidBrush(kColor);
    RECT r{0, 0, kLugar.right - kLugar.left, kLugar.bottom - kLugar.top};
    FillRect(dc, &r, brocha);
    DeleteObject(brocha);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

HWND ventana_pintada() {
  static HWND v = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = pintar;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ZelvoPruebas.Pintada";
    RegisterClassExW(&wc);
    HWND h = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, wc.lpszClassName,
                             L"Pintada", WS_POPUP, kLugar.left, kLugar.top, kLugar.right - kLugar.left,
                             kLugar.bottom - kLugar.top, nullptr, nullptr, wc.hInstance, nullptr);
    ShowWindow(h, SW_SHOWNOACTIVATE);
    UpdateWindow(h);
    return h;
  }();
  return v;
}

bool es_color(const std::uint8_t* bgra) {
  return bgra[0] == GetBValue(kColor) && bgra[1] == GetGValue(kColor) && bgra[2] == GetRValue(kColor);
}

// The first monitor's copy once the window shows in it (the X server maps it asynchronously).
Bytes copia_con_ventana(const Rectangulo& monitor) {
  ventana_pintada();
  Bytes copia;
  const std::size_t ancho = static_cast<std::size_t>(monitor.derecha - monitor.izquierda);
  const std::size_t centro = ((kLugar.top + kLugar.bottom) / 2 - monitor.arriba) * ancho +
                             ((kLugar.left + kLugar.right) / 2 - monitor.izquierda);
  bombear_hasta([&] {
    auto r = capturar_monitor(monitor);
    if (!r) return false;
    copia = std::move(*r);
    return es_color(&copia[centro * 4]);
  });
  return copia;
}

TEST(CapturaGdi, LaCopiaTieneLoQueLaVentanaPinto) {
  const std::vector<Rectangulo> lista = monitores();
  ASSERT_FALSE(lista.empty());
  const Rectangulo m = lista[0];
  EXPECT_EQ(m, (Rectangulo{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}));
  const Bytes copia = copia_con_ventana(m);
  const std::size_t ancho = m.derecha - m.izquierda;
  ASSERT_EQ(copia.size(), ancho * (m.abajo - m.arriba) * 4);
  for (int y = kLugar.top; y < kLugar.bottom; ++y) {
    for (int x = kLugar.left; x < kLugar.right; ++x) {
      ASSERT_TRUE(es_color(&copia[(y * ancho + x) * 4])) << x << "," << y;
    }
  }
  // Just outside the window: not its colour (top-down rows, no offset).
  EXPECT_FALSE(es_color(&copia[((kLugar.top - 1) * ancho + kLugar.left) * 4]));
  EXPECT_FALSE(es_color(&copia[(kLugar.top * ancho + kLugar.right) * 4]));

  // A rectangle that starts inside the window: copied from its own top-left corner.
  const auto parte = capturar_monitor({kLugar.left + 10, kLugar.top + 20, kLugar.left + 50, kLugar.top + 30});
  ASSERT_TRUE(parte);
  ASSERT_EQ(parte->size(), 40u * 10 * 4);
  for (std::size_t i = 0; i < 400; ++i) ASSERT_TRUE(es_color(&(*parte)[i * 4])) << i;
}

TEST(CapturaGdi, MonitorDemasiadoGrandeSeRechazaSinCopiar) {
  const auto r = capturar_monitor({0, 0, 32768, 16384});  // 2^31 bytes
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ERROR_COPIA_DEMASIADO_GRANDE);
  EXPECT_FALSE(capturar_monitor({0, 0, 0, 10}));
}

// A bitmap is selected into one DC at a time: a DIB another DC holds cannot be selected for
// the copy. BitBlt would then draw into the memory DC's default 1 × 1 bitmap and succeed, and
// the DIB's black pixels would pass for the screen.
TEST(CapturaGdi, DibQueOtroDcTieneEsUnaCopiaFallida) {
  ventana_pintada();
  const Rectangulo parte{kLugar.left + 10, kLugar.top + 20, kLugar.left + 50, kLugar.top + 30};
  const std::vector<Rectangulo> lista = monitores();
  ASSERT_FALSE(lista.empty());
  copia_con_ventana(lista[0]);

  const DcPantalla pantalla(nullptr);
  ASSERT_TRUE(pantalla);
  const DcPropio memoria(CreateCompatibleDC(pantalla.get()));
  const DcPropio otro(CreateCompatibleDC(pantalla.get()));
  ASSERT_TRUE(memoria && otro);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = parte.derecha - parte.izquierda;
  info.bmiHeader.biHeight = -(parte.abajo - parte.arriba);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const BitmapPropio dib(CreateDIBSection(pantalla.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  ASSERT_TRUE(dib && bits);
  const std::size_t bytes = 40u * 10 * 4;
  const HGDIOBJ propio_de_memoria = GetCurrentObject(memoria.get(), OBJ_BITMAP);

  {
    const Seleccion retenida(otro.get(), dib.get());
    ASSERT_TRUE(retenida);
    std::memset(bits, 0, bytes);
    const auto r = copiar_en_dib(pantalla.get(), memoria.get(), dib.get(), bits, parte);
    ASSERT_FALSE(r) << "black pixels stored as a copy";
    EXPECT_EQ(r.error(), "SelectObject fallo");
    EXPECT_EQ(GetCurrentObject(memoria.get(), OBJ_BITMAP), propio_de_memoria);
  }

  // Free again, the same DIB takes the copy, and the memory DC gets its own bitmap back.
  const auto r = copiar_en_dib(pantalla.get(), memoria.get(), dib.get(), bits, parte);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), bytes);
  for (std::size_t i = 0; i < 400; ++i) ASSERT_TRUE(es_color(&(*r)[i * 4])) << i;
  EXPECT_EQ(GetCurrentObject(memoria.get(), OBJ_BITMAP), propio_de_memoria);
}

struct Decodificada {
  int ancho = 0, alto = 0;
  Bytes rgb;
};

Decodificada decodificar(const Bytes& jpeg) {
  Decodificada d;
  tjhandle tj = tjInitDecompress();
  int sub = 0, color = 0;
  if (tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &d.ancho, &d.alto, &sub, &color) == 0) {
    d.rgb.resize(static_cast<std::size_t>(d.ancho) * d.alto * 3);
    if (tjDecompress2(tj, jpeg.data(), jpeg.size(), d.rgb.data(), d.ancho, 0, d.alto, TJPF_RGB, 0) != 0)
      d.rgb.clear();
  }
  tjDestroy(tj);
  return d;
}

// Near the painted colour after scaling and JPEG.
bool parecido(const std::uint8_t* rgb) {
  return std::abs(rgb[0] - GetRValue(kColor)) < 16 && std::abs(rgb[1] - GetGValue(kColor)) < 16 &&
         std::abs(rgb[2] - GetBValue(kColor)) < 16;
}

TrabajoCaptura trabajo(const std::shared_ptr<AgenteFalso>& nucleo, float escala, float calidad) {
  return TrabajoCaptura{nucleo, std::make_shared<std::atomic<bool>>(true), escala, calidad};
}

TEST(CapturarPantallas, JpegDelMonitorConSuTamanoYSuContenido) {
  const std::vector<Rectangulo> lista = monitores();
  ASSERT_FALSE(lista.empty());
  copia_con_ventana(lista[0]);
  auto nucleo = std::make_shared<AgenteFalso>();
  TrabajoCaptura t = trabajo(nucleo, 0.5f, 0.6f);
  const auto bandera = t.capturando;
  // On a thread of its own, as in the program: it changes its thread's DPI awareness.
  std::thread(capturar_pantallas, std::move(t)).join();
  EXPECT_FALSE(bandera->load());
  EXPECT_EQ(bandera.use_count(), 1);  // the thread's reference is gone
  const auto capturas = nucleo->capturas();
  ASSERT_EQ(capturas.size(), lista.size());
  EXPECT_EQ(capturas[0].pantalla, 0);
  const Decodificada d = decodificar(capturas[0].jpeg);
  EXPECT_EQ(d.ancho, static_cast<int>(lado_reducido(lista[0].derecha - lista[0].izquierda, 320, 0.5f)));
  EXPECT_EQ(d.alto, static_cast<int>(lado_reducido(lista[0].abajo - lista[0].arriba, 200, 0.5f)));
  ASSERT_FALSE(d.rgb.empty());
  // The window's middle, halved (on monitors of at least 640 × 400).
  const int x = (kLugar.left + kLugar.right) / 4, y = (kLugar.top + kLugar.bottom) / 4;
  EXPECT_TRUE(parecido(&d.rgb[(static_cast<std::size_t>(y) * d.ancho + x) * 3]));
}

TEST(CapturarPantallas, ElPrimerMonitorFallaYElSegundoSeGuardaComoPantallaUno) {
  // Wine shows one monitor under Xvfb: the list is given, with a first monitor whose copy GDI
  // cannot make.
  const std::vector<Rectangulo> reales = monitores();
  ASSERT_FALSE(reales.empty());
  copia_con_ventana(reales[0]);
  const std::vector<Rectangulo> lista{{0, 0, 40000, 40000}, reales[0], {5, 5, 5, 50}};
  auto nucleo = std::make_shared<AgenteFalso>();
  TrabajoCaptura t = trabajo(nucleo, 0.1f, 0.6f);
  const auto bandera = t.capturando;
  capturar_pantallas_en(std::move(t), lista);
  EXPECT_FALSE(bandera->load());
  const auto capturas = nucleo->capturas();
  ASSERT_EQ(capturas.size(), 1u);
  EXPECT_EQ(capturas[0].pantalla, 1);
  const Decodificada d = decodificar(capturas[0].jpeg);
  EXPECT_EQ(d.ancho, 320);
  EXPECT_EQ(d.alto, 200);
}

TEST(CapturarPantallas, NingunMonitorNadaQueGuardarYLaBanderaSeLimpia) {
  auto nucleo = std::make_shared<AgenteFalso>();
  TrabajoCaptura t = trabajo(nucleo, 0.5f, 0.6f);
  const auto bandera = t.capturando;
  // One too big to copy, one without pixels. (A monitor over 32767 pixels wide cannot be tried
  // here: Wine's X server refuses such a pixmap and X ends the process.)
  capturar_pantallas_en(std::move(t), {{0, 0, 40000, 40000}, {3, 3, 3, 9}});
  EXPECT_FALSE(bandera->load());
  EXPECT_TRUE(nucleo->capturas().empty());
}

// --- The capture check ----------------------------------------------------------------------

class RevisarCaptura : public ::testing::Test {
 protected:
  void SetUp() override {
    app.nucleo = nucleo;
    agente::Estado e;
    e.fase = agente::FaseAgente::vinculado;
    e.politica.capturasEscala = 0.3f;
    e.politica.capturasCalidad = 0.5f;
    app.instantanea.poner(e);
    nucleo->fijar_debe_capturar(true);
  }
  std::shared_ptr<AgenteFalso> nucleo = std::make_shared<AgenteFalso>();
  App app;
};

TEST_F(RevisarCaptura, CadaPuertaDelAnfitrionParaSinPreguntarAlAgente) {
  struct Puerta {
    const char* nombre;
    std::function<void(App&)> cerrar, abrir;
  };
  const std::shared_ptr<agente::Agente> agente_real = nucleo;
  const std::vector<Puerta> puertas{
      {"sin agente", [](App& a) { a.nucleo = nullptr; }, [&](App& a) { a.nucleo = agente_real; }},
      {"sin instantanea", [](App& a) { a.instantanea.escribir()->reset(); }, [&](App&) { SetUp(); }},
      {"capturando", [](App& a) { a.capturando->store(true); }, [](App& a) { a.capturando->store(false); }},
      {"bloqueado", [](App& a) { a.bloqueado.poner(true); }, [](App& a) { a.bloqueado.poner(false); }},
      {"suspendido", [](App& a) { a.suspendido.poner(true); }, [](App& a) { a.suspendido.poner(false); }},
  };
  for (const Puerta& p : puertas) {
    SCOPED_TRACE(p.nombre);
    p.cerrar(app);
    app.revisar_captura();
    EXPECT_EQ(nucleo->llamadas_debe_capturar(), 0);
    p.abrir(app);
  }
  EXPECT_TRUE(nucleo->capturas().empty());
}

TEST_F(RevisarCaptura, EscritorioDeEntradaInaccesibleNoPreguntaAlAgente) {
  // A process on a window station that is not the interactive one cannot open the input
  // desktop: the same refusal as while the secure desktop is up.
  HWINSTA propia = GetProcessWindowStation();
  HWINSTA aislada = CreateWindowStationW(L"ZelvoPruebasAislada", 0, WINSTA_ALL_ACCESS, nullptr);
  ASSERT_NE(aislada, nullptr);
  ASSERT_TRUE(SetProcessWindowStation(aislada));
  app.revisar_captura();
  SetProcessWindowStation(propia);
  CloseWindowStation(aislada);
  EXPECT_EQ(nucleo->llamadas_debe_capturar(), 0);
  EXPECT_FALSE(app.capturando->load());
  // Back on the interactive station the same check asks.
  nucleo->fijar_debe_capturar(false);
  app.revisar_captura();
  EXPECT_EQ(nucleo->llamadas_debe_capturar(), 1);
}

TEST_F(RevisarCaptura, ElAgenteDiceQueNo) {
  nucleo->fijar_debe_capturar(false);
  app.revisar_captura();
  EXPECT_EQ(nucleo->llamadas_debe_capturar(), 1);
  EXPECT_FALSE(app.capturando->load());
  EXPECT_TRUE(nucleo->capturas().empty());
}

TEST_F(RevisarCaptura, ElAgenteDiceQueSiYUnHiloCapturaConLaPolitica) {
  const std::vector<Rectangulo> lista = monitores();
  ASSERT_FALSE(lista.empty());
  app.revisar_captura();
  EXPECT_EQ(nucleo->llamadas_debe_capturar(), 1);
  ASSERT_TRUE(nucleo->esperar([&](const AgenteFalso& a) { return a.capturas().size() == lista.size(); }));
  ASSERT_TRUE(bombear_hasta([&] { return !app.capturando->load(); }));
  ASSERT_TRUE(bombear_hasta([&] { return app.capturando.use_count() == 1; }));
  // The snapshot's capturasEscala, 0.3.
  const Decodificada d = decodificar(nucleo->capturas()[0].jpeg);
  EXPECT_EQ(d.ancho, static_cast<int>(lado_reducido(lista[0].derecha - lista[0].izquierda, 320, 0.3f)));
  EXPECT_EQ(d.alto, static_cast<int>(lado_reducido(lista[0].abajo - lista[0].arriba, 200, 0.3f)));
  // The flag is clear again: the next check asks.
  nucleo->fijar_debe_capturar(false);
  app.revisar_captura();
  EXPECT_EQ(nucleo->llamadas_debe_capturar(), 2);
}

// --- Idle time ------------------------------------------------------------------------------

// Moves the X pointer with the host's xdotool: input from outside, as a user's would be.
bool mover_raton(int x, int y) {
  std::wstring linea = L"/usr/bin/xdotool mousemove " + std::to_wstring(x) + L" " + std::to_wstring(y);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, linea.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return false;
  WaitForSingleObject(pi.hProcess, 10000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

TEST(Inactividad, EntradaRealReiniciaLaCuenta) {
  ventana_pintada();
  // Some idle time first, then the pointer moves over our window.
  ASSERT_TRUE(bombear_hasta([] { return segundos_inactivo() >= 0.5; }));
  const double antes = segundos_inactivo();
  ASSERT_TRUE(mover_raton(kLugar.left + 20, kLugar.top + 20));
  ASSERT_TRUE(mover_raton(kLugar.left + 60, kLugar.top + 40));
  EXPECT_TRUE(bombear_hasta([&] { return segundos_inactivo() < antes - 0.2; }));

  // And the sample carries it.
  auto nucleo = std::make_shared<AgenteFalso>();
  App app;
  app.nucleo = nucleo;
  agente::Estado e;
  e.fase = agente::FaseAgente::vinculado;
  app.instantanea.poner(e);
  app.muestrear();
  ASSERT_EQ(nucleo->muestras().size(), 1u);
  EXPECT_LT(nucleo->muestras()[0].inactivoSeg, antes);
}

}  // namespace
}  // namespace zelvo::pruebas
