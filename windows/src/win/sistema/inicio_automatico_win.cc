#include "win/mod/app_win.h"

namespace zelvo {

void App::cambiar_inicio_automatico(bool) {}

}  // namespace zelvo
