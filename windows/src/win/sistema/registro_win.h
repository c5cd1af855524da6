#pragma once
// The program's registry routines. Reads never fail loudly: any failure is an absent value,
// which every caller takes as "not set". Texts are REG_SZ, NUL-terminated UTF-16.

#include <windows.h>

#include <optional>
#include <string>

#include "comun/raii_win.h"

namespace zelvo {

// The program's own settings, under HKEY_CURRENT_USER.
inline constexpr const char* CLAVE_APP = "Software\\Veltrane\\ZelvoProductividad";
inline constexpr const char* VALOR_API_URL = "apiUrl";
inline constexpr const char* VALOR_ULTIMO_SLUG = "ultimoSlug";
inline constexpr const char* VALOR_PORTAL_BASE = "portalBase";
// Start at logon, under HKEY_CURRENT_USER.
inline constexpr const char* CLAVE_RUN = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* VALOR_RUN = "ZelvoProductividad";
// The Windows build, under HKEY_LOCAL_MACHINE (read only).
inline constexpr const char* CLAVE_VERSION_WINDOWS = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
inline constexpr const char* VALOR_COMPILACION = "CurrentBuildNumber";

// With crear: opened for reading and writing, made when missing. Without: opened for reading.
ClavePropia abrir_clave(HKEY raiz, const std::string& ruta, bool crear);

// The value as text, whatever its registry type: the units before the first NUL (all of them
// when there is none), unpaired surrogates as U+FFFD. None when absent, unreadable or empty.
std::optional<std::string> leer_valor_registro(HKEY raiz, const std::string& ruta, const std::string& nombre);

// A value of the program's key; an empty text counts as absent.
std::optional<std::string> leer_ajuste(const std::string& nombre);

// Writes a REG_SZ under HKEY_CURRENT_USER, making the key when missing; true when written.
bool guardar_valor_registro(const std::string& ruta, const std::string& nombre, const std::string& texto);

// Deletes a value under HKEY_CURRENT_USER. The key is made when missing; a missing value is no
// failure, and no failure is reported.
void borrar_valor_registro(const std::string& ruta, const std::string& nombre);

}  // namespace zelvo
