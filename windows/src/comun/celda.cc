#include "comun/celda.h"

#include <cstdio>
#include <cstdlib>

namespace zelvo {

namespace {
thread_local int prestamos = 0;
}

void fallo_de_programa(const char* que) {
  std::fprintf(stderr, "fallo de programa: %s\n", que);
  std::fflush(stderr);
  std::abort();
}

int prestamos_activos() { return prestamos; }

void exigir_sin_prestamos(const char* llamada) {
  if (prestamos == 0) return;
  std::fprintf(stderr, "fallo de programa: estado de la aplicacion tomado durante %s\n", llamada);
  std::fflush(stderr);
  std::abort();
}

namespace detalle {
void contar_prestamo(int delta) { prestamos += delta; }
}  // namespace detalle

}  // namespace zelvo
