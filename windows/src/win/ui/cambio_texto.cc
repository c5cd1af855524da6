#include "win/ui/cambio_texto.h"

#include <algorithm>

namespace zelvo {

std::optional<CambioTexto> cambio_texto(std::u16string_view viejo, std::u16string_view nuevo) {
  if (viejo == nuevo) return std::nullopt;
  const std::size_t comun = std::min(viejo.size(), nuevo.size());

  // The shared start, cut back to the end of its last whole line.
  std::size_t prefijo = 0;
  while (prefijo < comun && viejo[prefijo] == nuevo[prefijo]) ++prefijo;
  while (prefijo > 0 && viejo[prefijo - 1] != u'\n') --prefijo;

  // The shared end, not reaching into the shared start, cut forward to a line's beginning.
  std::size_t sufijo = 0;
  while (sufijo < comun - prefijo && viejo[viejo.size() - 1 - sufijo] == nuevo[nuevo.size() - 1 - sufijo])
    ++sufijo;
  while (sufijo > 0) {
    const std::size_t desde = viejo.size() - sufijo;
    if (desde == prefijo || viejo[desde - 1] == u'\n') break;
    --sufijo;
  }

  return CambioTexto{prefijo, viejo.size() - prefijo - sufijo,
                     std::u16string(nuevo.substr(prefijo, nuevo.size() - prefijo - sufijo))};
}

std::size_t trasladar_posicion(std::size_t posicion, const CambioTexto& cambio) {
  if (posicion <= cambio.inicio) return posicion;
  const std::size_t fin = cambio.inicio + cambio.quitados;
  if (posicion >= fin) return posicion - cambio.quitados + cambio.puesto.size();
  return cambio.inicio + std::min(posicion - cambio.inicio, cambio.puesto.size());
}

int primera_linea_tras_cambio(int primera_visible, int primera_intacta, int lineas_antes,
                              int lineas_despues) {
  // A reader at the top sees what comes in at the top: the status lines, and the whole text when
  // the area starts empty.
  if (primera_visible == 0 || primera_intacta > primera_visible) return primera_visible;
  return std::max(0, primera_visible + (lineas_despues - lineas_antes));
}

}  // namespace zelvo
