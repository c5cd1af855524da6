/* The public header must stand alone for a strict C99 compiler. */
#include "agente_c.h"

int cabecera_c99_usada(void);
int cabecera_c99_usada(void) {
  AlmacenSeguroC almacen = {0, 0, 0, 0};
  return almacen.contexto == 0 ? LARGO_MAXIMO_TOKEN : 0;
}
