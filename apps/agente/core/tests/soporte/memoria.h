// The process's peak resident memory, for tests that bound what an operation may hold. Each
// test runs in its own process under CTest, so the peak before an operation is the baseline it
// is compared with; where the system lets the peak be reset (Linux), it is reset first, so that
// the bound holds also when several tests share a process.
//
//   MedidorMemoria medidor;
//   ... the operation ...
//   EXPECT_LT(medidor.crecimiento(), 32u << 20);
#pragma once

#include <cstddef>

namespace agente::pruebas {

// ThreadSanitizer keeps several bytes of shadow for every byte the program touches: the
// resident size then says little about what the program itself holds.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kMemoriaDistorsionada = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kMemoriaDistorsionada = true;
#else
inline constexpr bool kMemoriaDistorsionada = false;
#endif
#else
inline constexpr bool kMemoriaDistorsionada = false;
#endif

// Bytes; 0 when the system does not say.
std::size_t memoria_pico();
// Makes the peak the current resident size, where the system allows it.
bool reiniciar_memoria_pico();

class MedidorMemoria {
 public:
  MedidorMemoria() {
    (void)reiniciar_memoria_pico();
    base_ = memoria_pico();
  }
  // How far the peak rose above the baseline.
  std::size_t crecimiento() const {
    const std::size_t ahora = memoria_pico();
    return ahora > base_ ? ahora - base_ : 0;
  }
  // Whether the system reports a peak at all, and one that measures the program.
  bool disponible() const { return base_ != 0 && !kMemoriaDistorsionada; }

 private:
  std::size_t base_ = 0;
};

}  // namespace agente::pruebas
