#pragma once
// The settings' and the token store's decisions that need no Windows call: comparing the start
// at logon value with this executable, which addresses may open in the browser, and the text of
// a Windows error code.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

// Every leading and trailing double quote removed.
std::string_view sin_comillas(std::string_view texto);

// The Run value that starts this executable at logon: its path in double quotes.
std::string valor_inicio_automatico(std::string_view ruta_ejecutable);

// Whether a Run value starts this executable: white space and quotes around it are ignored,
// ASCII letters compare without case, every other byte must match, and nothing may follow the
// path (an argument makes it a different command).
bool inicio_automatico_coincide(std::string_view valor, std::string_view ruta_ejecutable);

// Only web addresses are handed to the shell: "http://" or "https://" after trimming and
// lower-casing.
bool url_abrible(std::string_view url);

// HRESULT_FROM_WIN32: a code that is 0 or negative as a 32-bit signed value stays; any other
// keeps its low 16 bits under the Win32 facility with the failure bit.
std::uint32_t hresult_de_win32(std::uint32_t codigo);

// An HRESULT as "0x" and eight upper-case hexadecimal digits.
std::string hex_hresult(std::uint32_t hresult);

// Codes with this bit set are NTSTATUS values: their text is in ntdll's table, under the
// code without the bit.
inline constexpr std::uint32_t BIT_NTSTATUS = 0x10000000;

// The user's text of a Windows error: the system's message without its trailing white space,
// a blank and the code in parentheses; only the code when there is no message.
std::string texto_error_windows(const std::optional<std::string>& mensaje_sistema, std::uint32_t hresult);

}  // namespace zelvo
