#include "agente/latido.h"

#include "modelo/json.h"

namespace agente {

namespace {

constexpr CampoJson<RespuestaLatido> kCamposRespuesta[] = {
    {"politicaVersion", Presencia::por_defecto,
     [](LectorJson& l, RespuestaLatido& r) {
       return guardar(leer_opcional(l, leer_i64), r.politicaVersion);
     }},
    {"avisoAceptado", Presencia::por_defecto,
     [](LectorJson& l, RespuestaLatido& r) {
       return guardar(leer_opcional(l, leer_booleano), r.avisoAceptado);
     }},
};
constexpr RegistroJson<RespuestaLatido> kRegistroRespuesta{"struct RespuestaLatido", kCamposRespuesta};

}  // namespace

std::string Latido::a_texto() const {
  std::string texto;
  EscritorJson j(texto);
  j.abrir_objeto();
  j.clave("estado").cadena(nombre_estado_latido(estado));
  j.clave("versionAgente").cadena(versionAgente);
  j.clave("pendientesEnCola").entero(pendientesEnCola);
  j.clave("permisos").abrir_objeto();
  j.clave("accesibilidad").booleano(permisos.accesibilidad);
  j.clave("grabacionPantalla").booleano(permisos.grabacionPantalla);
  j.clave("automatizacion").booleano(permisos.automatizacion);
  j.cerrar_objeto();
  j.cerrar_objeto();
  return texto;
}

Esperado<RespuestaLatido, std::string> RespuestaLatido::desde_valor(const nlohmann::json& valor) {
  return leer_de_valor(valor, [](LectorJson& l) { return leer_registro(l, kRegistroRespuesta); });
}

}  // namespace agente
