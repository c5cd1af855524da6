#include "win/ui/medidor_lineas_win.h"

#include <usp10.h>

#include <algorithm>
#include <limits>

#include "comun/celda.h"
#include "comun/utf16_win.h"

namespace zelvo {

MedidorLineas::MedidorLineas(HWND edicion) : dc_(edicion) {
  exigir_sin_prestamos("SendMessageW");
  // Without a font of its own the control draws with the system font, which a new DC holds.
  if (const auto fuente = reinterpret_cast<HFONT>(SendMessageW(edicion, WM_GETFONT, 0, 0)); fuente && dc_) {
    fuente_.emplace(dc_.get(), fuente);
  }
  ancho_disponible_ = ancho_formato(edicion);
}

int ancho_formato(HWND edicion) {
  exigir_sin_prestamos("SendMessageW");
  RECT formato{};
  SendMessageW(edicion, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&formato));
  return formato.right - formato.left;
}

MedidaLineas MedidorLineas::medida() const {
  return {[this](std::string_view texto) { return ancho_de(texto); }, ancho_disponible_};
}

// An edit control lays a line out with the script processor when it holds letters of other
// scripts, or letters its font lacks and another font draws; otherwise it may measure with the
// font alone. The line fits when it fits both ways.
int MedidorLineas::ancho_de(std::string_view texto) const {
  constexpr int DEMASIADO = std::numeric_limits<int>::max();
  if (!dc_ || (fuente_ && !*fuente_)) return DEMASIADO;
  const std::wstring unidades = ancho(texto);
  const int n = static_cast<int>(unidades.size());
  if (n == 0) return 0;
  SIZE tamano{};
  if (!GetTextExtentPoint32W(dc_.get(), unidades.c_str(), n, &tamano)) return DEMASIADO;
  SCRIPT_STRING_ANALYSIS analisis = nullptr;
  // The glyph buffer the documentation asks for: 1.5 glyphs a character and 16 more.
  if (FAILED(ScriptStringAnalyse(dc_.get(), unidades.c_str(), n, n + n / 2 + 16, -1,
                                 SSA_GLYPHS | SSA_FALLBACK | SSA_LINK, 0, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, &analisis))) {
    return DEMASIADO;
  }
  const SIZE* guion = ScriptString_pSize(analisis);
  const int ancho_guion = guion ? guion->cx : DEMASIADO;
  ScriptStringFree(&analisis);
  return std::max<int>(tamano.cx, ancho_guion);
}

}  // namespace zelvo
