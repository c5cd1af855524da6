// A byte stream over one accepted connection: plain TCP or TLS on top of it. The HTTP side of
// the fake server only sees this interface.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "soporte/interno/red.h"
#include "soporte/servidor_falso.h"

namespace agente::pruebas::interno {

class Canal {
 public:
  virtual ~Canal() = default;
  // > 0 bytes read; 0 when the peer ended the stream; < 0 on failure or once the server stops.
  virtual std::ptrdiff_t leer(char* destino, std::size_t capacidad) = 0;
  virtual bool escribir(std::string_view datos) = 0;
  // Orderly end (close_notify first with TLS).
  virtual void cerrar() = 0;
  // Abrupt end: the peer sees a TCP reset.
  virtual void reiniciar() = 0;
};

// Both take ownership of `conexion`. `despertador` is the server's wake-up descriptor.
std::unique_ptr<Canal> abrir_canal_plano(red::Descriptor conexion, red::Descriptor despertador);

class ContextoTls {
 public:
  virtual ~ContextoTls() = default;
  // Runs the handshake; nullptr when it fails (the connection is closed then).
  virtual std::unique_ptr<Canal> abrir(red::Descriptor conexion, red::Descriptor despertador) = 0;
};

// nullptr and a reason in `error` when the material does not load or TLS is not built in.
std::unique_ptr<ContextoTls> crear_contexto_tls(const OpcionesTls& opciones, std::string& error);

// Socket helpers shared by both channels: they wait for readiness and give up when woken.
// recibir_esperando: > 0 bytes, 0 at end of stream, < 0 on failure or stop.
std::ptrdiff_t recibir_esperando(red::Descriptor conexion, char* destino, std::size_t capacidad,
                                 red::Descriptor despertador);
bool enviar_esperando(red::Descriptor conexion, std::string_view datos, red::Descriptor despertador);

}  // namespace agente::pruebas::interno
