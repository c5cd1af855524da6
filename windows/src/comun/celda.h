#pragma once
// The UI thread's cells. The program's state (`App`) lives on the UI thread only, and its
// window procedures are re-entered from inside some Windows calls: a message box, a tracked
// menu, window creation and showing all run nested message loops or send messages. A handler
// that still held a piece of state across such a call would find it changed under it, or change
// it under its caller.
//
// So every mutable field is a `Celda`: it is borrowed briefly, shared for reading or exclusive
// for writing, and a conflicting borrow is a programming fault that ends the process at once
// rather than corrupting state. The calls that can re-enter are made through wrappers that first
// check `exigir_sin_prestamos`: a hold across them is caught on every run, not only on the runs
// where a message happens to arrive.

#include <cstdint>
#include <utility>

namespace zelvo {

// Ends the process with a message on standard error. Never returns.
[[noreturn]] void fallo_de_programa(const char* que);

// Borrows currently held on this thread, over every cell.
int prestamos_activos();
// A fault when any borrow is held on this thread; llamada names the call about to be made.
void exigir_sin_prestamos(const char* llamada);

namespace detalle {
void contar_prestamo(int delta);
}

template <class T>
class Celda {
 public:
  Celda() = default;
  explicit Celda(T valor) : valor_(std::move(valor)) {}
  Celda(const Celda&) = delete;
  Celda& operator=(const Celda&) = delete;

  class Lectura {
   public:
    explicit Lectura(const Celda& c) : c_(&c) {
      if (c.escritor_) fallo_de_programa("celda leida mientras se escribe");
      ++c.lectores_;
      detalle::contar_prestamo(1);
    }
    Lectura(const Lectura&) = delete;
    Lectura& operator=(const Lectura&) = delete;
    ~Lectura() {
      --c_->lectores_;
      detalle::contar_prestamo(-1);
    }
    const T& operator*() const { return c_->valor_; }
    const T* operator->() const { return &c_->valor_; }

   private:
    const Celda* c_;
  };

  class Escritura {
   public:
    explicit Escritura(Celda& c) : c_(&c) {
      if (c.escritor_ || c.lectores_ > 0) fallo_de_programa("celda tomada dos veces");
      c.escritor_ = true;
      detalle::contar_prestamo(1);
    }
    Escritura(const Escritura&) = delete;
    Escritura& operator=(const Escritura&) = delete;
    ~Escritura() {
      c_->escritor_ = false;
      detalle::contar_prestamo(-1);
    }
    T& operator*() const { return c_->valor_; }
    T* operator->() const { return &c_->valor_; }

   private:
    Celda* c_;
  };

  [[nodiscard]] Lectura leer() const { return Lectura(*this); }
  [[nodiscard]] Escritura escribir() { return Escritura(*this); }
  // A copy of the value, the borrow released at once.
  T copia() const { return *leer(); }
  void poner(T valor) { *escribir() = std::move(valor); }

 private:
  T valor_{};
  mutable int lectores_ = 0;
  bool escritor_ = false;
};

}  // namespace zelvo
