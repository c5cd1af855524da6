#include "agente/reloj.h"

namespace agente {

namespace {

class RelojSistema final : public Reloj {
 public:
  Instante ahora_utc() const override {
    return std::chrono::time_point_cast<Instante::duration>(std::chrono::system_clock::now());
  }
  InstanteMonotono ahora_monotono() const override { return std::chrono::steady_clock::now(); }
};

// desde + cantidad × unidad (in the clock's ticks), saturating at the clock's end.
InstanteMonotono sumar_saturado(InstanteMonotono desde, std::uint64_t cantidad, std::uint64_t unidad) {
  using Rep = InstanteMonotono::duration::rep;
  const auto fin = InstanteMonotono::max();
  // Unsigned, so that the distance from an instant before the epoch cannot overflow.
  const std::uint64_t restante = static_cast<std::uint64_t>(fin.time_since_epoch().count()) -
                                 static_cast<std::uint64_t>(desde.time_since_epoch().count());
  if (cantidad != 0 && (unidad > restante || cantidad > restante / unidad)) return fin;
  return desde + InstanteMonotono::duration(static_cast<Rep>(cantidad * unidad));
}

constexpr std::uint64_t ticks_por(std::chrono::nanoseconds d) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<InstanteMonotono::duration>(d).count());
}

}  // namespace

std::shared_ptr<const Reloj> reloj_sistema() {
  static const std::shared_ptr<const Reloj> reloj = std::make_shared<RelojSistema>();
  return reloj;
}

InstanteMonotono sumar_ms(InstanteMonotono desde, std::uint64_t ms) {
  return sumar_saturado(desde, ms, ticks_por(std::chrono::milliseconds(1)));
}

InstanteMonotono sumar_segundos(InstanteMonotono desde, std::uint64_t segundos) {
  return sumar_saturado(desde, segundos, ticks_por(std::chrono::seconds(1)));
}

}  // namespace agente
