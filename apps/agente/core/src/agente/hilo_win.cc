#include <windows.h>

#include <string>

#include "agente/hilo.h"

namespace agente {

void nombrar_hilo_actual(const char* nombre) {
  // SetThreadDescription arrived with Windows 10 1607; looked up at run time so that the
  // program still starts on systems without it.
  using Funcion = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  auto describir =
      reinterpret_cast<Funcion>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
  if (describir == nullptr) return;
  // The names given here are ASCII.
  std::wstring ancho;
  for (const char* c = nombre; *c != '\0'; ++c)
    ancho.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*c)));
  (void)describir(GetCurrentThread(), ancho.c_str());
}

}  // namespace agente
