#pragma once
// How a multi-line text area goes from the text it shows to a new one without losing the
// reader's place, decided without any Windows call: which whole lines to replace, and where the
// selection and the first visible line go afterwards. Positions are UTF-16 units, as the edit
// control counts them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

// The units [inicio, inicio + quitados) of the old text give way to `puesto`.
struct CambioTexto {
  std::size_t inicio = 0;
  std::size_t quitados = 0;
  std::u16string puesto;
  bool operator==(const CambioTexto&) const = default;
};

// The smallest run of whole lines (ended by LF, so also CR LF) that differs between the two
// texts: the lines both share at the start and at the end stay. Whole on both sides: the units
// taken from the old text and `puesto` each begin where a line begins and end after an LF or at
// the end of their text. None when the texts are equal.
std::optional<CambioTexto> cambio_texto(std::u16string_view viejo, std::u16string_view nuevo);

// Where a position of the old text lies after the change: before the replaced run it stays,
// after it it moves with the text, and inside it it keeps its offset, cut to the new run.
std::size_t trasladar_posicion(std::size_t posicion, const CambioTexto& cambio);

// The first visible line after the change. A change that lies wholly above the first visible
// line moves the lines below it up or down by as many lines as it added or took away, so the
// same line stays first; any other change, and any change while the view is at the top (lines
// put before the first one included), leaves the first visible line's number as it was.
// primera_intacta: the first line of the old text that lies wholly after the replaced run;
// primera_cambiada: the line the run begins on; lineas_*: the control's line counts before and
// after.
int primera_linea_tras_cambio(int primera_visible, int primera_intacta, int lineas_antes, int lineas_despues);

// The lines of the new text that the area shows otherwise than before the change, [desde, hasta)
// (hasta none: to the end), given its first visible line before and after. Only these need
// drawing again: with the view where it was, the lines above the change look as they did, and
// so do those below it when it added or took away no line; with the view moved along with the
// lines below the change, those look as they did. With the view anywhere else, every line.
struct LineasARepintar {
  int desde = 0;
  std::optional<int> hasta;
  bool operator==(const LineasARepintar&) const = default;
};
LineasARepintar lineas_a_repintar(int primera_cambiada, int primera_intacta, int lineas_antes,
                                  int lineas_despues, int primera_antes, int primera_despues);

// Where those lines lie in the area, in pixels from its top: the control lays its lines one
// line height apart from the top of its formatting rectangle, the first visible one first. The
// band begins at the top of the area when the lines begin at or above the first visible one,
// and ends at its bottom when they have no end; it is cut to the area, and empty (arriba >=
// abajo) when none of the lines is in view.
struct FranjaPixeles {
  int arriba = 0;
  int abajo = 0;
  bool operator==(const FranjaPixeles&) const = default;
};
FranjaPixeles franja_a_repintar(const LineasARepintar& lineas, int primera_visible, int alto_linea,
                                int arriba_formato, int alto_area);

}  // namespace zelvo
