// Temporary folders for tests: one fresh folder under the system's temporary directory,
// removed with everything in it when the owner goes away.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>

namespace agente::pruebas {

class CarpetaTemporal {
 public:
  // Throws std::filesystem::filesystem_error when no folder can be created.
  CarpetaTemporal();
  explicit CarpetaTemporal(std::string_view prefijo);
  ~CarpetaTemporal();
  CarpetaTemporal(CarpetaTemporal&& otra) noexcept;
  CarpetaTemporal& operator=(CarpetaTemporal&& otra) noexcept;
  CarpetaTemporal(const CarpetaTemporal&) = delete;
  CarpetaTemporal& operator=(const CarpetaTemporal&) = delete;

  const std::filesystem::path& ruta() const { return ruta_; }

 private:
  void borrar() noexcept;

  std::filesystem::path ruta_;
};

// Fixture base for tests that write files: each test gets its own empty folder.
class PruebaConCarpeta : public ::testing::Test {
 protected:
  const std::filesystem::path& carpeta() const { return carpeta_.ruta(); }

 private:
  CarpetaTemporal carpeta_;
};

}  // namespace agente::pruebas
