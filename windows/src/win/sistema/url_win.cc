#include "win/sistema/url_win.h"

#include <utility>

#include "comun/utf16_win.h"
#include "win/sistema/reglas.h"

namespace zelvo {

agente::Esperado<agente::Nada, std::string> abrir_url(std::string_view url, Escritorio& escritorio) {
  agente::Esperado<std::string, std::string> escrita = url_para_navegador(url);
  if (!escrita) return agente::inesperado(std::move(escrita).error());
  escritorio.abrir_url_shell(ancho(*escrita));
  return agente::Nada{};
}

}  // namespace zelvo
