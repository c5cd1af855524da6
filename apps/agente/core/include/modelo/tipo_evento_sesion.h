#pragma once
// The kinds of session event a host reports and the agent records.

#include <cstdint>
#include <optional>
#include <string_view>

namespace agente {

// The eight kinds of session event; the index is the in-memory value, the wire name the only
// text form.
class TipoEventoSesion {
 public:
  enum Valor : std::uint8_t {
    inicio = 0,
    fin = 1,
    bloqueo = 2,
    desbloqueo = 3,
    suspension = 4,
    reanudacion = 5,
    pausa = 6,
    reanudacion_pausa = 7,
  };
  static constexpr int kCantidad = 8;

  constexpr TipoEventoSesion(Valor v) : valor_(v) {}
  constexpr operator Valor() const { return valor_; }
  bool operator==(const TipoEventoSesion&) const = default;

  // Exactly one of the eight wire names: no trimming, no change of case.
  static std::optional<TipoEventoSesion> desde_texto(std::string_view texto);
  std::string_view nombre() const;

 private:
  Valor valor_;
};

}  // namespace agente
