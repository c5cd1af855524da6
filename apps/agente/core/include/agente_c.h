/*
 * The agent core for C hosts.
 *
 * A host creates one agent with agente_crear, starts it with agente_iniciar, feeds it samples,
 * session events, permission reports and screen captures, starts and ends a link, reads the
 * status, and finally releases it with agente_liberar (which stops it first).
 *
 * Texts. Every text given to a function is a NUL-terminated UTF-8 string, only read during the
 * call. Every text a function returns is allocated here, belongs to the caller and must be given
 * back with agente_liberar_cadena, and with nothing else. Returned texts never hold a NUL byte
 * before their end.
 *
 * Replies. Functions that can fail return JSON: {"ok":true} on success, and on failure an object
 * {"error":"<text>","ok":false}.
 *
 * Threads. Every function may be called from any thread, and several agents may exist at once.
 * A handle must not be used after agente_liberar, nor passed to agente_liberar while another call
 * with it is running. No C++ exception or other fault leaves these functions.
 */
#ifndef AGENTE_C_H
#define AGENTE_C_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The capacity in bytes of the buffer handed to AlmacenSeguroC.leer. */
#define LARGO_MAXIMO_TOKEN 4096

/* An agent, from agente_crear until agente_liberar. Opaque. */
typedef struct ManejadorAgente ManejadorAgente;

/*
 * The host's secure store for the agent token, passed to agente_crear by value and kept by the
 * agent until agente_liberar has returned; contexto must stay valid until then. All three
 * callbacks are required. They may be called from any thread (the creating thread, the agent's
 * sync thread, or the thread of agente_detener, agente_liberar or agente_desvincular) and must
 * never call back into this interface for the same agent: guardar runs while the agent holds its
 * state lock.
 */
typedef struct AlmacenSeguroC {
  /* Passed unchanged as the first argument of every callback. */
  void* contexto;
  /* Copies the stored token into buffer (capacidad bytes, zero-filled), its bytes as stored.
   * Returns the token's length in bytes, 0 when none is stored, a negative value on failure.
   * A stored token the agent could never send (longer than capacidad, holding a byte
   * other than visible ASCII, blank or tab, or a blank at either end) counts as none: the agent
   * starts unlinked and deletes it through borrar. */
  int32_t (*leer)(void* contexto, uint8_t* buffer, size_t capacidad);
  /* Stores token (NUL-terminated UTF-8). The text is freed once the call returns: copy it to
   * keep it. Returns 0 on success, any other value is a failure code. */
  int32_t (*guardar)(void* contexto, const char* token);
  /* Deletes the stored token. Returns 0 on success, any other value is a failure code. */
  int32_t (*borrar)(void* contexto);
} AlmacenSeguroC;

/*
 * Creates an agent from its configuration (JSON object or array, see Config) and the token store,
 * whose leer is called once, on this thread. The sync thread does not run until agente_iniciar.
 * Returns NULL on failure, with the reason in agente_ultimo_error: "configuracion no valida" for
 * a NULL or non-UTF-8 config, "argumentos no validos" for a store missing a callback, the JSON
 * reader's message (ending in " at line L column C") for an unreadable config, or the agent's
 * error text. The caller owns the handle and releases it with agente_liberar.
 */
ManejadorAgente* agente_crear(const char* config, AlmacenSeguroC almacen);

/* Stops the agent (blocking: joins the sync thread and runs a last sync cycle on this thread),
 * then frees the handle. NULL: nothing. */
void agente_liberar(ManejadorAgente* agente);

/* Starts the sync thread unless it runs. NULL: nothing. */
void agente_iniciar(ManejadorAgente* agente);

/* Stops the sync thread and runs one last sync cycle on this thread (blocking). May be called
 * again, and agente_iniciar may follow. NULL: nothing. */
void agente_detener(ManejadorAgente* agente);

/* The status as JSON (members in a fixed order: fase, actividad, estadoLatido, enLinea,
 * pendientes, capturasPendientes, permisos, permisosFaltantes, requiereAviso, revocado,
 * vinculacion, errorVinculacion, trabajador, municipalidad, politica, ultimoError, ultimoLatido,
 * versionAgente, urlApi). NULL handle: the failure reply "agente nulo". Free the result with
 * agente_liberar_cadena. */
char* agente_estado(ManejadorAgente* agente);

/* Starts linking to the municipality identified by slug (one blocking HTTPS request). Success:
 * {"ok":true,"vinculacion":{"codigoUsuario":...,"expiraEn":...,"urlVerificacion":...}}. NULL
 * handle, NULL or non-UTF-8 slug: the failure reply "argumentos no validos". Free the result with
 * agente_liberar_cadena. */
char* agente_iniciar_vinculacion(ManejadorAgente* agente, const char* slug);

/* Drops the pending link. NULL: nothing. */
void agente_cancelar_vinculacion(ManejadorAgente* agente);

/* Uploads what is recorded (blocking sync cycle on this thread), deletes the token through the
 * store and leaves the agent unlinked. NULL handle: the failure reply "agente nulo". Free the
 * result with agente_liberar_cadena. */
char* agente_desvincular(ManejadorAgente* agente);

/* Records a session event by its name: "inicio", "fin", "bloqueo", "desbloqueo", "suspension",
 * "reanudacion", "pausa" or "reanudacion_pausa", exactly. NULL handle, NULL or non-UTF-8 name:
 * "argumentos no validos"; another name: "evento de sesion desconocido". Free the result with
 * agente_liberar_cadena. */
char* agente_evento_sesion(ManejadorAgente* agente, const char* nombre);

/* Feeds one sample: {"app":{"bundleId":...,"nombre":...}|null,"titulo":...|null,
 * "dominio":...|null,"inactivoSeg":<number>}, or the array of those values. A text that does not
 * read, or a NULL argument, is ignored. */
void agente_registrar_muestra(ManejadorAgente* agente, const char* muestra);

/* Reports the host's permissions: {"accesibilidad":b,"grabacionPantalla":b,"automatizacion":b},
 * all three required, or the array of those values. A text that does not read, or a NULL
 * argument, is ignored. */
void agente_fijar_permisos(ManejadorAgente* agente, const char* permisos);

/* 1 when the host should take a screen capture now, else 0 (also for NULL). */
int agente_debe_capturar(ManejadorAgente* agente);

/* Stores one monitor's JPEG image (largo bytes at datos) for upload while the PC is linked.
 * Returns 0 when stored, -1 otherwise (also for a NULL handle or NULL datos, an image over
 * 2 MiB, or a PC no longer linked). datos is only read during the call. */
int32_t agente_guardar_captura(ManejadorAgente* agente, const uint8_t* datos, size_t largo, int64_t pantalla);

/* Why the most recent failed agente_crear of the process failed; the empty text when none has
 * failed. Successful calls leave it as it is. Free the result with agente_liberar_cadena. */
char* agente_ultimo_error(void);

/* Frees a text returned by this interface. NULL: nothing. */
void agente_liberar_cadena(char* cadena);

#ifdef __cplusplus
}
#endif

#endif /* AGENTE_C_H */
