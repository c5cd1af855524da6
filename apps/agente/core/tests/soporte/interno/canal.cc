/*
 * Waiting send and receive loops for the non-blocking sockets, plus the plain TCP channel built on
 * them. recibir_esperando and enviar_esperando retry whenever red reports pendiente, blocking in
 * red::esperar until the socket is ready or the wake-up descriptor turns readable; a wake-up or a
 * failed wait becomes a failure result. CanalPlano forwards to these loops and owns the connection
 * descriptor, which it closes in its destructor; it only watches the wake-up descriptor and never
 * closes it.
 */
#include "soporte/interno/canal.h"

namespace agente::pruebas::interno {

std::ptrdiff_t recibir_esperando(red::Descriptor conexion, char* destino, std::size_t capacidad,
                                 red::Descriptor despertador) {
  for (;;) {
    const std::ptrdiff_t n = red::recibir(conexion, destino, capacidad);
    // red::fallo is -2, so it is turned into -1 to leave callers only the sign to check, as the
    // Canal contract says.
    if (n != red::pendiente) return n == red::fallo ? -1 : n;
    if (red::esperar(conexion, red::Direccion::leer, despertador) != red::Espera::lista) return -1;
  }
}

// Non-blocking sends may be partial: if 10 000 bytes go in and send takes 6 000, the prefix is
// dropped and the remaining 4 000 go next round. Empty data returns true without calling send.
bool enviar_esperando(red::Descriptor conexion, std::string_view datos, red::Descriptor despertador) {
  while (!datos.empty()) {
    const std::ptrdiff_t n = red::enviar(conexion, datos.data(), datos.size());
    if (n == red::fallo) return false;
    if (n == red::pendiente) {
      if (red::esperar(conexion, red::Direccion::escribir, despertador) != red::Espera::lista) {
        return false;
      }
      continue;
    }
    datos.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

namespace {

class CanalPlano final : public Canal {
 public:
  CanalPlano(red::Descriptor conexion, red::Descriptor despertador)
      : conexion_(conexion), despertador_(despertador) {}
  ~CanalPlano() override { cerrar(); }

  std::ptrdiff_t leer(char* destino, std::size_t capacidad) override {
    return recibir_esperando(conexion_, destino, capacidad, despertador_);
  }

  bool escribir(std::string_view datos) override { return enviar_esperando(conexion_, datos, despertador_); }

  // Setting invalido makes the destructor's later call a no-op, because red::cerrar skips
  // invalido.
  void cerrar() override {
    red::cerrar(conexion_);
    conexion_ = red::invalido;
  }

  void reiniciar() override {
    red::cerrar_con_reinicio(conexion_);
    conexion_ = red::invalido;
  }

 private:
  // Owned: closed by cerrar, reiniciar or the destructor.
  red::Descriptor conexion_;
  // Only watched, never closed here.
  red::Descriptor despertador_;
};

}  // namespace

std::unique_ptr<Canal> abrir_canal_plano(red::Descriptor conexion, red::Descriptor despertador) {
  return std::make_unique<CanalPlano>(conexion, despertador);
}

}  // namespace agente::pruebas::interno
