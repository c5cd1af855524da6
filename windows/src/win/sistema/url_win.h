#pragma once
// Opening a web address in the user's default browser.

#include <string>
#include <string_view>

#include "modelo/resultado.h"
#include "win/sistema/escritorio_win.h"

namespace zelvo {

// Hands the shell the written form of url that the browser rule accepted (url_para_navegador in
// reglas.h), never the text as given. When the rule refuses it nothing is opened, and the error
// is the user's text saying why; what the shell does with an accepted address is not reported.
agente::Esperado<agente::Nada, std::string> abrir_url(std::string_view url,
                                                      Escritorio& escritorio = escritorio_real());

}  // namespace zelvo
