#pragma once
// Move-only owners for the Win32 handles the program makes. Each releases its handle with the
// matching call when it goes away; copies are deleted.

#include <windows.h>
// windows.h first: the COM header builds on it.
#include <objbase.h>

#include <utility>

namespace zelvo {

// A null handle counts as none; callers turn INVALID_HANDLE_VALUE into null before wrapping.
template <class H, class Liberar>
class Propio {
 public:
  Propio() = default;
  explicit Propio(H h) : h_(h) {}
  Propio(const Propio&) = delete;
  Propio& operator=(const Propio&) = delete;
  Propio(Propio&& otro) noexcept : h_(std::exchange(otro.h_, H{})) {}
  Propio& operator=(Propio&& otro) noexcept {
    if (this != &otro) {
      reset();
      h_ = std::exchange(otro.h_, H{});
    }
    return *this;
  }
  ~Propio() { reset(); }

  H get() const { return h_; }
  explicit operator bool() const { return h_ != H{}; }
  H release() { return std::exchange(h_, H{}); }
  void reset(H h = H{}) {
    if (h_ != H{}) Liberar{}(h_);
    h_ = h;
  }

 private:
  H h_{};
};

struct CerrarHandle {
  void operator()(HANDLE h) const { CloseHandle(h); }
};
struct CerrarClave {
  void operator()(HKEY h) const { RegCloseKey(h); }
};
struct BorrarObjeto {
  void operator()(HGDIOBJ h) const { DeleteObject(h); }
};
struct BorrarDc {
  void operator()(HDC h) const { DeleteDC(h); }
};
struct DestruirIcono {
  void operator()(HICON h) const { DestroyIcon(h); }
};
struct DestruirMenu {
  void operator()(HMENU h) const { DestroyMenu(h); }
};
struct CerrarEscritorio {
  void operator()(HDESK h) const { CloseDesktop(h); }
};
struct LiberarLocal {
  void operator()(HLOCAL h) const { LocalFree(h); }
};
struct LiberarTareaCom {
  void operator()(void* p) const { CoTaskMemFree(p); }
};

using HandlePropio = Propio<HANDLE, CerrarHandle>;
using ClavePropia = Propio<HKEY, CerrarClave>;
using BitmapPropio = Propio<HBITMAP, BorrarObjeto>;
using DcPropio = Propio<HDC, BorrarDc>;
using IconoPropio = Propio<HICON, DestruirIcono>;
using MenuPropio = Propio<HMENU, DestruirMenu>;
using EscritorioPropio = Propio<HDESK, CerrarEscritorio>;
// Memory the system allocated with LocalAlloc for us (FormatMessageW, CommandLineToArgvW).
using MemoriaLocalPropia = Propio<HLOCAL, LiberarLocal>;
// Memory a shell or COM call allocated with CoTaskMemAlloc for us (SHGetKnownFolderPath).
using MemoriaComPropia = Propio<void*, LiberarTareaCom>;

// A device context from GetDC, given back with ReleaseDC.
class DcPantalla {
 public:
  explicit DcPantalla(HWND ventana) : ventana_(ventana), dc_(GetDC(ventana)) {}
  DcPantalla(const DcPantalla&) = delete;
  DcPantalla& operator=(const DcPantalla&) = delete;
  ~DcPantalla() {
    if (dc_) ReleaseDC(ventana_, dc_);
  }
  HDC get() const { return dc_; }
  explicit operator bool() const { return dc_ != nullptr; }

 private:
  HWND ventana_;
  HDC dc_;
};

// An object selected into a DC, selected out again when this goes away. The selection can
// fail (a bitmap selected into another DC, an object the DC cannot take): check it before
// drawing into the DC.
class Seleccion {
 public:
  Seleccion(HDC dc, HGDIOBJ objeto) : dc_(dc), anterior_(SelectObject(dc, objeto)) {}
  Seleccion(const Seleccion&) = delete;
  Seleccion& operator=(const Seleccion&) = delete;
  ~Seleccion() {
    if (*this) SelectObject(dc_, anterior_);
  }
  // Whether the object is now selected.
  explicit operator bool() const { return anterior_ && anterior_ != HGDI_ERROR; }

 private:
  HDC dc_;
  HGDIOBJ anterior_;
};

}  // namespace zelvo
