// Timing under Wine (Google Benchmark is native only): one monitor's whole capture (GDI copy,
// downscale, JPEG) and its parts, the sampler's tick with the display name cached, the status
// text composed with its lines measured on a real text area, and what one change of that text
// costs the text area (one line replaced near the top or at the end, the whole text set again,
// painting alone, the scroll bar alone and one of its arrows, the change in an area without a
// scroll bar). Prints the mean of each; with a file name, also writes the monitor's JPEG
// there.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" scripts/wine-run.sh medir_escritorio.exe [captura.jpg]
#include <windows.h>
// windows.h first: the visual styles build on it.
#include <uxtheme.h>
#include <vssym32.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "captura/captura_win.h"
#include "captura/jpeg.h"
#include "estados_medidos.h"
#include "soporte/agente_falso.h"
#include "win/mod/app_win.h"
#include "win/ui/medidor_lineas_win.h"
#include "win/ui/paneles_win.h"
#include "win/ui/texto_estado.h"

namespace {

using Reloj = std::chrono::steady_clock;

LRESULT CALLBACK pintar(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
  if (msg == WM_PAINT) {
    // Something like a document: a white page with lines of text on a coloured desktop.
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    HBRUSH fondo = CreateSolidBrush(RGB(0x20, 0x50, 0x80));
    FillRect(dc, &r, fondo);
    DeleteObject(fondo);
    RECT pagina{r.right / 6, r.bottom / 10, r.right * 5 / 6, r.bottom * 9 / 10};
    FillRect(dc, &pagina, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetBkMode(dc, TRANSPARENT);
    for (int y = pagina.top + 20, i = 0; y < pagina.bottom - 20; y += 18, ++i) {
      const std::wstring linea = L"Informe mensual de actividad, línea " + std::to_wstring(i) +
                                 L": totales por unidad municipal y observaciones del periodo.";
      TextOutW(dc, pagina.left + 30, y, linea.c_str(), static_cast<int>(linea.size()));
    }
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

template <class F>
double media_ms(int veces, F&& f) {
  f();  // warm-up
  const auto t0 = Reloj::now();
  for (int i = 0; i < veces; ++i) f();
  return std::chrono::duration<double, std::milli>(Reloj::now() - t0).count() / veces;
}

void bombear() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  using namespace zelvo;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = pintar;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"ZelvoMedir";
  RegisterClassExW(&wc);
  const int ancho = GetSystemMetrics(SM_CXSCREEN), alto = GetSystemMetrics(SM_CYSCREEN);
  HWND v = CreateWindowExW(0, wc.lpszClassName, L"Informe mensual - Editor", WS_POPUP | WS_VISIBLE, 0, 0,
                           ancho, alto, nullptr, nullptr, wc.hInstance, nullptr);
  SetForegroundWindow(v);
  for (int i = 0; i < 50; ++i) {
    bombear();
    Sleep(10);  // a tool, not a test: let the X server show the window
  }

  const std::vector<Rectangulo> lista = monitores();
  if (lista.empty()) {
    std::puts("sin monitores");
    return 1;
  }
  const Rectangulo m = lista[0];
  const auto w = static_cast<std::uint32_t>(m.derecha - m.izquierda),
             h = static_cast<std::uint32_t>(m.abajo - m.arriba);
  std::printf("monitor 0: %u x %u\n", w, h);

  const auto copia = capturar_monitor(m);
  if (!copia) {
    std::printf("copia fallida: %s\n", copia.error().c_str());
    return 1;
  }
  CodificadorJpeg cod;
  const CodificarRgb codificar = [&](const ImagenRgb& img, int q) { return cod.codificar(img, q); };
  const ImagenRgb rgb = reducir_a_rgb(*copia, w, h, 0.5f);
  const int veces = 20;
  std::printf("copia GDI:            %8.3f ms\n", media_ms(veces, [&] { (void)capturar_monitor(m); }));
  std::printf("reducir_a_rgb 0.5:    %8.3f ms\n",
              media_ms(veces, [&] { (void)reducir_a_rgb(*copia, w, h, 0.5f); }));
  std::printf("JPEG calidad 60:      %8.3f ms\n", media_ms(veces, [&] { (void)cod.codificar(rgb, 60); }));
  ResultadoCaptura<std::vector<std::uint8_t>> jpeg = std::vector<std::uint8_t>();
  std::printf("captura completa:     %8.3f ms\n", media_ms(veces, [&] {
                jpeg = capturar_monitor_en_jpeg(m, 0.5f, 60, capturar_monitor, codificar);
              }));
  if (jpeg) std::printf("JPEG: %zu bytes\n", jpeg->size());
  if (argc > 1 && jpeg) {
    std::ofstream(argv[1], std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg->data()), static_cast<std::streamsize>(jpeg->size()));
  }

  // The sampler's tick once the name is cached: titles on, this window in the foreground.
  auto nucleo = std::make_shared<pruebas::AgenteFalso>();
  App app;
  app.nucleo = nucleo;
  agente::Estado e;
  e.fase = agente::FaseAgente::vinculado;
  e.politica.registrarTitulos = true;
  app.instantanea.poner(e);
  app.muestrear();
  const int ticks = 2000;
  const double por_tick = media_ms(ticks, [&] { app.muestrear(); });
  const auto muestras = nucleo->muestras();
  std::printf("muestrear (nombre en cache): %8.1f us por tick (%s, \"%s\")\n", por_tick * 1000.0,
              muestras.back().app ? muestras.back().app->bundleId.c_str() : "-",
              muestras.back().titulo.value_or("").c_str());

  // The status text as the open status window composes it every second and at every resize step:
  // its text area's size at 96 DPI, the message font.
  const HWND texto = CreateWindowExW(0, L"EDIT", L"", WS_POPUP | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE, 0, 0,
                                     556, 502, nullptr, nullptr, wc.hInstance, nullptr);
  const Fuentes fuentes = crear_fuentes();
  SendMessageW(texto, WM_SETFONT, reinterpret_cast<WPARAM>(fuentes.mensaje), FALSE);
  agente::Estado usual = medidas::vinculado();
  usual.politica = e.politica;
  const agente::Estado largo = medidas::con_textos_largos();
  for (const auto& [nombre, estado] :
       {std::pair{"lineas que caben", usual}, std::pair{"todas cortadas", largo}}) {
    std::size_t bytes = 0;
    const double ms = media_ms(500, [&] {
      const MedidorLineas medidor(texto);
      bytes = componer_texto_estado(estado, medidor.medida()).size();
    });
    std::size_t bytes_sin_medir = 0;
    const double sin_medir = media_ms(500, [&] { bytes_sin_medir = componer_texto_estado(estado).size(); });
    std::printf("texto de estado (%s): %8.1f us medido (%zu bytes), %8.1f us sin medir (%zu bytes)\n", nombre,
                ms * 1000.0, bytes, sin_medir * 1000.0, bytes_sin_medir);
  }

  // What one change of the pending count costs the open window, painted: only the changed line
  // replaced, against the whole text set again.
  agente::Estado uno = usual;
  uno.pendientes = 1;
  const std::string textos[2] = {con_crlf(componer_texto_estado(usual)),
                                 con_crlf(componer_texto_estado(uno))};
  poner_texto(texto, textos[0]);
  UpdateWindow(texto);
  int turno = 0;
  std::printf("un cambio pintado, solo la linea: %8.3f ms\n", media_ms(200, [&] {
                reemplazar_texto(texto, textos[turno], textos[1 - turno]);
                turno = 1 - turno;
                UpdateWindow(texto);
                bombear();
              }));
  std::printf("un cambio sin pintar, solo la linea: %8.3f ms\n", media_ms(200, [&] {
                reemplazar_texto(texto, textos[turno], textos[1 - turno]);
                turno = 1 - turno;
                ValidateRect(texto, nullptr);
              }));
  agente::Estado version = usual;
  version.versionAgente = "0.1.1";
  const std::string al_final[2] = {textos[0], con_crlf(componer_texto_estado(version))};
  std::printf("un cambio sin pintar, la ultima linea: %8.3f ms\n", media_ms(200, [&] {
                reemplazar_texto(texto, al_final[turno], al_final[1 - turno]);
                turno = 1 - turno;
                ValidateRect(texto, nullptr);
              }));
  // Back to the usual text, with the pending count where the other runs expect it.
  if (turno) reemplazar_texto(texto, al_final[1], al_final[0]);
  turno = 0;
  std::printf("solo pintar una linea: %8.3f ms\n", media_ms(200, [&] {
                RECT r{0, 60, 556, 76};
                InvalidateRect(texto, &r, TRUE);
                UpdateWindow(texto);
              }));
  std::printf("solo pintar todo: %8.3f ms\n", media_ms(200, [&] {
                InvalidateRect(texto, nullptr, TRUE);
                UpdateWindow(texto);
              }));
  std::printf("EM_SETSEL: %8.3f ms\n", media_ms(200, [&] {
                SendMessageW(texto, EM_SETSEL, 100, 110);
                SendMessageW(texto, EM_SETSEL, 0, 0);
                ValidateRect(texto, nullptr);
              }));
  std::printf("un cambio pintado, todo el texto: %8.3f ms\n", media_ms(200, [&] {
                turno = 1 - turno;
                poner_texto(texto, textos[turno]);
                UpdateWindow(texto);
                bombear();
              }));
  // Where the cost of a change goes. At every change the edit control sets its scroll bar's
  // values again with redraw on, which paints the bar whole even when the values are the same;
  // with the visual style on, most of that is the two arrow buttons. An area without the bar
  // shows what the change itself costs.
  SCROLLINFO barra{};
  barra.cbSize = sizeof barra;
  barra.fMask = SIF_PAGE | SIF_POS | SIF_RANGE;
  GetScrollInfo(texto, SB_VERT, &barra);
  barra.fMask |= SIF_DISABLENOSCROLL;
  std::printf("solo la barra de desplazamiento, los mismos valores: %8.3f ms\n",
              media_ms(200, [&] { SetScrollInfo(texto, SB_VERT, &barra, TRUE); }));
  if (const HTHEME tema = OpenThemeData(texto, L"Scrollbar")) {
    const HDC dc = GetDCEx(texto, nullptr, DCX_CACHE | DCX_WINDOW);
    const int lado = GetSystemMetrics(SM_CXVSCROLL);
    const RECT flecha{0, 0, lado, lado};
    std::printf("una flecha de la barra, con el estilo visual: %8.3f ms\n", media_ms(50, [&] {
                  DrawThemeBackground(tema, dc, SBP_ARROWBTN, ABS_UPNORMAL, &flecha, nullptr);
                }));
    ReleaseDC(texto, dc);
    CloseThemeData(tema);
  }
  const HWND sin_barra = CreateWindowExW(0, L"EDIT", L"", WS_POPUP | WS_VISIBLE | ES_MULTILINE, 0, 0, 556,
                                         502, nullptr, nullptr, wc.hInstance, nullptr);
  SendMessageW(sin_barra, WM_SETFONT, reinterpret_cast<WPARAM>(fuentes.mensaje), FALSE);
  poner_texto(sin_barra, textos[0]);
  UpdateWindow(sin_barra);
  turno = 0;
  std::printf("un cambio sin pintar, solo la linea, en un area sin barra: %8.3f ms\n", media_ms(200, [&] {
                reemplazar_texto(sin_barra, textos[turno], textos[1 - turno]);
                turno = 1 - turno;
                ValidateRect(sin_barra, nullptr);
              }));
  DestroyWindow(sin_barra);
  return 0;
}
