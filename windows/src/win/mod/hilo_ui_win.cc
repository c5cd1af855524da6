#include "win/mod/hilo_ui_win.h"

// windows.h first: the COM header builds on it.
#include <objbase.h>

namespace zelvo {

ApartamentoCom::ApartamentoCom() {
  // S_FALSE (already initialised this way) also counts, and is balanced by its own uninitialise.
  iniciado_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
}

ApartamentoCom::~ApartamentoCom() {
  if (iniciado_) CoUninitialize();
}

}  // namespace zelvo
