#include <windows.h>

#include "entorno_prueba.h"

namespace agente::pruebas {

namespace {

std::wstring a_utf16(const std::string& texto) {
  if (texto.empty()) return {};
  const int largo = MultiByteToWideChar(CP_UTF8, 0, texto.data(), static_cast<int>(texto.size()), nullptr, 0);
  std::wstring ancho(static_cast<std::size_t>(largo), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, texto.data(), static_cast<int>(texto.size()), ancho.data(), largo);
  return ancho;
}

}  // namespace

bool fijar_variable_entorno(const std::string& nombre, const std::optional<std::string>& valor) {
  const std::wstring nombre_ancho = a_utf16(nombre);
  if (!valor) return SetEnvironmentVariableW(nombre_ancho.c_str(), nullptr) != 0;
  const std::wstring valor_ancho = a_utf16(*valor);
  return SetEnvironmentVariableW(nombre_ancho.c_str(), valor_ancho.c_str()) != 0;
}

}  // namespace agente::pruebas
