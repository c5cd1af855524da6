#pragma once
// What main sets up on the UI thread before anything else runs on it: the COM apartment that
// the shell's calls need.

#include <windows.h>

namespace zelvo {

// COM on the calling thread, apartment-threaded and without OLE1 DDE, as ShellExecuteW needs
// for the shell extensions it may load; uninitialised again when this goes away. A thread that
// is already in a multithreaded apartment keeps it, and is then not uninitialised here.
class ApartamentoCom {
 public:
  ApartamentoCom();
  ~ApartamentoCom();
  ApartamentoCom(const ApartamentoCom&) = delete;
  ApartamentoCom& operator=(const ApartamentoCom&) = delete;

  // Whether this initialised COM on the thread (and so uninitialises it).
  bool iniciado() const { return iniciado_; }

 private:
  bool iniciado_ = false;
};

}  // namespace zelvo
