#include "win/mod/app_win.h"

namespace zelvo {

void App::revisar_captura() {}

}  // namespace zelvo
