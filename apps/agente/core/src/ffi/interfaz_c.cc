// The exported C functions. Each one runs its work inside `barrera`, so that no exception (a
// failed allocation, a library's own) ever unwinds into the host's C frames; what a caught fault
// answers is fixed per function.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "agente_c.h"
#include "ffi/ffi.h"
#include "modelo/evento.h"

using agente::ffi::a_cadena_c;
using agente::ffi::respuesta_error;
using agente::ffi::texto_desde_c;

namespace {

template <class T, class F>
T barrera(T si_falla, F&& trabajo) noexcept {
  try {
    return trabajo();
  } catch (...) {
    return si_falla;
  }
}

template <class F>
void barrera_sin_resultado(F&& trabajo) noexcept {
  try {
    trabajo();
  } catch (...) {
  }
}

// A reply handed to the host; after a caught fault, the "error interno" reply.
template <class F>
char* respuesta_protegida(F&& trabajo) noexcept {
  try {
    return a_cadena_c(trabajo());
  } catch (...) {
  }
  return barrera<char*>(nullptr, []() { return a_cadena_c(respuesta_error(agente::ffi::ERROR_INTERNO)); });
}

}  // namespace

extern "C" {

ManejadorAgente* agente_crear(const char* config, AlmacenSeguroC almacen) {
  return barrera<ManejadorAgente*>(
      nullptr, [&]() { return agente::ffi::crear_manejador(config, almacen, agente::OpcionesAgente{}); });
}

void agente_liberar(ManejadorAgente* agente) {
  if (agente == nullptr) return;
  barrera_sin_resultado([&]() { agente->agente->detener(); });
  delete agente;
}

void agente_iniciar(ManejadorAgente* agente) {
  if (agente == nullptr) return;
  barrera_sin_resultado([&]() { agente->agente->iniciar(); });
}

void agente_detener(ManejadorAgente* agente) {
  if (agente == nullptr) return;
  barrera_sin_resultado([&]() { agente->agente->detener(); });
}

char* agente_estado(ManejadorAgente* agente) {
  return respuesta_protegida([&]() -> std::string {
    if (agente == nullptr) return respuesta_error(agente::ffi::ERROR_AGENTE_NULO);
    return agente::ffi::estado_a_json(agente->agente->estado());
  });
}

char* agente_iniciar_vinculacion(ManejadorAgente* agente, const char* slug) {
  return respuesta_protegida([&]() -> std::string {
    const auto texto = texto_desde_c(slug);
    if (agente == nullptr || !texto) return respuesta_error(agente::ffi::ERROR_ARGUMENTOS);
    auto vinculacion = agente->agente->iniciar_vinculacion(*texto);
    if (!vinculacion) return agente::ffi::respuesta_error_api(std::move(vinculacion).error());
    return agente::ffi::respuesta_vinculacion(*vinculacion);
  });
}

void agente_cancelar_vinculacion(ManejadorAgente* agente) {
  if (agente == nullptr) return;
  barrera_sin_resultado([&]() { agente->agente->cancelar_vinculacion(); });
}

char* agente_desvincular(ManejadorAgente* agente) {
  return respuesta_protegida([&]() -> std::string {
    if (agente == nullptr) return respuesta_error(agente::ffi::ERROR_AGENTE_NULO);
    auto hecho = agente->agente->desvincular();
    if (!hecho) return agente::ffi::respuesta_error_api(std::move(hecho).error());
    return agente::ffi::respuesta_ok();
  });
}

char* agente_evento_sesion(ManejadorAgente* agente, const char* nombre) {
  return respuesta_protegida([&]() -> std::string {
    const auto texto = texto_desde_c(nombre);
    if (agente == nullptr || !texto) return respuesta_error(agente::ffi::ERROR_ARGUMENTOS);
    const auto tipo = agente::TipoEventoSesion::desde_texto(*texto);
    if (!tipo) return respuesta_error(agente::ffi::ERROR_EVENTO_DESCONOCIDO);
    auto hecho = agente->agente->registrar_evento_sesion(*tipo);
    if (!hecho) return agente::ffi::respuesta_error_api(std::move(hecho).error());
    return agente::ffi::respuesta_ok();
  });
}

void agente_registrar_muestra(ManejadorAgente* agente, const char* muestra) {
  barrera_sin_resultado([&]() {
    const auto texto = texto_desde_c(muestra);
    if (agente == nullptr || !texto) return;
    if (auto leida = agente::ffi::leer_muestra(*texto)) agente->agente->registrar_muestra(*leida);
  });
}

void agente_fijar_permisos(ManejadorAgente* agente, const char* permisos) {
  barrera_sin_resultado([&]() {
    const auto texto = texto_desde_c(permisos);
    if (agente == nullptr || !texto) return;
    if (auto leidos = agente::ffi::leer_permisos(*texto)) agente->agente->fijar_permisos(*leidos);
  });
}

int agente_debe_capturar(ManejadorAgente* agente) {
  return barrera<int>(0, [&]() { return agente != nullptr && agente->agente->debe_capturar() ? 1 : 0; });
}

int32_t agente_guardar_captura(ManejadorAgente* agente, const uint8_t* datos, size_t largo,
                               int64_t pantalla) {
  return barrera<int32_t>(-1, [&]() -> int32_t {
    if (agente == nullptr || datos == nullptr) return -1;
    auto hecho = agente->agente->guardar_captura(std::span<const std::uint8_t>(datos, largo), pantalla);
    return hecho ? 0 : -1;
  });
}

char* agente_ultimo_error(void) {
  return barrera<char*>(nullptr, []() { return a_cadena_c(agente::ffi::ultimo_error()); });
}

void agente_liberar_cadena(char* cadena) { std::free(cadena); }

}  // extern "C"
