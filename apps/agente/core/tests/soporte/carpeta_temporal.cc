#include "soporte/carpeta_temporal.h"

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <system_error>
#include <utility>

namespace agente::pruebas {
namespace {

std::string nombre_unico(std::string_view prefijo) {
  // The counter keeps names apart within a process, the random part across processes (ctest
  // runs many at once).
  static std::atomic<std::uint64_t> contador{0};
  static const std::uint64_t semilla = [] {
    std::random_device fuente;
    return (static_cast<std::uint64_t>(fuente()) << 32) ^ fuente();
  }();
  std::mt19937_64 mezcla(semilla + contador.fetch_add(1));
  static constexpr char hex[] = "0123456789abcdef";
  std::string nombre(prefijo);
  nombre += '-';
  std::uint64_t valor = mezcla();
  for (int i = 0; i < 12; ++i, valor >>= 4) nombre += hex[valor & 0xf];
  return nombre;
}

}  // namespace

CarpetaTemporal::CarpetaTemporal() : CarpetaTemporal("zelvo-prueba") {}

CarpetaTemporal::CarpetaTemporal(std::string_view prefijo) {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int intento = 0;; ++intento) {
    std::filesystem::path candidata = base / nombre_unico(prefijo);
    std::error_code error;
    if (std::filesystem::create_directory(candidata, error)) {
      ruta_ = std::move(candidata);
      return;
    }
    // An existing folder means a name clash: try another name. Anything else is final.
    if (error || intento >= 100) {
      throw std::filesystem::filesystem_error("cannot create a temporary folder", candidata, error);
    }
  }
}

CarpetaTemporal::~CarpetaTemporal() { borrar(); }

CarpetaTemporal::CarpetaTemporal(CarpetaTemporal&& otra) noexcept : ruta_(std::exchange(otra.ruta_, {})) {}

CarpetaTemporal& CarpetaTemporal::operator=(CarpetaTemporal&& otra) noexcept {
  if (this != &otra) {
    borrar();
    ruta_ = std::exchange(otra.ruta_, {});
  }
  return *this;
}

void CarpetaTemporal::borrar() noexcept {
  if (ruta_.empty()) return;
  std::error_code error;
  std::filesystem::remove_all(ruta_, error);
  if (error) {
    // Windows refuses to delete read-only files: make everything writable and try again.
    for (auto it = std::filesystem::recursive_directory_iterator(ruta_, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      std::error_code ignorado;
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add, ignorado);
    }
    error.clear();
    std::filesystem::remove_all(ruta_, error);
  }
  ruta_.clear();
}

}  // namespace agente::pruebas
