#include "win/mod/app_win.h"

namespace zelvo {

void App::refrescar(bool) {}

}  // namespace zelvo
