#include "win/sistema/url_win.h"

#include "comun/utf16_win.h"
#include "texto/texto.h"

namespace zelvo {

void abrir_url(const std::string& url, Escritorio& escritorio) {
  const std::string minusculas = agente::a_minusculas(agente::recortar_espacios(url));
  if (minusculas.starts_with("https://") || minusculas.starts_with("http://")) {
    escritorio.abrir_url_shell(ancho(url));
  }
}

}  // namespace zelvo
