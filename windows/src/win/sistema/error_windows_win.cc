/*
 * Turns an HRESULT into text for the user. Codes with BIT_NTSTATUS set take their message from
 * ntdll's table, and all others take it from the system's. FormatMessageW allocates the text, and
 * a local-memory owner frees it on every return.
 */
#include "win/sistema/error_windows_win.h"

#include <string_view>

#include "comun/raii_win.h"
#include "comun/utf16_win.h"
#include "win/sistema/reglas.h"

namespace zelvo {

std::optional<std::string> mensaje_sistema(std::uint32_t hresult) {
  DWORD banderas = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS;
  HMODULE modulo = nullptr;
  DWORD codigo = hresult;
  if (hresult & BIT_NTSTATUS) {
    modulo = GetModuleHandleW(L"ntdll.dll");
    if (!modulo) return std::nullopt;
    banderas |= FORMAT_MESSAGE_FROM_HMODULE;
    // Clears the flag bit so that ntdll's table is looked up by the plain code.
    codigo = hresult & ~BIT_NTSTATUS;
  } else {
    banderas |= FORMAT_MESSAGE_FROM_SYSTEM;
  }
  wchar_t* texto = nullptr;
  // With ALLOCATE_BUFFER the buffer argument receives the address of the allocated text.
  const DWORD largo =
      FormatMessageW(banderas, modulo, codigo, 0, reinterpret_cast<wchar_t*>(&texto), 0, nullptr);
  // Takes ownership before any check, so the buffer is freed even when the call failed or the text
  // is empty.
  const MemoriaLocalPropia memoria(texto);
  if (largo == 0 || !texto) return std::nullopt;
  return estrecho(std::wstring_view(texto, largo));
}

std::string texto_error_windows(std::uint32_t hresult) {
  return texto_error_windows(mensaje_sistema(hresult), hresult);
}

// Must run directly after the failing call, since later calls may overwrite the thread's last
// error.
std::uint32_t hresult_ultimo_error() { return hresult_de_win32(GetLastError()); }

}  // namespace zelvo
