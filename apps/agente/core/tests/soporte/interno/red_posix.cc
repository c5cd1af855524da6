/*
 * The POSIX side of red.h, over BSD sockets and poll(), where a Descriptor holds a plain int file
 * descriptor. Every socket is close-on-exec, and the listener and accepted sockets are
 * non-blocking. A would-block result therefore comes back as pendiente, and the caller then blocks
 * in esperar, which polls the socket together with the wake-up socketpair. The wake-up signal is
 * end of stream on the socketpair's reading end, caused by closing its writing end.
 */
#include "soporte/interno/red.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace agente::pruebas::red {
namespace {

int nativo(Descriptor d) { return static_cast<int>(d); }

std::string describir(const char* que) { return std::string(que) + ": " + std::strerror(errno); }

// Reads the current flags and adds O_NONBLOCK, so flags already set are kept.
bool sin_bloqueo(int d) {
  const int banderas = ::fcntl(d, F_GETFL, 0);
  return banderas >= 0 && ::fcntl(d, F_SETFL, banderas | O_NONBLOCK) == 0;
}

// EINTR counts as pending, so an interrupted call is retried after a wait instead of failing.
bool es_pendiente(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

}  // namespace

// With puerto 0 the system picks the port, and getsockname reads it back; for example a chosen
// 54321 is returned in host order through ntohs.
std::optional<Escucha> escuchar_loopback(std::uint16_t puerto, std::string& error) {
  const int d = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (d < 0) {
    error = describir("socket");
    return std::nullopt;
  }
  sockaddr_in direccion{};
  direccion.sin_family = AF_INET;
  direccion.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  direccion.sin_port = htons(puerto);
  socklen_t largo = sizeof direccion;
  // Without it on every listener the port stays taken while the connections closed on it linger
  // (they inherit the option from the listener, and a new bind needs it on both sides).
  const int uno = 1;
  ::setsockopt(d, SOL_SOCKET, SO_REUSEADDR, &uno, sizeof uno);
  if (::bind(d, reinterpret_cast<sockaddr*>(&direccion), sizeof direccion) != 0 ||
      ::listen(d, SOMAXCONN) != 0 || ::getsockname(d, reinterpret_cast<sockaddr*>(&direccion), &largo) != 0 ||
      !sin_bloqueo(d)) {
    // describir runs before close, so errno still holds the code of whichever of the four steps
    // failed.
    error = describir("listen on 127.0.0.1");
    ::close(d);
    return std::nullopt;
  }
  return Escucha{d, ntohs(direccion.sin_port)};
}

Aceptacion aceptar(Descriptor escucha, Descriptor& conexion) {
  // accept4 makes the new socket close-on-exec and non-blocking in the same call. Because the
  // listener is non-blocking, an empty backlog shows up as EAGAIN and is reported as nada.
  const int d = ::accept4(nativo(escucha), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (d < 0) {
    // A client that gave up between the readiness and the accept is not our failure.
    if (es_pendiente(errno) || errno == ECONNABORTED || errno == EPROTO) return Aceptacion::nada;
    return Aceptacion::fallo;
  }
  const int uno = 1;
  ::setsockopt(d, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno);
  conexion = d;
  return Aceptacion::aceptada;
}

std::ptrdiff_t recibir(Descriptor d, char* destino, std::size_t capacidad) {
  // An orderly end from the peer is a 0 return, passed through as end of stream.
  const ssize_t n = ::recv(nativo(d), destino, capacidad, 0);
  if (n >= 0) return n;
  return es_pendiente(errno) ? pendiente : fallo;
}

std::ptrdiff_t enviar(Descriptor d, const char* datos, std::size_t cantidad) {
  // With MSG_NOSIGNAL a write to a peer that went away fails with EPIPE, which es_pendiente
  // rejects, so the result is fallo.
  const ssize_t n = ::send(nativo(d), datos, cantidad, MSG_NOSIGNAL);
  if (n >= 0) return n;
  return es_pendiente(errno) ? pendiente : fallo;
}

Espera esperar(Descriptor d, Direccion direccion, Descriptor despertador) {
  pollfd vigilados[2]{};
  vigilados[0].fd = nativo(d);
  vigilados[0].events = direccion == Direccion::leer ? POLLIN : POLLOUT;
  vigilados[1].fd = nativo(despertador);
  vigilados[1].events = POLLIN;
  for (;;) {
    // A timeout of -1 means only readiness, the wake-up or an error ends the wait.
    const int n = ::poll(vigilados, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Espera::fallo;
    }
    // The wake-up is checked first, so a stop wins even when the socket is ready at the same time.
    if (vigilados[1].revents != 0) return Espera::despertada;
    // An error or hang-up counts as ready: the next recv/send reports it.
    if (vigilados[0].revents != 0) return Espera::lista;
  }
}

void cerrar(Descriptor d) {
  if (d != invalido) ::close(nativo(d));
}

void cerrar_con_reinicio(Descriptor d) {
  if (d == invalido) return;
  const linger sin_espera{1, 0};
  ::setsockopt(nativo(d), SOL_SOCKET, SO_LINGER, &sin_espera, sizeof sin_espera);
  ::close(nativo(d));
}

std::optional<Despertador> crear_despertador(std::string& error) {
  int par[2];
  // par[0] is the reading end and par[1] the writing end. Nothing is ever written: only closing
  // the writing end matters.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, par) != 0) {
    error = describir("socketpair");
    return std::nullopt;
  }
  return Despertador{par[0], par[1]};
}

// A second call does nothing, since the writing end is already invalido and cerrar skips it.
void despertar(Despertador& despertador) {
  cerrar(despertador.escritura);
  despertador.escritura = invalido;
}

void cerrar(Despertador& despertador) {
  cerrar(despertador.lectura);
  cerrar(despertador.escritura);
  // Resetting to empty descriptors makes a repeated cerrar harmless.
  despertador = Despertador{};
}

}  // namespace agente::pruebas::red
