#include "captura/captura_win.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "agente/agente.h"
#include "captura/jpeg.h"
#include "comun/raii_win.h"

namespace zelvo {

namespace {

ResultadoCaptura<std::vector<std::uint8_t>> fallo(std::string_view texto) {
  return agente::inesperado(std::string(texto));
}

// Per-monitor awareness for this thread only, so that rectangles and copies are in physical
// pixels. Looked up at run time: older Windows 10 builds do not have it, and then the copy is
// simply in the process's own scaling.
void pixeles_fisicos_en_este_hilo() {
  using Funcion = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (!user32) return;
  auto fijar = reinterpret_cast<Funcion>(
      reinterpret_cast<void*>(GetProcAddress(user32, "SetThreadDpiAwarenessContext")));
  if (fijar) fijar(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
}

// The bytes of a monitor's 32-bit copy; none when it has no area, or when GDI could not
// describe a bitmap that large.
std::optional<std::size_t> bytes_de_monitor(const Rectangulo& monitor) {
  const std::int64_t w = std::int64_t{monitor.derecha} - monitor.izquierda;
  const std::int64_t h = std::int64_t{monitor.abajo} - monitor.arriba;
  if (w <= 0 || h <= 0) return std::nullopt;
  return bytes_de_copia(static_cast<std::uint32_t>(std::min<std::int64_t>(w, UINT32_MAX)),
                        static_cast<std::uint32_t>(std::min<std::int64_t>(h, UINT32_MAX)));
}

}  // namespace

BOOL CALLBACK enumerar_monitor(HMONITOR, HDC, LPRECT rectangulo, LPARAM lparam) noexcept {
  try {
    auto* lista = reinterpret_cast<std::vector<Rectangulo>*>(lparam);
    lista->push_back(Rectangulo{rectangulo->left, rectangulo->top, rectangulo->right, rectangulo->bottom});
  } catch (...) {
    // Out of memory: the monitors listed so far are still captured.
  }
  return TRUE;
}

std::vector<Rectangulo> monitores() {
  std::vector<Rectangulo> lista;
  EnumDisplayMonitors(nullptr, nullptr, enumerar_monitor, reinterpret_cast<LPARAM>(&lista));
  return lista;
}

ResultadoCaptura<std::vector<std::uint8_t>> capturar_monitor(const Rectangulo& monitor) {
  const std::int64_t w = std::int64_t{monitor.derecha} - monitor.izquierda;
  const std::int64_t h = std::int64_t{monitor.abajo} - monitor.arriba;
  if (w <= 0 || h <= 0) return fallo(ERROR_DIMENSIONES_CAPTURA);
  // GDI describes a bitmap's size in 32 bits: a larger copy is refused before it is attempted.
  if (!bytes_de_monitor(monitor)) return fallo(ERROR_COPIA_DEMASIADO_GRANDE);

  // Declared in the order made, so they are released in reverse: the DIB is selected out
  // before it is deleted, the memory DC deleted, and the screen DC given back last.
  const DcPantalla pantalla(nullptr);
  if (!pantalla) return fallo("GetDC fallo");
  const DcPropio memoria(CreateCompatibleDC(pantalla.get()));
  if (!memoria) return fallo("CreateCompatibleDC fallo");

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = static_cast<LONG>(w);
  info.bmiHeader.biHeight = -static_cast<LONG>(h);  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const BitmapPropio dib(CreateDIBSection(pantalla.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!dib || !bits) return fallo("CreateDIBSection fallo");
  return copiar_en_dib(pantalla.get(), memoria.get(), dib.get(), bits, monitor);
}

ResultadoCaptura<std::vector<std::uint8_t>> copiar_en_dib(HDC pantalla, HDC memoria, HBITMAP dib,
                                                          const void* bits, const Rectangulo& monitor) {
  const std::optional<std::size_t> bytes = bytes_de_monitor(monitor);
  if (!bytes) return fallo(ERROR_DIMENSIONES_CAPTURA);
  const std::int64_t w = std::int64_t{monitor.derecha} - monitor.izquierda;
  const std::int64_t h = std::int64_t{monitor.abajo} - monitor.arriba;
  // Without the DIB in the memory DC, BitBlt would draw into the DC's default 1 × 1 bitmap and
  // still succeed: the untouched DIB would be stored and uploaded as a black screen.
  const Seleccion seleccion(memoria, dib);
  if (!seleccion) return fallo("SelectObject fallo");

  if (!BitBlt(memoria, 0, 0, static_cast<int>(w), static_cast<int>(h), pantalla, monitor.izquierda,
              monitor.arriba, SRCCOPY | CAPTUREBLT)) {
    return fallo("BitBlt fallo");
  }
  GdiFlush();
  const auto* pixeles = static_cast<const std::uint8_t*>(bits);
  return std::vector<std::uint8_t>(pixeles, pixeles + *bytes);
}

void capturar_pantallas(TrabajoCaptura trabajo) noexcept {
  std::vector<Rectangulo> lista;
  try {
    pixeles_fisicos_en_este_hilo();
    lista = monitores();
  } catch (...) {
    lista.clear();
  }
  capturar_pantallas_en(std::move(trabajo), lista);
}

void capturar_pantallas_en(TrabajoCaptura trabajo, const std::vector<Rectangulo>& lista) noexcept {
  try {
    CodificadorJpeg codificador;
    const CodificarRgb codificar = [&](const ImagenRgb& imagen, int calidad) {
      return codificador.codificar(imagen, calidad);
    };
    // Every monitor is encoded before the first is stored.
    std::vector<CapturaCodificada> capturas =
        capturar_monitores(lista, trabajo.escala, trabajo.calidad, capturar_monitor, codificar);
    for (const CapturaCodificada& c : capturas) {
      (void)trabajo.nucleo->guardar_captura(c.jpeg, c.pantalla);  // a refusal costs only this one
    }
  } catch (...) {
    // Out of memory or a fault inside the agent: this capture is lost, the next one may work.
  }
  trabajo.capturando->store(false);
}

}  // namespace zelvo
