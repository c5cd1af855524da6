/*
 * Helpers for the standalone test servers: an atomic file write and a way to learn when to stop.
 * tomar_senales_de_final blocks SIGTERM and SIGINT and turns them into a readable descriptor.
 * esperar_final polls that descriptor together with standard input, and returns on a signal, end
 * of input or a read error.
 */
#include "soporte/programa_comun.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>

namespace agente::pruebas::programa {

bool escribir_atomico(const std::filesystem::path& destino, const std::string& contenido) {
  std::filesystem::path temporal = destino;
  temporal += ".tmp";
  {
    std::ofstream salida(temporal, std::ios::binary | std::ios::trunc);
    salida << contenido;
    salida.flush();
    if (!salida) return false;
  }
  std::error_code error;
  std::filesystem::rename(temporal, destino, error);
  return !error;
}

int tomar_senales_de_final(const char* programa) {
  // Signals are taken synchronously through a descriptor, so no handler runs on some
  // arbitrary thread in the middle of the server's work.
  sigset_t terminar;
  sigemptyset(&terminar);
  sigaddset(&terminar, SIGTERM);
  sigaddset(&terminar, SIGINT);
  if (::pthread_sigmask(SIG_BLOCK, &terminar, nullptr) != 0) return -1;
  const int senales = ::signalfd(-1, &terminar, SFD_CLOEXEC);
  if (senales < 0) {
    const std::string mensaje = std::string(programa) + ": signalfd";
    std::perror(mensaje.c_str());
  }
  return senales;
}

void esperar_final(int senales) {
  pollfd vigilados[2]{};
  vigilados[0].fd = senales;
  vigilados[0].events = POLLIN;
  vigilados[1].fd = STDIN_FILENO;
  vigilados[1].events = POLLIN;
  for (;;) {
    // Waits with no timeout; an interrupted poll is retried, and any other failure ends the wait.
    if (::poll(vigilados, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Any report on the signal descriptor ends the wait; the signal itself is never read from it.
    if (vigilados[0].revents != 0) return;
    if (vigilados[1].revents & (POLLERR | POLLNVAL)) {
      // No usable standard input: signals alone end the program.
      vigilados[1].fd = -1;
      continue;
    }
    if (vigilados[1].revents != 0) {
      char descarte[4096];
      const ssize_t n = ::read(STDIN_FILENO, descarte, sizeof descarte);
      // End of input or a hard read error ends the wait; the data read is thrown away.
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
    }
  }
}

}  // namespace agente::pruebas::programa
