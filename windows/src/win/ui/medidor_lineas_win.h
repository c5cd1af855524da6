#pragma once
// The status window's text area measured as it lays its lines out: its own font on a device
// context of its own, and the width of its formatting rectangle.

#include <windows.h>

#include <optional>
#include <string_view>

#include "comun/raii_win.h"
#include "win/ui/texto_estado.h"

namespace zelvo {

// The width of the edit control's formatting rectangle, in pixels: the width of its visual
// lines. Sends it a message: no cell may be borrowed.
int ancho_formato(HWND edicion);

class MedidorLineas {
 public:
  // Asks the edit control for its font and formatting rectangle, which sends it messages: no
  // cell may be borrowed. A control that cannot be measured measures every text as too wide.
  explicit MedidorLineas(HWND edicion);
  MedidorLineas(const MedidorLineas&) = delete;
  MedidorLineas& operator=(const MedidorLineas&) = delete;

  // The measure for componer_texto_estado; it refers to this measurer, which must outlive it.
  MedidaLineas medida() const;

 private:
  int ancho_de(std::string_view texto) const;

  DcPantalla dc_;
  std::optional<Seleccion> fuente_;
  int ancho_disponible_ = 0;
};

}  // namespace zelvo
