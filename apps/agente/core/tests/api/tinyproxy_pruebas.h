// A real HTTP proxy for tests: Debian's tinyproxy, started in the foreground on a free port of
// 127.0.0.1 with a configuration of its own, and stopped with its owner (native build only).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "soporte/carpeta_temporal.h"

namespace agente::pruebas {

class Tinyproxy {
 public:
  // CONNECT is allowed only to the given ports. Throws std::runtime_error when the proxy does
  // not start accepting connections within 10 s.
  explicit Tinyproxy(const std::vector<std::uint16_t>& puertos_connect);
  ~Tinyproxy();
  Tinyproxy(const Tinyproxy&) = delete;
  Tinyproxy& operator=(const Tinyproxy&) = delete;

  std::uint16_t puerto() const { return puerto_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(puerto_); }
  // What it logged so far: one "Request (file descriptor N): ..." line per request it took.
  std::string registro() const;

 private:
  bool arrancar(const std::vector<std::uint16_t>& puertos_connect);
  void detener();

  CarpetaTemporal carpeta_;
  std::uint16_t puerto_ = 0;
  pid_t pid_ = -1;
};

}  // namespace agente::pruebas
