#define _POSIX_C_SOURCE 200809L
/* A C host that links only the shared library: creation fails and succeeds, and every text
 * comes back through agente_liberar_cadena. The data folder is a fresh one under the system's
 * temporary folder. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "agente_c.h"

static int32_t leer_nada(void* contexto, uint8_t* buffer, size_t capacidad) {
  (void)contexto;
  (void)buffer;
  (void)capacidad;
  return 0;
}
static int32_t guardar_nada(void* contexto, const char* token) {
  (void)contexto;
  (void)token;
  return 0;
}
static int32_t borrar_nada(void* contexto) {
  (void)contexto;
  return 0;
}

static int fallos = 0;
static void esperar_texto(const char* esperado, char* obtenido, int linea) {
  if (obtenido == NULL || strcmp(esperado, obtenido) != 0) {
    fprintf(stderr, "linea %d: esperado %s, obtenido %s\n", linea, esperado, obtenido ? obtenido : "(NULL)");
    fallos++;
  }
  agente_liberar_cadena(obtenido);
}

int main(void) {
  AlmacenSeguroC almacen;
  ManejadorAgente* h;
  char config[512];
  char plantilla[] = "/tmp/agente_c_XXXXXX";
  char* carpeta = mkdtemp(plantilla);
  if (carpeta == NULL) return 1;
  almacen.contexto = NULL;
  almacen.leer = leer_nada;
  almacen.guardar = guardar_nada;
  almacen.borrar = borrar_nada;

  esperar_texto("", agente_ultimo_error(), __LINE__);
  if (agente_crear(NULL, almacen) != NULL) fallos++;
  esperar_texto("configuracion no valida", agente_ultimo_error(), __LINE__);

  snprintf(config, sizeof config,
           "{\"urlApi\":\"http://127.0.0.1:9/api\",\"dirDatos\":\"%s\",\"nombreEquipo\":\"pc\","
           "\"versionAgente\":\"0.1.0\",\"versionSo\":\"1\"}",
           carpeta);
  h = agente_crear(config, almacen);
  if (h == NULL) {
    fallos++;
  } else {
    esperar_texto("{\"error\":\"evento de sesion desconocido\",\"ok\":false}", agente_evento_sesion(h, "x"),
                  __LINE__);
    agente_liberar(h);
  }
  {
    char orden[600];
    snprintf(orden, sizeof orden, "rm -rf '%s'", carpeta);
    if (system(orden) != 0) fallos++;
  }
  return fallos == 0 ? 0 : 1;
}
