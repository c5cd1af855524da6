#include "win/sistema/registro_win.h"

#include <vector>

#include "comun/utf16_win.h"

namespace zelvo {

ClavePropia abrir_clave(HKEY raiz, const std::string& ruta, bool crear) {
  HKEY clave = nullptr;
  const std::wstring ruta_w = ancho(ruta);
  const LSTATUS r = crear ? RegCreateKeyExW(raiz, ruta_w.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                            KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &clave, nullptr)
                          : RegOpenKeyExW(raiz, ruta_w.c_str(), 0, KEY_QUERY_VALUE, &clave);
  if (r != ERROR_SUCCESS) return ClavePropia();
  return ClavePropia(clave);
}

std::optional<std::string> leer_valor_registro(HKEY raiz, const std::string& ruta,
                                               const std::string& nombre) {
  const ClavePropia clave = abrir_clave(raiz, ruta, false);
  if (!clave) return std::nullopt;
  const std::wstring nombre_w = ancho(nombre);
  DWORD tamano = 0;
  if (RegQueryValueExW(clave.get(), nombre_w.c_str(), nullptr, nullptr, nullptr, &tamano) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  if (tamano < 2) return std::nullopt;
  // An odd size still gets its last byte a whole unit.
  std::vector<wchar_t> unidades((tamano + 1) / 2);
  if (RegQueryValueExW(clave.get(), nombre_w.c_str(), nullptr, nullptr,
                       reinterpret_cast<BYTE*>(unidades.data()), &tamano) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  const std::wstring_view todo(unidades.data(), unidades.size());
  const auto fin = todo.find(L'\0');
  return estrecho(fin == std::wstring_view::npos ? todo : todo.substr(0, fin));
}

std::optional<std::string> leer_ajuste(const std::string& nombre) {
  auto valor = leer_valor_registro(HKEY_CURRENT_USER, CLAVE_APP, nombre);
  if (valor && valor->empty()) return std::nullopt;
  return valor;
}

bool guardar_valor_registro(const std::string& ruta, const std::string& nombre, const std::string& texto) {
  const ClavePropia clave = abrir_clave(HKEY_CURRENT_USER, ruta, true);
  if (!clave) return false;
  const std::wstring datos = ancho(texto);
  const DWORD bytes = static_cast<DWORD>((datos.size() + 1) * sizeof(wchar_t));
  return RegSetValueExW(clave.get(), ancho(nombre).c_str(), 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(datos.c_str()), bytes) == ERROR_SUCCESS;
}

void borrar_valor_registro(const std::string& ruta, const std::string& nombre) {
  const ClavePropia clave = abrir_clave(HKEY_CURRENT_USER, ruta, true);
  if (!clave) return;
  RegDeleteValueW(clave.get(), ancho(nombre).c_str());
}

}  // namespace zelvo
