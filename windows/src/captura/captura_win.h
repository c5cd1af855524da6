#pragma once
// The capture thread and its Windows side: the monitor list and the GDI copy of each monitor.
// What happens to the pixels afterwards is in captura.h.

#include <windows.h>

#include <cstdint>
#include <vector>

#include "captura/captura.h"

namespace zelvo {

// EnumDisplayMonitors callback: appends the monitor's rectangle to the std::vector<Rectangulo>
// that LPARAM points to, and goes on.
BOOL CALLBACK enumerar_monitor(HMONITOR monitor, HDC dc, LPRECT rectangulo, LPARAM lparam) noexcept;

// The monitors in EnumDisplayMonitors order, in the calling thread's DPI awareness.
std::vector<Rectangulo> monitores();

// The BGRA pixels of one monitor through GDI (w × h × 4 bytes, top-down rows), with layered
// windows included; everything made is released on every path.
ResultadoCaptura<std::vector<std::uint8_t>> capturar_monitor(const Rectangulo& monitor);

// The copy step of capturar_monitor: the monitor's pixels from the screen DC into dib (a
// top-down 32-bit DIB section of the monitor's size, whose pixels are at bits) through the
// memory DC. Fails when the DIB cannot be selected into the memory DC or the copy fails; the
// DC is left as it was.
ResultadoCaptura<std::vector<std::uint8_t>> copiar_en_dib(HDC pantalla, HDC memoria, HBITMAP dib,
                                                          const void* bits, const Rectangulo& monitor);

// The capture thread's body: every monitor copied in physical pixels, scaled and encoded, then
// each stored in the agent; the App's flag is cleared at the end whatever happened.
void capturar_pantallas(TrabajoCaptura trabajo) noexcept;

// The same on the monitors given (the program lists them itself; tests choose them).
void capturar_pantallas_en(TrabajoCaptura trabajo, const std::vector<Rectangulo>& lista) noexcept;

}  // namespace zelvo
