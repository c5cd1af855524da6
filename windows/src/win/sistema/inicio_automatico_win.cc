#include "win/sistema/inicio_automatico_win.h"

#include <vector>

#include "comun/utf16_win.h"
#include "texto/texto.h"
#include "win/mod/app_win.h"
#include "win/sistema/registro_win.h"

namespace zelvo {

namespace {

constexpr const char* ERROR_INICIO_AUTOMATICO = "No se pudo activar el inicio automático.";

std::string_view sin_comillas_alrededor(std::string_view t) {
  while (!t.empty() && t.front() == '"') t.remove_prefix(1);
  while (!t.empty() && t.back() == '"') t.remove_suffix(1);
  return t;
}

bool igual_ignorando_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto baja = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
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
  const std::optional<std::string> valor = leer_valor_registro(HKEY_CURRENT_USER, CLAVE_RUN, VALOR_RUN);
  if (!valor) return false;
  return igual_ignorando_ascii(sin_comillas_alrededor(agente::recortar_espacios(*valor)), ruta_ejecutable());
}

void App::cambiar_inicio_automatico(bool activar) {
  if (activar) {
    std::string valor = "\"";
    valor += ruta_ejecutable();
    valor += '"';
    if (!guardar_valor_registro(CLAVE_RUN, VALOR_RUN, valor)) {
      mensaje_estado.poner(std::string(ERROR_INICIO_AUTOMATICO));
    }
  } else {
    borrar_valor_registro(CLAVE_RUN, VALOR_RUN);
  }
  actualizar_ventanas();
}

}  // namespace zelvo
