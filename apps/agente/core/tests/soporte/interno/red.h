// The handful of socket calls the fake server needs. One file per platform implements them
// (red_posix.cc, red_winsock.cc); everything above this header is platform-free.
//
// Accepted sockets are non-blocking: every wait goes through esperar(), which also watches
// the server's wake-up descriptor, so stopping the server unblocks every thread at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace agente::pruebas::red {

// Wide enough for a POSIX int and a Winsock SOCKET (UINT_PTR) alike.
using Descriptor = std::intptr_t;
inline constexpr Descriptor invalido = -1;

// recibir()/enviar() results below zero.
inline constexpr std::ptrdiff_t pendiente = -1;  // would block: wait and retry
inline constexpr std::ptrdiff_t fallo = -2;

struct Escucha {
  Descriptor descriptor = invalido;
  std::uint16_t puerto = 0;
};

// A listening socket on 127.0.0.1: on `puerto`, or on a port chosen by the system for 0. A given
// port is taken even while connections the server closed on it linger (TIME_WAIT), so a server
// can listen again where it listened before.
std::optional<Escucha> escuchar_loopback(std::uint16_t puerto, std::string& error);

enum class Aceptacion { aceptada, nada, fallo };
// Takes one pending connection from a listening socket (non-blocking). The new socket is
// already non-blocking and has TCP_NODELAY: without it keep-alive requests stall on
// delayed ACKs.
Aceptacion aceptar(Descriptor escucha, Descriptor& conexion);

// > 0 bytes read, 0 at end of stream, or pendiente / fallo.
std::ptrdiff_t recibir(Descriptor d, char* destino, std::size_t capacidad);
// > 0 bytes written, or pendiente / fallo. Never raises SIGPIPE.
std::ptrdiff_t enviar(Descriptor d, const char* datos, std::size_t cantidad);

enum class Direccion { leer, escribir };
enum class Espera { lista, despertada, fallo };
// Blocks until `d` is ready in the given direction or `despertador` becomes readable.
Espera esperar(Descriptor d, Direccion direccion, Descriptor despertador);

void cerrar(Descriptor d);
// Closes with SO_LINGER {1, 0}: the peer gets a reset instead of an orderly end.
void cerrar_con_reinicio(Descriptor d);

// A connected pair: closing `escritura` makes `lectura` readable for good, which wakes every
// esperar() watching it.
struct Despertador {
  Descriptor lectura = invalido;
  Descriptor escritura = invalido;
};
std::optional<Despertador> crear_despertador(std::string& error);
void despertar(Despertador& despertador);
void cerrar(Despertador& despertador);

}  // namespace agente::pruebas::red
