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

  // The shared end, not reaching into the shared start, cut forward to where a line begins in
  // both texts: the same units may begin a line in one and continue one in the other.
  std::size_t sufijo = 0;
  while (sufijo < comun - prefijo && viejo[viejo.size() - 1 - sufijo] == nuevo[nuevo.size() - 1 - sufijo])
    ++sufijo;
  const auto empieza_linea = [](std::u16string_view t, std::size_t p) { return p == 0 || t[p - 1] == u'\n'; };
  while (sufijo > 0 &&
         !(empieza_linea(viejo, viejo.size() - sufijo) && empieza_linea(nuevo, nuevo.size() - sufijo)))
    --sufijo;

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

LineasARepintar lineas_a_repintar(int primera_cambiada, int primera_intacta, int lineas_antes,
                                  int lineas_despues, int primera_antes, int primera_despues) {
  const int agregadas = lineas_despues - lineas_antes;
  if (primera_despues == primera_antes) {
    if (agregadas == 0) return {primera_cambiada, primera_intacta};
    return {primera_cambiada, std::nullopt};
  }
  if (primera_despues == primera_antes + agregadas) return {0, primera_intacta + agregadas};
  return {0, std::nullopt};
}

FranjaPixeles franja_a_repintar(const LineasARepintar& lineas, int primera_visible, int alto_linea,
                                int arriba_formato, int alto_area) {
  if (lineas.hasta && *lineas.hasta <= primera_visible) return {};
  const auto arriba_de = [&](int linea) { return arriba_formato + (linea - primera_visible) * alto_linea; };
  FranjaPixeles f{0, alto_area};
  if (lineas.desde > primera_visible) f.arriba = std::min(alto_area, arriba_de(lineas.desde));
  if (lineas.hasta) f.abajo = std::clamp(arriba_de(*lineas.hasta), 0, alto_area);
  return f;
}

}  // namespace zelvo
