#include "win/mod/hilo_ui_win.h"

// windows.h first: the COM header builds on it.
#include <objbase.h>

#include <cstdint>

namespace zelvo {

ApartamentoCom::ApartamentoCom() {
  // S_FALSE (already initialised this way) also counts, and is balanced by its own uninitialise.
  iniciado_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
}

ApartamentoCom::~ApartamentoCom() {
  if (iniciado_) CoUninitialize();
}

namespace {

// Runs on a thread of the system's pool once the watched thread has ended. Terminated, not
// exited: exiting would run the static destructors and DLL detach code under the feet of the
// agent's threads. The queue is safe on disk; the next start sends what it holds.
VOID CALLBACK al_terminar_hilo(PVOID codigo, BOOLEAN) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(reinterpret_cast<std::uintptr_t>(codigo)));
}

}  // namespace

VigiaHiloUi::VigiaHiloUi(UINT codigo_salida) {
  // A real handle: GetCurrentThread's pseudo-handle would mean whichever thread waits on it.
  hilo_ = OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId());
  if (!hilo_) return;
  if (!RegisterWaitForSingleObject(&espera_, hilo_, al_terminar_hilo,
                                   reinterpret_cast<PVOID>(static_cast<std::uintptr_t>(codigo_salida)),
                                   INFINITE, WT_EXECUTEONLYONCE)) {
    espera_ = nullptr;
  }
}

VigiaHiloUi::~VigiaHiloUi() {
  // Waits for a callback already running, so the handle is closed only once nothing uses it.
  if (espera_) UnregisterWaitEx(espera_, INVALID_HANDLE_VALUE);
  if (hilo_) CloseHandle(hilo_);
}

void terminar_proceso(UINT codigo_salida) {
  // The agent was stopped and the queue is on disk, but the link, unlink and capture workers are
  // never joined and may still be inside the agent. Exiting would run the static destructors (the
  // patterns, the HTTP client's globals, the C runtime's own) under their feet; terminating
  // stops them where they are, and what they left half done is what a stopped program leaves,
  // which the next start mends. If the system refuses, exiting still ends every other thread
  // before any destructor runs.
  TerminateProcess(GetCurrentProcess(), codigo_salida);
  ExitProcess(codigo_salida);
}

}  // namespace zelvo
