// Politica::desde_texto on any bytes: a value or a placed error, never a crash. A policy that
// reads is stored and read back equal (unless a float is infinite: then it no longer reads), and
// the reader of parsed values agrees with the text reader on it.

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "exigir.h"
#include "modelo/json.h"
#include "modelo/politica.h"

using agente::fuzz::exigir;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
  const std::string_view texto(reinterpret_cast<const char*>(datos), tamano);
  auto leida = agente::Politica::desde_texto(texto);
  if (!leida)
    exigir(leida.error().find(" at line ") != std::string::npos, "todo error lleva linea y columna");

  // The parsed-value reader must survive whatever a parser accepts.
  const nlohmann::json valor = tamano < (1 << 16) ? nlohmann::json::parse(texto, nullptr, false)
                                                  : nlohmann::json(nlohmann::json::value_t::discarded);
  if (!valor.is_discarded()) {
    auto de_valor = agente::Politica::desde_valor(valor);
    if (leida) {
      exigir(de_valor.has_value(), "un texto que se lee tambien se lee como valor");
      exigir(*de_valor == *leida, "ambos lectores leen lo mismo");
    }
  } else {
    // The parser refuses a number beyond the 64-bit float range anywhere, the policy reader
    // only where it reads one (it skips unknown members whatever they hold); read with every
    // number converted, the text must fail too.
    agente::LectorTexto entero(texto);
    const bool json_estricto = entero.saltar_convirtiendo() && entero.terminar();
    exigir(!leida || tamano >= (1 << 16) || !json_estricto, "lo que se lee como texto es JSON");
  }
  if (!leida) return 0;

  const std::string guardado = leida->a_texto();
  auto releida = agente::Politica::desde_texto(guardado);
  if (std::isfinite(leida->capturas.calidad) && std::isfinite(leida->capturas.escala)) {
    exigir(releida.has_value(), "lo guardado se relee");
    exigir(*releida == *leida, "lo releido es lo leido");
    exigir(releida->a_texto() == guardado, "el texto guardado no cambia al reescribirlo");
  } else {
    exigir(!releida.has_value(), "un float infinito se guarda como null");
  }
  return 0;
}
