#include "agente/estado_interno.h"

#include <utility>

namespace agente {

std::string_view nombre_estado_latido(EstadoLatido estado) {
  switch (estado) {
    case EstadoLatido::activo:
      return "activo";
    case EstadoLatido::inactivo:
      return "inactivo";
    case EstadoLatido::sin_permisos:
      return "sin_permisos";
    case EstadoLatido::pausado:
      return "pausado";
  }
  return "activo";
}

std::vector<std::string> EstadoInterno::permisos_faltantes() const {
  std::vector<std::string> faltan;
  if (politica.registrarTitulos && !permisos.accesibilidad) faltan.emplace_back("accesibilidad");
  // A host that cannot read domains at all (Windows) is not missing the permission for them.
  if (dominios_soportados && politica.registrarDominios && !permisos.automatizacion) {
    faltan.emplace_back("automatizacion");
  }
  if (politica.capturas.habilitadas && !permisos.grabacionPantalla) faltan.emplace_back("grabacionPantalla");
  return faltan;
}

EstadoLatido EstadoInterno::estado_latido() const {
  if (tramos.pausado()) return EstadoLatido::pausado;
  if (!permisos_faltantes().empty()) return EstadoLatido::sin_permisos;
  if (tramos.bloqueado() || tramos.suspendido() || tramos.inactivo_desde().has_value()) {
    return EstadoLatido::inactivo;
  }
  return EstadoLatido::activo;
}

void EstadoInterno::dar_vinculo_por_leido() {
  if (!vinculo_sin_leer) return;
  vinculo_sin_leer = false;
  // That failure was the only reason nothing was recorded.
  error_grabacion.reset();
}

Tramos EstadoInterno::olvidar_vinculo(Instante ahora) {
  token.reset();
  agente_id.reset();
  trabajador.reset();
  municipalidad.reset();
  aviso_aceptado.reset();
  dar_vinculo_por_leido();
  sesion_iniciada = false;
  en_linea = false;
  politica = Politica::por_defecto();
  return std::exchange(tramos, Tramos::nuevo(politica, ahora));
}

}  // namespace agente
