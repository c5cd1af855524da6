#include "win/sistema/registro_win.h"

#include <vector>

#include "comun/utf16_win.h"
#include "texto/texto.h"

namespace zelvo {

ClavePropia abrir_clave(HKEY raiz, std::string_view ruta, bool crear) {
  HKEY clave = nullptr;
  const std::wstring r = ancho(ruta);
  const LSTATUS s = crear ? RegCreateKeyExW(raiz, r.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                            KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &clave, nullptr)
                          : RegOpenKeyExW(raiz, r.c_str(), 0, KEY_QUERY_VALUE, &clave);
  return s == ERROR_SUCCESS ? ClavePropia(clave) : ClavePropia();
}

std::optional<std::string> leer_valor_registro(HKEY raiz, std::string_view ruta, std::string_view valor) {
  const ClavePropia clave = abrir_clave(raiz, ruta, false);
  if (!clave) return std::nullopt;
  const std::wstring nombre = ancho(valor);
  DWORD bytes = 0;
  if (RegQueryValueExW(clave.get(), nombre.c_str(), nullptr, nullptr, nullptr, &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  if (bytes < 2) return std::nullopt;
  std::vector<wchar_t> unidades((bytes + 1) / 2);
  if (RegQueryValueExW(clave.get(), nombre.c_str(), nullptr, nullptr,
                       reinterpret_cast<BYTE*>(unidades.data()), &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring_view texto(unidades.data(), unidades.size());
  if (const auto fin = texto.find(L'\0'); fin != std::wstring_view::npos) texto = texto.substr(0, fin);
  return estrecho(texto);
}

std::optional<std::string> leer_ajuste(std::string_view valor) {
  std::optional<std::string> t = leer_valor_registro(HKEY_CURRENT_USER, CLAVE_APP, valor);
  if (t && t->empty()) return std::nullopt;
  return t;
}

bool guardar_valor_registro(std::string_view ruta, std::string_view valor, std::string_view texto) {
  const ClavePropia clave = abrir_clave(HKEY_CURRENT_USER, ruta, true);
  if (!clave) return false;
  const std::wstring datos = ancho(texto);
  const auto bytes = static_cast<DWORD>((datos.size() + 1) * sizeof(wchar_t));
  return RegSetValueExW(clave.get(), ancho(valor).c_str(), 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(datos.c_str()), bytes) == ERROR_SUCCESS;
}

void borrar_valor_registro(std::string_view ruta, std::string_view valor) {
  const ClavePropia clave = abrir_clave(HKEY_CURRENT_USER, ruta, true);
  if (clave) RegDeleteValueW(clave.get(), ancho(valor).c_str());
}

namespace {

std::string_view sin_comillas_alrededor(std::string_view t) {
  while (!t.empty() && t.front() == '"') t.remove_prefix(1);
  while (!t.empty() && t.back() == '"') t.remove_suffix(1);
  return t;
}

bool igual_ignorando_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto baja = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (baja(a[i]) != baja(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string ruta_ejecutable() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return std::string(sin_comillas_alrededor(estrecho({buffer.data(), n})));
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

bool inicio_automatico_activo() {
  const std::optional<std::string> valor =
      leer_valor_registro(HKEY_CURRENT_USER, CLAVE_RUN, VALOR_INICIO_AUTOMATICO);
  if (!valor) return false;
  return igual_ignorando_ascii(sin_comillas_alrededor(agente::recortar_espacios(*valor)), ruta_ejecutable());
}

}  // namespace zelvo
