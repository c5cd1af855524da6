#include <windows.h>

#include <string>

#include "api/entorno.h"

namespace agente {

namespace {

// Variable names are ASCII here; a UTF-16 conversion of the name is still the honest one.
std::wstring a_utf16(std::string_view texto) {
  if (texto.empty()) return {};
  const int largo = MultiByteToWideChar(CP_UTF8, 0, texto.data(), static_cast<int>(texto.size()), nullptr, 0);
  std::wstring ancho(static_cast<std::size_t>(largo), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, texto.data(), static_cast<int>(texto.size()), ancho.data(), largo);
  return ancho;
}

// Unpaired surrogates become U+FFFD, as WideCharToMultiByte does on its own.
std::string a_utf8(const std::wstring& texto) {
  if (texto.empty()) return {};
  const int largo = WideCharToMultiByte(CP_UTF8, 0, texto.data(), static_cast<int>(texto.size()), nullptr, 0,
                                        nullptr, nullptr);
  std::string estrecho(static_cast<std::size_t>(largo), '\0');
  WideCharToMultiByte(CP_UTF8, 0, texto.data(), static_cast<int>(texto.size()), estrecho.data(), largo,
                      nullptr, nullptr);
  return estrecho;
}

}  // namespace

std::optional<std::string> leer_variable_entorno(std::string_view nombre) {
  const std::wstring nombre_ancho = a_utf16(nombre);
  // The value may change between the two calls: grow and ask again until it fits.
  std::wstring valor(64, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD largo =
        GetEnvironmentVariableW(nombre_ancho.c_str(), valor.data(), static_cast<DWORD>(valor.size()));
    if (largo == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (largo < valor.size()) {
      valor.resize(largo);
      return a_utf8(valor);
    }
    valor.assign(largo, L'\0');
  }
}

}  // namespace agente
