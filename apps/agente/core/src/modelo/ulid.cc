#include "modelo/ulid.h"

#include <chrono>
#include <cstddef>
#include <random>

#include "modelo/aleatorio.h"
#include "modelo/evento.h"

namespace agente {

namespace {

constexpr char kAlfabeto[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// Each thread draws from its own generator, seeded once from the system's secure source, so
// that ids are made without a lock.
class GeneradorUlid {
 public:
  GeneradorUlid() {
    std::array<std::uint32_t, 8> semilla{};
    if (!llenar_aleatorio_sistema(std::as_writable_bytes(std::span(semilla)))) {
      // No system source: the clock and this object's address still keep threads apart.
      const auto ahora = std::chrono::high_resolution_clock::now().time_since_epoch().count();
      const auto direccion = reinterpret_cast<std::uintptr_t>(this);
      semilla[0] = static_cast<std::uint32_t>(ahora);
      semilla[1] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(ahora) >> 32);
      semilla[2] = static_cast<std::uint32_t>(direccion);
      semilla[3] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(direccion) >> 32);
    }
    std::seed_seq secuencia(semilla.begin(), semilla.end());
    motor_.seed(secuencia);
  }

  std::array<std::uint8_t, 10> bits() {
    std::array<std::uint8_t, 10> r{};
    const std::uint64_t a = motor_();
    const std::uint64_t b = motor_();
    for (std::size_t i = 0; i < 8; ++i) r[i] = static_cast<std::uint8_t>(a >> (8 * i));
    r[8] = static_cast<std::uint8_t>(b);
    r[9] = static_cast<std::uint8_t>(b >> 8);
    return r;
  }

 private:
  std::mt19937_64 motor_;
};

}  // namespace

std::string codificar_ulid(std::uint64_t milisegundos, const std::array<std::uint8_t, 10>& aleatorio) {
  std::string s(kLargoUlid, '0');
  // Time: 48 bits in 10 characters (the first carries only 3 bits).
  for (int i = 9; i >= 0; --i) {
    s[static_cast<std::size_t>(i)] = kAlfabeto[milisegundos & 31];
    milisegundos >>= 5;
  }
  // Randomness: 80 bits, 5 bits per character, most significant first.
  std::size_t bit = 0;
  for (std::size_t i = 10; i < kLargoUlid; ++i, bit += 5) {
    unsigned valor = 0;
    for (std::size_t j = 0; j < 5; ++j) {
      const std::size_t b = bit + j;
      valor = (valor << 1) | ((aleatorio[b / 8] >> (7 - b % 8)) & 1u);
    }
    s[i] = kAlfabeto[valor];
  }
  return s;
}

std::string nuevo_ulid() {
  thread_local GeneradorUlid generador;
  const auto ahora =
      std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
  const auto ms =
      static_cast<std::uint64_t>(ahora.time_since_epoch().count()) & ((std::uint64_t{1} << 48) - 1);
  return codificar_ulid(ms, generador.bits());
}

}  // namespace agente
