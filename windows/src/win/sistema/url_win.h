#pragma once
// Opening a web address in the user's default browser.

#include <string>

#include "win/mod/escritorio_win.h"

namespace zelvo {

// Only http and https addresses are opened, exactly as given (untrimmed); anything else is
// silently ignored. Nothing is reported either way.
void abrir_url(const std::string& url, Escritorio& escritorio = escritorio_real());

}  // namespace zelvo
