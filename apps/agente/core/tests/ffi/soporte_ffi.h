/* What the C tests of the interface get from their C++ runner: failure reports into GoogleTest,
 * the fixture's fake municipality server and folder, and an agent on a hand-driven clock. */
#ifndef SOPORTE_FFI_H
#define SOPORTE_FFI_H

#include <stddef.h>
#include <stdint.h>

#include "agente_c.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Records a failure of the running test at that place. */
void ffi_prueba_fallo(const char* archivo, int linea, const char* mensaje);
/* The same for two texts that differ. */
void ffi_prueba_textos_distintos(const char* archivo, int linea, const char* esperado, const char* obtenido);

/* A valid configuration on the fixture's server and folder (valid during the test). */
const char* ffi_prueba_config(void);
/* The fake server's API base, without a trailing "/". */
const char* ffi_prueba_url_api(void);
/* A token the fake server knows, for an agent that starts linked (valid during the test). */
const char* ffi_prueba_token(void);
/* Approves a pending enrolment by its user code; 1 when there was one. */
int ffi_prueba_aprobar(const char* codigo_usuario);
/* How many events and captures the server has accepted. */
size_t ffi_prueba_eventos_recibidos(void);
size_t ffi_prueba_capturas_recibidas(void);

/* agente_crear on the fixture's hand-driven clock; ffi_prueba_avanzar moves it. */
ManejadorAgente* ffi_prueba_crear_con_reloj(const char* config, AlmacenSeguroC almacen);
void ffi_prueba_avanzar(int64_t milisegundos);

/* Callbacks that throw a C++ exception, standing for a fault inside the core. */
int32_t ffi_prueba_leer_que_lanza(void* contexto, uint8_t* buffer, size_t capacidad);
int32_t ffi_prueba_borrar_que_lanza(void* contexto);

#ifdef __cplusplus
}
#endif

#define VERIFICAR(condicion) \
  ((condicion) ? (void)0 : ffi_prueba_fallo(__FILE__, __LINE__, "falso: " #condicion))

/* Compares two texts (either may be NULL). */
#define VERIFICAR_TEXTO(esperado, obtenido) verificar_texto(__FILE__, __LINE__, (esperado), (obtenido))
/* The same, then frees obtenido with agente_liberar_cadena. */
#define VERIFICAR_RESPUESTA(esperado, obtenido) \
  verificar_respuesta(__FILE__, __LINE__, (esperado), (obtenido))
/* obtenido holds parte; obtenido is freed. */
#define VERIFICAR_CONTIENE(parte, obtenido) verificar_contiene(__FILE__, __LINE__, (parte), (obtenido))

#endif /* SOPORTE_FFI_H */
