#pragma once
// A value that can only be reached while its mutex is held: `bloquear` hands out a guard, and
// the value is read and written through the guard alone. No path leads to the value without
// the lock, so a forgotten lock is a compile error rather than a race.

#include <mutex>
#include <utility>

namespace agente {

template <class T>
class Protegido {
 public:
  // Holds the mutex from construction to destruction. Not re-entrant: a thread that holds one
  // guard and asks for another deadlocks.
  class Guardia {
   public:
    Guardia(Guardia&&) noexcept = default;
    Guardia& operator=(Guardia&&) = delete;
    Guardia(const Guardia&) = delete;
    Guardia& operator=(const Guardia&) = delete;

    T& operator*() const { return *valor_; }
    T* operator->() const { return valor_; }

   private:
    friend class Protegido;
    Guardia(std::mutex& mutex, T& valor) : cerrojo_(mutex), valor_(&valor) {}

    std::unique_lock<std::mutex> cerrojo_;
    T* valor_;
  };

  template <class... A>
  explicit Protegido(std::in_place_t, A&&... argumentos) : valor_(std::forward<A>(argumentos)...) {}
  Protegido(const Protegido&) = delete;
  Protegido& operator=(const Protegido&) = delete;

  [[nodiscard]] Guardia bloquear() { return Guardia(mutex_, valor_); }

 private:
  std::mutex mutex_;
  T valor_;
};

}  // namespace agente
