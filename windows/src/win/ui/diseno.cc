/*
 * Turns the panel kinds and the status window's 96-DPI layout into Win32 class names, style bits
 * and pixel rectangles, without calling Windows. escalar converts each length on its own, and
 * every other function here builds on it or on the style constants. distribuir_estado stacks the
 * status window from the bottom up: the button row, then the message, then the checkbox. The text
 * area takes whatever height is left above them.
 */
#include "win/ui/diseno.h"

#include <algorithm>
#include <cstdint>

namespace zelvo {

namespace {

// WS_CHILD | WS_VISIBLE, and the bits each kind adds.
constexpr std::uint32_t HIJO_VISIBLE = 0x50000000;
constexpr std::uint32_t WS_TABSTOP_ = 0x00010000;
constexpr std::uint32_t WS_BORDER_ = 0x00800000;
constexpr std::uint32_t WS_VSCROLL_ = 0x00200000;
constexpr std::uint32_t BS_DEFPUSHBUTTON_ = 0x1;
constexpr std::uint32_t BS_AUTOCHECKBOX_ = 0x3;
constexpr std::uint32_t ES_MULTILINE_ = 0x4;
constexpr std::uint32_t ES_AUTOVSCROLL_ = 0x40;
constexpr std::uint32_t ES_AUTOHSCROLL_ = 0x80;
constexpr std::uint32_t ES_READONLY_ = 0x800;

// The status window's margins and rows, in 96-DPI units.
constexpr int MARGEN = 12;
constexpr int ALTO_BOTON = 28;
constexpr int ANCHO_CERRAR = 90;
constexpr int ANCHO_BOTON = 130;
constexpr int X_PAUSA = 138;
constexpr int X_DESVINCULAR = 276;
constexpr int ANCHO_DESVINCULAR = 170;
constexpr int ALTO_MENSAJE = 44;
constexpr int HUECO_MENSAJE = 6;
constexpr int PASO_CASILLA = 34;
constexpr int AJUSTE_CASILLA = 6;
constexpr int ALTO_CASILLA = 24;
constexpr int HUECO_TEXTO = 8;
constexpr int ALTO_MINIMO_TEXTO = 60;

}  // namespace

// Example: escalar(130, 120) is 15600 / 96 = 162.5, which gives 162, and escalar(12, 144) is
// exactly 18.
int escalar(int v, int dpi) {
  // Both factors are small (lengths of a few thousand, DPI of a few hundred), so the product
  // stays inside 32 bits; C++ division truncates toward zero.
  return static_cast<std::int32_t>(v * dpi) / 96;
}

std::u16string_view clase_control(TipoControl tipo) {
  switch (tipo) {
    case TipoControl::Etiqueta:
      return u"STATIC";
    case TipoControl::Boton:
    case TipoControl::BotonPredeterminado:
    case TipoControl::Casilla:
      return u"BUTTON";
    case TipoControl::Edicion:
    case TipoControl::EdicionMultilinea:
      return u"EDIT";
  }
  // Reached only for a value outside the listed enumerators, which the uint8_t underlying type can
  // hold; such a value gets the plain label class.
  return u"STATIC";
}

std::uint32_t estilo_control(TipoControl tipo) {
  switch (tipo) {
    case TipoControl::Etiqueta:
      return HIJO_VISIBLE;
    case TipoControl::Boton:
      return HIJO_VISIBLE | WS_TABSTOP_;
    case TipoControl::BotonPredeterminado:
      return HIJO_VISIBLE | WS_TABSTOP_ | BS_DEFPUSHBUTTON_;
    case TipoControl::Casilla:
      return HIJO_VISIBLE | WS_TABSTOP_ | BS_AUTOCHECKBOX_;
    case TipoControl::Edicion:
      return HIJO_VISIBLE | WS_BORDER_ | WS_TABSTOP_ | ES_AUTOHSCROLL_;
    case TipoControl::EdicionMultilinea:
      return HIJO_VISIBLE | WS_VSCROLL_ | WS_BORDER_ | WS_TABSTOP_ | ES_READONLY_ | ES_AUTOVSCROLL_ |
             ES_MULTILINE_;
  }
  // The same fallback as clase_control: a value outside the enumerators gets only the child and
  // visible bits.
  return HIJO_VISIBLE;
}

Caja colocar_panel(int ancho, int alto, int ancho_pantalla, int alto_pantalla) {
  // Both divisions truncate. Example: a 600 × 400 panel on a 1920 × 1080 screen goes to x = 1320 /
  // 2 = 660 and y = 680 / 3 = 226. A panel larger than the screen gets negative coordinates.
  return {(ancho_pantalla - ancho) / 2, (alto_pantalla - alto) / 3, ancho, alto};
}

// A negative lfHeight asks for the character height rather than the cell height: −32 at 96 DPI,
// −48 at 144 DPI.
int altura_fuente_codigo(int dpi) { return -escalar(32, dpi); }

// The message font's height is usually negative, and truncation is toward zero: −12 gives −18, and
// −13 gives −39 / 2 = −19.
int altura_fuente_titulo(int altura_mensaje) { return altura_mensaje * 3 / 2; }

DistribucionEstado distribuir_estado(int w, int h, int dpi) {
  const auto s = [dpi](int v) { return escalar(v, dpi); };
  DistribucionEstado d;
  // The top of the button row. At 96 DPI with h = 600 it is 600 − 12 − 28 = 560, and all four
  // buttons share it.
  const int yb = h - s(MARGEN) - s(ALTO_BOTON);
  // Only Close is anchored to the right edge; the other three buttons sit at fixed offsets from
  // the left margin.
  d.cerrar = {w - s(MARGEN) - s(ANCHO_CERRAR), yb, s(ANCHO_CERRAR), s(ALTO_BOTON)};
  d.ver_actividad = {s(MARGEN), yb, s(ANCHO_BOTON), s(ALTO_BOTON)};
  d.pausa = {s(MARGEN) + s(X_PAUSA), yb, s(ANCHO_BOTON), s(ALTO_BOTON)};
  d.desvincular = {s(MARGEN) + s(X_DESVINCULAR), yb, s(ANCHO_DESVINCULAR), s(ALTO_BOTON)};
  // The message goes above the button row with a gap: 560 − 44 − 6 = 510 in the example.
  const int ym = yb - s(ALTO_MENSAJE) - s(HUECO_MENSAJE);
  const int ancho_fila = w - 2 * s(MARGEN);
  d.mensaje = {s(MARGEN), ym, ancho_fila, s(ALTO_MENSAJE)};
  // The checkbox's top is one step above the message, pulled back down by the adjustment: 510 − 34
  // + 6 = 482.
  const int yc = ym - s(PASO_CASILLA) + s(AJUSTE_CASILLA);
  d.inicio_automatico = {s(MARGEN), yc, ancho_fila, s(ALTO_CASILLA)};
  // The text area fills from the top margin down to just above the checkbox: 482 − 12 − 8 = 462.
  // It is never less than the scaled minimum, however small h is.
  d.texto = {s(MARGEN), s(MARGEN), ancho_fila,
             std::max(yc - s(MARGEN) - s(HUECO_TEXTO), s(ALTO_MINIMO_TEXTO))};
  return d;
}

}  // namespace zelvo
