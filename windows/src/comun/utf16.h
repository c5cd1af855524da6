#pragma once
// UTF-8 inside, UTF-16 at the Windows calls. These are the one pair of conversions; the Win32
// spellings (wchar_t) are in utf16_win.h.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

// UTF-16 of a UTF-8 text. A byte that does not start a well-formed sequence becomes U+FFFD.
std::u16string a_utf16(std::string_view utf8);
// UTF-8 of UTF-16 units; every unpaired surrogate becomes U+FFFD.
std::string desde_utf16(std::u16string_view unidades);
// UTF-8 of UTF-16 units that are valid Unicode; none when an unpaired surrogate is among them.
std::optional<std::string> desde_utf16_estricto(std::u16string_view unidades);
// The units up to the first NUL, or all of them when there is none.
std::u16string_view hasta_nulo(std::u16string_view unidades);

}  // namespace zelvo
