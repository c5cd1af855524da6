#include "win/sistema/registro_win.h"

#include <vector>

#include "comun/utf16_win.h"

namespace zelvo {

ClavePropia abrir_clave(HKEY raiz, const std::string& ruta, bool crear) {
  HKEY clave = nullptr;
  const std::wstring r = ancho(ruta);
  const LSTATUS s = crear ? RegCreateKeyExW(raiz, r.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                            KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &clave, nullptr)
                          : RegOpenKeyExW(raiz, r.c_str(), 0, KEY_QUERY_VALUE, &clave);
  return s == ERROR_SUCCESS ? ClavePropia(clave) : ClavePropia();
}

std::optional<std::string> leer_valor_registro(HKEY raiz, const std::string& ruta,
                                               const std::string& nombre) {
  const ClavePropia clave = abrir_clave(raiz, ruta, false);
  if (!clave) return std::nullopt;
  const std::wstring valor = ancho(nombre);
  DWORD bytes = 0;
  if (RegQueryValueExW(clave.get(), valor.c_str(), nullptr, nullptr, nullptr, &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  if (bytes < 2) return std::nullopt;
  std::vector<wchar_t> unidades((bytes + 1) / 2);
  if (RegQueryValueExW(clave.get(), valor.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(unidades.data()),
                       &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring_view texto(unidades.data(), unidades.size());
  if (const auto fin = texto.find(L'\0'); fin != std::wstring_view::npos) texto = texto.substr(0, fin);
  return estrecho(texto);
}

std::optional<std::string> leer_ajuste(const std::string& nombre) {
  std::optional<std::string> t = leer_valor_registro(HKEY_CURRENT_USER, CLAVE_APP, nombre);
  if (t && t->empty()) return std::nullopt;
  return t;
}

bool guardar_valor_registro(const std::string& ruta, const std::string& nombre, const std::string& texto) {
  const ClavePropia clave = abrir_clave(HKEY_CURRENT_USER, ruta, true);
  if (!clave) return false;
  const std::wstring datos = ancho(texto);
  const auto bytes = static_cast<DWORD>((datos.size() + 1) * sizeof(wchar_t));
  return RegSetValueExW(clave.get(), ancho(nombre).c_str(), 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(datos.c_str()), bytes) == ERROR_SUCCESS;
}

void borrar_valor_registro(const std::string& ruta, const std::string& nombre) {
  const ClavePropia clave = abrir_clave(HKEY_CURRENT_USER, ruta, true);
  if (clave) RegDeleteValueW(clave.get(), ancho(nombre).c_str());
}

}  // namespace zelvo
