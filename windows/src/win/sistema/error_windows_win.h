#pragma once
// Windows error codes as the user reads them: the system's message and the HRESULT.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

namespace zelvo {

// The system's message for an HRESULT (ntdll's table for NTSTATUS codes), as it comes; none
// when the system has none.
std::optional<std::string> mensaje_sistema(std::uint32_t hresult);

// The message without trailing white space and the code in parentheses, or only the code.
std::string texto_error_windows(std::uint32_t hresult);

// The HRESULT of GetLastError, read at once.
std::uint32_t hresult_ultimo_error();

}  // namespace zelvo
