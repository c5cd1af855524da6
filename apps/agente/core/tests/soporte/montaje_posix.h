// A small tmpfs mounted on a folder for the length of a test: a disk that fills up, or one
// nobody may write to. POSIX only, and only for root; a test that cannot mount one skips.
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace agente::pruebas {

// Unmounted when the owner goes away.
class Montaje {
 public:
  Montaje(const std::filesystem::path& carpeta, const char* opciones, unsigned long banderas = 0)
      : carpeta_(carpeta) {
    std::filesystem::create_directories(carpeta);
    if (::mount("tmpfs", carpeta.c_str(), "tmpfs", banderas, opciones) == 0) {
      montado_ = true;
    } else {
      error_ = std::strerror(errno);
    }
  }
  Montaje(const Montaje&) = delete;
  Montaje& operator=(const Montaje&) = delete;
  ~Montaje() {
    if (montado_) ::umount2(carpeta_.c_str(), MNT_DETACH);
  }

  bool montado() const { return montado_; }
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path carpeta_;
  bool montado_ = false;
  std::string error_;
};

}  // namespace agente::pruebas
