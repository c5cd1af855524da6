#include "win/mod/app_win.h"

namespace zelvo {

Fuentes App::obtener_fuentes() { return {}; }

}  // namespace zelvo
