// leer_fecha on any bytes: an instant or one of the date errors, never a crash; an instant read
// is written in 24 characters and read back cut to milliseconds.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "exigir.h"
#include "modelo/tiempo.h"

using agente::fuzz::exigir;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
  const std::string_view texto(reinterpret_cast<const char*>(datos), tamano);
  auto leida = agente::leer_fecha(texto);
  if (!leida) {
    const std::string& e = leida.error();
    exigir(e == "input contains invalid characters" || e == "premature end of input" ||
               e == "trailing input" || e == "input is out of range" ||
               e == "no possible date and time matching input",
           "solo los errores de fecha conocidos");
    return 0;
  }
  const std::string escrita = agente::serializar_fecha(*leida);
  exigir(escrita.size() == 24, "24 caracteres");
  exigir(agente::serializar_fecha_segundos(*leida).size() == 20, "20 caracteres en segundos");
  auto releida = agente::leer_fecha(escrita);
  exigir(releida.has_value(), "lo escrito se relee");
  exigir(*releida == std::chrono::floor<std::chrono::milliseconds>(*leida), "al milisegundo");
  exigir(agente::serializar_fecha(*releida) == escrita, "el texto no cambia al reescribirlo");
  return 0;
}
