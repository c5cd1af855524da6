#include "win/sistema/url_win.h"

#include "comun/utf16_win.h"
#include "win/sistema/reglas.h"

namespace zelvo {

void abrir_url(const std::string& url, Escritorio& escritorio) {
  if (url_abrible(url)) escritorio.abrir_url_shell(ancho(url));
}

}  // namespace zelvo
