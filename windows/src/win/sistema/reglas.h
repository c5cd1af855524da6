#pragma once
// The settings' and the token store's decisions that need no Windows call: comparing the start
// at logon value with this executable, what the browser is handed for a web address, and the
// text of a Windows error code.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agente/direccion.h"

namespace zelvo {

// Every leading and trailing double quote removed.
std::string_view sin_comillas(std::string_view texto);

// The Run value that starts this executable at logon: its path in double quotes.
std::string valor_inicio_automatico(std::string_view ruta_ejecutable);

// Whether a Run value starts this executable: white space and quotes around it are ignored,
// ASCII letters compare without case, every other byte must match, and nothing may follow the
// path (an argument makes it a different command).
bool inicio_automatico_coincide(std::string_view valor, std::string_view ruta_ejecutable);

// Why an address the program was given (by the server, or read back from the registry) did not
// open in the browser: short, in the user's words, without the address itself.
inline constexpr std::string_view URL_DEMASIADO_LARGA =
    "No se abrió el portal: la dirección es demasiado larga.";
inline constexpr std::string_view URL_NO_VALIDA = "No se abrió el portal: la dirección no es válida.";
inline constexpr std::string_view URL_SIN_HTTPS = "No se abrió el portal: la dirección no usa HTTPS.";
inline constexpr std::string_view URL_CON_CREDENCIALES =
    "No se abrió el portal: la dirección incluye un usuario o una contraseña.";
inline constexpr std::string_view URL_CARACTERES_NO_PERMITIDOS =
    "No se abrió el portal: la dirección tiene caracteres no permitidos.";

std::string_view texto_url_rechazada(agente::RechazoNavegador motivo);

// What the shell is handed for a web address: the written form that the core's rule for the
// browser checked (agente/direccion.h), never the text as it came; or, when the rule refuses it,
// the user's text saying why nothing opens.
agente::Esperado<std::string, std::string> url_para_navegador(std::string_view url);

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
