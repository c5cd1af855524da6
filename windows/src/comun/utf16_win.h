#pragma once
// The UTF-16 conversions in the spelling of the Windows calls (wchar_t is 16 bits there).

#include <string>
#include <string_view>

#include "comun/utf16.h"

namespace zelvo {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

// NUL-terminated UTF-16 for a Windows call: pass .c_str().
inline std::wstring ancho(std::string_view utf8) {
  const std::u16string u = a_utf16(utf8);
  return std::wstring(u.begin(), u.end());
}

// Lossy UTF-8 of units a Windows call wrote.
inline std::string estrecho(std::wstring_view unidades) {
  return desde_utf16(
      std::u16string_view(reinterpret_cast<const char16_t*>(unidades.data()), unidades.size()));
}

}  // namespace zelvo
