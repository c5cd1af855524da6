/*
 * The Winsock side of red.h. A Descriptor holds a SOCKET, and propio maps INVALID_SOCKET to
 * invalido so higher layers see a single invalid value. Both functions that create sockets first
 * run iniciar_winsock, which starts Winsock once per process. Waits use WSAPoll on the socket and
 * the wake-up descriptor. Because there is no socketpair(), the wake-up pair is a loopback TCP
 * connection set up through the shared escucha_loopback helper.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>
#include <mutex>

#include "soporte/interno/red.h"

namespace agente::pruebas::red {
namespace {

SOCKET nativo(Descriptor d) { return static_cast<SOCKET>(d); }
Descriptor propio(SOCKET s) { return s == INVALID_SOCKET ? invalido : static_cast<Descriptor>(s); }

// Winsock keeps its last error in WSAGetLastError rather than errno, so the message carries that
// number.
std::string describir(const char* que) {
  return std::string(que) + ": Winsock error " + std::to_string(::WSAGetLastError());
}

// Winsock needs one WSAStartup per process before any socket call; it is never undone, since
// sockets may live until the process ends.
bool iniciar_winsock(std::string& error) {
  static std::once_flag una_vez;
  // The result is kept in a static, so after one failed WSAStartup every later call reports the
  // same error without trying again.
  static int resultado = 0;
  std::call_once(una_vez, [] {
    WSADATA datos;
    resultado = ::WSAStartup(MAKEWORD(2, 2), &datos);
  });
  if (resultado != 0) error = "WSAStartup: error " + std::to_string(resultado);
  return resultado == 0;
}

// FIONBIO with a nonzero value switches the socket to non-blocking mode.
bool sin_bloqueo(SOCKET s) {
  u_long uno = 1;
  return ::ioctlsocket(s, FIONBIO, &uno) == 0;
}

// WSAEINTR counts as pending, so an interrupted call is retried after a wait.
bool es_pendiente(int error) { return error == WSAEWOULDBLOCK || error == WSAEINTR; }

// recv and send take an int length: a 3 GiB request is cut to INT_MAX (2147483647) bytes. The
// caller sees a short transfer, which the waiting loops already handle.
int acotar(std::size_t n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

// Winsock lets a listener take a port whose closed connections linger without any option
// (SO_REUSEADDR would let it take a port another socket listens on).
SOCKET escucha_loopback(sockaddr_in& direccion, std::uint16_t puerto = 0) {
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return s;
  direccion = sockaddr_in{};
  direccion.sin_family = AF_INET;
  direccion.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  direccion.sin_port = htons(puerto);
  // getsockname needs an int length on Winsock; it fills in the port the system chose when puerto
  // is 0.
  int largo = sizeof direccion;
  if (::bind(s, reinterpret_cast<sockaddr*>(&direccion), sizeof direccion) != 0 ||
      ::listen(s, SOMAXCONN) != 0 || ::getsockname(s, reinterpret_cast<sockaddr*>(&direccion), &largo) != 0) {
    ::closesocket(s);
    // Leaves the error report to the caller.
    return INVALID_SOCKET;
  }
  return s;
}

}  // namespace

std::optional<Escucha> escuchar_loopback(std::uint16_t puerto, std::string& error) {
  if (!iniciar_winsock(error)) return std::nullopt;
  sockaddr_in direccion{};
  const SOCKET s = escucha_loopback(direccion, puerto);
  // escucha_loopback leaves the socket blocking, which crear_despertador relies on for its accept;
  // only the server's listener is switched to non-blocking here.
  if (s == INVALID_SOCKET || !sin_bloqueo(s)) {
    error = describir("listen on 127.0.0.1");
    if (s != INVALID_SOCKET) ::closesocket(s);
    return std::nullopt;
  }
  return Escucha{propio(s), ntohs(direccion.sin_port)};
}

Aceptacion aceptar(Descriptor escucha, Descriptor& conexion) {
  // On the non-blocking listener an empty backlog gives WSAEWOULDBLOCK, and a client that reset
  // before the accept gives WSAECONNRESET; both count as nada.
  const SOCKET s = ::accept(nativo(escucha), nullptr, nullptr);
  if (s == INVALID_SOCKET) {
    const int error = ::WSAGetLastError();
    if (es_pendiente(error) || error == WSAECONNRESET) return Aceptacion::nada;
    return Aceptacion::fallo;
  }
  // A socket that cannot be made non-blocking is dropped and reported as nada, so the server keeps
  // accepting instead of stopping.
  if (!sin_bloqueo(s)) {
    ::closesocket(s);
    return Aceptacion::nada;
  }
  const BOOL uno = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&uno), sizeof uno);
  conexion = propio(s);
  return Aceptacion::aceptada;
}

std::ptrdiff_t recibir(Descriptor d, char* destino, std::size_t capacidad) {
  // The length is clamped through acotar; a return of 0 means the peer ended the stream.
  const int n = ::recv(nativo(d), destino, acotar(capacidad), 0);
  if (n >= 0) return n;
  return es_pendiente(::WSAGetLastError()) ? pendiente : fallo;
}

std::ptrdiff_t enviar(Descriptor d, const char* datos, std::size_t cantidad) {
  const int n = ::send(nativo(d), datos, acotar(cantidad), 0);
  if (n >= 0) return n;
  return es_pendiente(::WSAGetLastError()) ? pendiente : fallo;
}

// POLLRDNORM and POLLWRNORM are the read and write readiness flags WSAPoll takes.
Espera esperar(Descriptor d, Direccion direccion, Descriptor despertador) {
  WSAPOLLFD vigilados[2]{};
  vigilados[0].fd = nativo(d);
  vigilados[0].events = direccion == Direccion::leer ? POLLRDNORM : POLLWRNORM;
  vigilados[1].fd = nativo(despertador);
  vigilados[1].events = POLLRDNORM;
  for (;;) {
    const int n = ::WSAPoll(vigilados, 2, -1);
    if (n == SOCKET_ERROR) {
      if (::WSAGetLastError() == WSAEINTR) continue;
      return Espera::fallo;
    }
    // The wake-up is checked first, so a stop wins over a socket that is ready at the same time.
    if (vigilados[1].revents != 0) return Espera::despertada;
    // An error or hang-up counts as ready: the next recv/send reports it.
    if (vigilados[0].revents != 0) return Espera::lista;
  }
}

void cerrar(Descriptor d) {
  if (d != invalido) ::closesocket(nativo(d));
}

void cerrar_con_reinicio(Descriptor d) {
  if (d == invalido) return;
  // l_onoff 1 with l_linger 0 makes closesocket send a reset instead of an orderly end.
  linger sin_espera{};
  sin_espera.l_onoff = 1;
  sin_espera.l_linger = 0;
  ::setsockopt(nativo(d), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&sin_espera),
               sizeof sin_espera);
  ::closesocket(nativo(d));
}

// Winsock has no socketpair(): a loopback connection stands in for it.
std::optional<Despertador> crear_despertador(std::string& error) {
  if (!iniciar_winsock(error)) return std::nullopt;
  sockaddr_in direccion{};
  // The listener gets a system-chosen port, which escucha_loopback writes back into direccion for
  // the connect.
  const SOCKET escucha = escucha_loopback(direccion);
  if (escucha == INVALID_SOCKET) {
    error = describir("wake-up listener");
    return std::nullopt;
  }
  const SOCKET escritura = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  SOCKET lectura = INVALID_SOCKET;
  if (escritura != INVALID_SOCKET &&
      ::connect(escritura, reinterpret_cast<sockaddr*>(&direccion), sizeof direccion) == 0) {
    // The connect is blocking and has already completed, so this accept returns the server end of
    // the same connection.
    lectura = ::accept(escucha, nullptr, nullptr);
  }
  // describir runs before any closesocket, so WSAGetLastError still reports the connect or accept
  // failure.
  if (lectura == INVALID_SOCKET) error = describir("wake-up connection");
  ::closesocket(escucha);
  // The listener is closed on both paths, since only the connected pair is kept.
  if (lectura == INVALID_SOCKET) {
    if (escritura != INVALID_SOCKET) ::closesocket(escritura);
    return std::nullopt;
  }
  // The accepted end is the one watched for readability, and the connecting end is closed to wake
  // it.
  return Despertador{propio(lectura), propio(escritura)};
}

// Closing the writing end makes the reading end report end of stream to every WSAPoll watching it.
// A second call does nothing.
void despertar(Despertador& despertador) {
  cerrar(despertador.escritura);
  despertador.escritura = invalido;
}

// The writing end may already be invalido after despertar; cerrar skips it.
void cerrar(Despertador& despertador) {
  cerrar(despertador.lectura);
  cerrar(despertador.escritura);
  despertador = Despertador{};
}

}  // namespace agente::pruebas::red
