#include "win/sistema/inicio_automatico_win.h"

#include <windows.h>

#include <vector>

#include "comun/utf16_win.h"
#include "win/sistema/registro_win.h"
#include "win/sistema/reglas.h"

namespace zelvo {

std::string ruta_ejecutable() {
  // Long paths are allowed: grow the buffer until the whole path fits.
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD largo = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (largo == 0) return {};
    if (largo < buffer.size())
      return std::string(sin_comillas(estrecho(std::wstring_view(buffer.data(), largo))));
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

bool inicio_automatico_activo() {
  const auto valor = leer_valor_registro(HKEY_CURRENT_USER, CLAVE_RUN, VALOR_RUN);
  return valor && inicio_automatico_coincide(*valor, ruta_ejecutable());
}

}  // namespace zelvo
