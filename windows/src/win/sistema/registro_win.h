#pragma once
// The current user's registry, as the program uses it: a few settings under the app key and
// the start-at-logon value under the Run key. Reads never fail loudly (a failure is an absent
// value) and writes report only whether they happened.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "comun/raii_win.h"

namespace zelvo {

// The program's own settings, under HKEY_CURRENT_USER.
inline constexpr std::string_view CLAVE_APP = "Software\\Veltrane\\ZelvoProductividad";
// Start at logon: the value VALOR_INICIO_AUTOMATICO under this key of HKEY_CURRENT_USER.
inline constexpr std::string_view CLAVE_RUN = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view VALOR_INICIO_AUTOMATICO = "ZelvoProductividad";

// An open key: with crear, created when missing, for reading and writing; without it, opened
// for reading. Empty when the call failed.
ClavePropia abrir_clave(HKEY raiz, std::string_view ruta, bool crear);

// A value read as UTF-16 text whatever its type, up to its first NUL; none when the key or
// value is missing or empty, or the read fails.
std::optional<std::string> leer_valor_registro(HKEY raiz, std::string_view ruta, std::string_view valor);

// A value under the app key; none when absent or empty.
std::optional<std::string> leer_ajuste(std::string_view valor);

// Stores texto as REG_SZ under HKEY_CURRENT_USER\ruta, creating the key; true when written.
bool guardar_valor_registro(std::string_view ruta, std::string_view valor, std::string_view texto);

// Deletes a value under HKEY_CURRENT_USER\ruta (the key is created when missing); a missing
// value is no failure, and failures are not reported.
void borrar_valor_registro(std::string_view ruta, std::string_view valor);

// The running executable's full path, without surrounding quotes; empty when unknown.
std::string ruta_ejecutable();

// Whether the Run value starts this executable.
bool inicio_automatico_activo();

}  // namespace zelvo
