#pragma once
// What main sets up on the UI thread before anything else runs on it: the COM apartment that
// the shell's calls need, and the watch that ends the process when the UI thread ends some
// other way than by main returning; and how main ends the process.

#include <windows.h>

namespace zelvo {

// The exit code of a process whose UI thread ended under it (main returns 0).
inline constexpr UINT SALIDA_SIN_HILO_UI = 1;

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

// Ends the process with codigo_salida as soon as the calling thread ends while this exists.
// Without its UI thread the agent would go on sending heartbeats from its other threads with
// no icon, no windows and no samples, and keep the single-instance mutex from a new start.
// The system's thread pool waits on the thread; no thread of ours is woken for it. Going away
// stops the watch (main returning is the normal end).
class VigiaHiloUi {
 public:
  explicit VigiaHiloUi(UINT codigo_salida);
  ~VigiaHiloUi();
  VigiaHiloUi(const VigiaHiloUi&) = delete;
  VigiaHiloUi& operator=(const VigiaHiloUi&) = delete;

  // Whether the thread is watched (the system may refuse the handle or the wait).
  bool vigilando() const { return espera_ != nullptr; }

 private:
  HANDLE hilo_ = nullptr;
  HANDLE espera_ = nullptr;
};

// Ends the process with codigo_salida once main is done with it, without running static
// destructors: workers that are never joined may still use those objects. Never returns.
[[noreturn]] void terminar_proceso(UINT codigo_salida);

}  // namespace zelvo
