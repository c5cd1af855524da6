#include "win/mod/app_win.h"

namespace zelvo {

void App::muestrear() {}

}  // namespace zelvo
