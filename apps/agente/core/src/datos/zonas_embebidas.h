#pragma once
// Layout of the time-zone data generated at build time (see scripts/generar_zonas.py).
// Only zonas.cc and the generated source include this.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace agente::datos {

struct EntradaZona {
  std::string_view nombre;  // IANA name, e.g. "America/Santiago"
  std::uint32_t desde;      // offset of its TZif data in kDatosZonas
  std::uint32_t largo;      // size of its TZif data
};

extern const char kVersionZonas[];
extern const unsigned char kDatosZonas[];
extern const EntradaZona kIndiceZonas[];  // sorted by name, byte order
extern const std::size_t kCantidadZonas;

}  // namespace agente::datos
