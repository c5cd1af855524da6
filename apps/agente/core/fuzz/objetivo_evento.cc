// Evento::desde_texto on any bytes: a value or a placed error, never a crash; an event that
// reads is written and read back to the same event (instants cut to milliseconds), and the text
// written is a fixed point.

#include <cstdint>
#include <string>
#include <string_view>

#include "exigir.h"
#include "modelo/evento.h"

namespace {

using agente::fuzz::exigir;

agente::Evento en_milisegundos(agente::Evento e) {
  const auto cortar = [](agente::Instante& t) { t = std::chrono::floor<std::chrono::milliseconds>(t); };
  std::visit(
      [&](auto& v) {
        if constexpr (requires { v.en; }) {
          cortar(v.en);
        } else {
          cortar(v.inicio);
          cortar(v.fin);
        }
      },
      e.variante());
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
  const std::string_view texto(reinterpret_cast<const char*>(datos), tamano);
  auto leido = agente::Evento::desde_texto(texto);
  if (!leido) {
    exigir(leido.error().find(" at line ") != std::string::npos, "todo error lleva linea y columna");
    return 0;
  }
  const std::string escrito = leido->a_texto();
  auto releido = agente::Evento::desde_texto(escrito);
  exigir(releido.has_value(), "lo escrito se relee");
  exigir(*releido == en_milisegundos(*leido), "lo releido es lo leido");
  exigir(releido->a_texto() == escrito, "el texto escrito no cambia al reescribirlo");
  return 0;
}
