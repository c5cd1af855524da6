/*
 * Runs tinyproxy as a child process for tests: a free loopback port is picked, a configuration is
 * written into a temporary folder, and the program is forked and exec'd with it while the parent
 * polls the port until it accepts connections. The constructor allows three tries, because the
 * picked port can be taken before tinyproxy binds it; every failed try leaves pid_ at -1, with its
 * child reaped or stopped. The destructor sends SIGTERM and waits for the child, and registro
 * reads the log file the configuration names.
 */
#include "tinyproxy_pruebas.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace agente::pruebas {

namespace {

constexpr const char* programa = "/usr/bin/tinyproxy";

sockaddr_in direccion_local(std::uint16_t puerto) {
  sockaddr_in direccion{};
  direccion.sin_family = AF_INET;
  direccion.sin_port = htons(puerto);
  direccion.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return direccion;
}

// A port nobody listens on right now. Another process may take it before tinyproxy does; the
// caller then tries again with another.
std::uint16_t puerto_libre() {
  // Binding port 0 lets the kernel choose a free port, read back through getsockname; the socket
  // is closed at once so tinyproxy can bind it. Any failed step yields 0, which arrancar treats as
  // a failed try.
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return 0;
  sockaddr_in direccion = direccion_local(0);
  socklen_t largo = sizeof direccion;
  std::uint16_t puerto = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&direccion), sizeof direccion) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&direccion), &largo) == 0) {
    puerto = ntohs(direccion.sin_port);
  }
  ::close(s);
  return puerto;
}

// A successful connect means something listens on the port; used only as the readiness probe.
bool acepta_conexiones(std::uint16_t puerto) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return false;
  const sockaddr_in direccion = direccion_local(puerto);
  const bool conectado = ::connect(s, reinterpret_cast<const sockaddr*>(&direccion), sizeof direccion) == 0;
  ::close(s);
  return conectado;
}

}  // namespace

Tinyproxy::Tinyproxy(const std::vector<std::uint16_t>& puertos_connect) : carpeta_("tinyproxy") {
  // Retries only on a false return; each false return has already reset pid_, so no child is left
  // running.
  for (int intento = 0; intento < 3; ++intento) {
    if (arrancar(puertos_connect)) return;
  }
  // The message points at the file holding the last child's stdout and stderr.
  throw std::runtime_error("tinyproxy did not start; see " + (carpeta_.ruta() / "salida").string());
}

Tinyproxy::~Tinyproxy() { detener(); }

bool Tinyproxy::arrancar(const std::vector<std::uint16_t>& puertos_connect) {
  puerto_ = puerto_libre();
  if (puerto_ == 0) return false;
  // "registro" is the LogFile named in the configuration and read by registro(); "salida" receives
  // the child's stdout and stderr.
  const std::string configuracion = (carpeta_.ruta() / "tinyproxy.conf").string();
  const std::string registro = (carpeta_.ruta() / "registro").string();
  const std::string salida = (carpeta_.ruta() / "salida").string();
  {
    std::ofstream conf(configuracion, std::ios::trunc);
    conf << "Port " << puerto_ << "\n"
         << "Listen 127.0.0.1\n"
         << "Allow 127.0.0.1\n"
         << "Timeout 30\n"
         << "MaxClients 20\n"
         << "LogFile \"" << registro << "\"\n"
         << "LogLevel Connect\n";
    // One ConnectPort line per allowed port, in the order given.
    for (const std::uint16_t p : puertos_connect) conf << "ConnectPort " << p << "\n";
    // Checks the stream after all writes, before it closes at the end of the block; a failed write
    // counts as a failed try with no child started.
    if (!conf) return false;
  }

  // Everything the child needs is ready before fork: after it, only async-signal-safe calls.
  const char* argumentos[] = {programa, "-d", "-c", configuracion.c_str(), nullptr};
  // Taken before fork so the child can tell whether its parent is still the one that forked it.
  const pid_t padre = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    // Ends with this process even when it dies without running destructors.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, the child has been reparented and getppid
    // differs; it exits instead of running with no owner.
    if (::getppid() != padre) ::_exit(127);
    // If the output file cannot be opened, the child keeps the inherited stdout and stderr.
    const int fd = ::open(salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(fd, STDERR_FILENO);
    }
    ::execv(programa, const_cast<char* const*>(argumentos));
    ::_exit(127);
  }

  // Wait for the port to accept connections, or for the child to end (a port taken meanwhile).
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < limite) {
    if (acepta_conexiones(puerto_)) return true;
    int estado = 0;
    // The child already ended (typically the port was taken): waitpid reaps it and pid_ is cleared
    // so detener never signals a reused pid.
    if (::waitpid(pid_, &estado, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    // Polls every 10 ms until the 10 s limit.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Timed out with the child still running: it is stopped and reaped before the next try.
  detener();
  return false;
}

void Tinyproxy::detener() {
  // No child to stop, so calling detener again, or from the destructor after a failed start, does
  // nothing.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int estado = 0;
  ::waitpid(pid_, &estado, 0);
  pid_ = -1;
}

std::string Tinyproxy::registro() const {
  std::ifstream entrada(carpeta_.ruta() / "registro", std::ios::binary);
  // Reads the whole log as raw bytes; a log that does not exist yet yields an empty string.
  return {std::istreambuf_iterator<char>(entrada), std::istreambuf_iterator<char>()};
}

}  // namespace agente::pruebas
