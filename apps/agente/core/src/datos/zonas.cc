#include "datos/zonas.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "absl/time/internal/cctz/include/cctz/zone_info_source.h"
#include "datos/zonas_embebidas.h"

namespace agente::datos {
namespace {

const EntradaZona* buscar(std::string_view nombre) {
  const EntradaZona* fin = kIndiceZonas + kCantidadZonas;
  const EntradaZona* it = std::lower_bound(
      kIndiceZonas, fin, nombre, [](const EntradaZona& e, std::string_view n) { return e.nombre < n; });
  return (it != fin && it->nombre == nombre) ? it : nullptr;
}

class FuenteEnMemoria final : public cctz::ZoneInfoSource {
 public:
  FuenteEnMemoria(const unsigned char* datos, std::size_t largo) : datos_(datos), resto_(largo) {}

  std::size_t Read(void* destino, std::size_t pedido) override {
    const std::size_t n = std::min(pedido, resto_);
    std::memcpy(destino, datos_, n);
    datos_ += n;
    resto_ -= n;
    return n;
  }

  int Skip(std::size_t salto) override {
    if (salto > resto_) return -1;
    datos_ += salto;
    resto_ -= salto;
    return 0;
  }

  std::string Version() const override { return kVersionZonas; }

 private:
  const unsigned char* datos_;
  std::size_t resto_;
};

// Never falls back to the system's zone files: a name we do not hold is not found.
std::unique_ptr<cctz::ZoneInfoSource> fabrica_embebida(
    const std::string& nombre,
    const std::function<std::unique_ptr<cctz::ZoneInfoSource>(const std::string&)>&) {
  const EntradaZona* e = buscar(nombre);
  if (e == nullptr) return nullptr;
  return std::make_unique<FuenteEnMemoria>(kDatosZonas + e->desde, e->largo);
}

void instalar_fabrica() {
  // A plain global on every platform; assigning it before the first load is enough.
  static std::once_flag una_vez;
  std::call_once(una_vez,
                 [] { absl::time_internal::cctz_extension::zone_info_source_factory = &fabrica_embebida; });
}

}  // namespace

std::string_view version_zonas() { return kVersionZonas; }

std::size_t cantidad_zonas() { return kCantidadZonas; }

bool existe_zona(std::string_view nombre) { return buscar(nombre) != nullptr; }

std::optional<cctz::time_zone> cargar_zona(std::string_view nombre) {
  if (!existe_zona(nombre)) return std::nullopt;
  instalar_fabrica();
  cctz::time_zone zona;
  if (!cctz::load_time_zone(std::string(nombre), &zona)) return std::nullopt;
  return zona;
}

}  // namespace agente::datos
