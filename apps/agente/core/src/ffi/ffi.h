#pragma once
// The C interface's inner parts, in C++: the text conversions, the replies, the JSON forms the
// interface reads and writes, and the token store over the host's callbacks. The exported
// functions (interfaz_c.cc) are thin shells around these.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "agente/agente.h"
#include "agente/opciones_agente.h"
#include "agente_c.h"

// The handle a C host holds: one shared reference to the agent.
struct ManejadorAgente {
  std::shared_ptr<agente::Agente> agente;
};

namespace agente::ffi {

inline constexpr std::string_view ERROR_INTERNO = "error interno";
inline constexpr std::string_view ERROR_AGENTE_NULO = "agente nulo";
inline constexpr std::string_view ERROR_ARGUMENTOS = "argumentos no validos";
inline constexpr std::string_view ERROR_EVENTO_DESCONOCIDO = "evento de sesion desconocido";
inline constexpr std::string_view ERROR_CONFIGURACION = "configuracion no valida";
inline constexpr std::string_view ERROR_LEER_TOKEN = "no se pudo leer el token del almacen seguro";

// The bytes up to the first NUL, when they are UTF-8; none for NULL or anything else. The view
// points into the caller's text.
std::optional<std::string_view> texto_desde_c(const char* texto);
// A copy the caller owns (freed by agente_liberar_cadena), without the NUL bytes of texto.
// NULL only when memory runs out.
char* a_cadena_c(std::string_view texto);

std::string respuesta_ok();
// {"error":texto,"ok":false}.
std::string respuesta_error(std::string_view texto);
std::string respuesta_error_api(ErrorApi error);
// {"ok":true,"vinculacion":{...}}, keys in byte order.
std::string respuesta_vinculacion(const Vinculacion& vinculacion);

// The status in its fixed member order.
std::string estado_a_json(const Estado& estado);

// The whole text as one value (white space may follow); none when it does not read.
std::optional<Muestra> leer_muestra(std::string_view texto);
std::optional<Permisos> leer_permisos(std::string_view texto);

// The host's token store. A copy of the host's record, kept for the agent's life.
class AlmacenC final : public AlmacenSeguro {
 public:
  explicit AlmacenC(AlmacenSeguroC almacen) : c_(almacen) {}

  Esperado<std::optional<std::string>, std::string> leer() override;
  Esperado<Nada, std::string> guardar(const std::string& token) override;
  Esperado<Nada, std::string> borrar() override;

 private:
  AlmacenSeguroC c_;
};

// agente_crear with the agent's options (tests give a hand-driven clock). On failure it sets the
// last error and answers NULL.
ManejadorAgente* crear_manejador(const char* config, AlmacenSeguroC almacen, OpcionesAgente opciones);

// The process-wide last error of agente_crear.
void fijar_ultimo_error(std::string texto);
std::string ultimo_error();

}  // namespace agente::ffi
