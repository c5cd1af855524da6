#pragma once
// Opening a web address in the user's default browser.

#include <string_view>

#include "win/mod/escritorio_win.h"

namespace zelvo {

// Hands url, as given, to the shell's "open" when it is a web address ("http://" or "https://"
// after trimming white space, in any letter case); anything else is silently not opened.
void abrir_url(Escritorio& escritorio, std::string_view url);

}  // namespace zelvo
