#include "icono/etiqueta.h"

#include "comun/texto_mostrable.h"

namespace zelvo {

using agente::ActividadAgente;
using agente::FaseAgente;

ColorRgb color_de(ColorIcono color) {
  switch (color) {
    case ColorIcono::Activo:
      return {46, 170, 80};
    case ColorIcono::Inactivo:
      return {140, 148, 158};
    case ColorIcono::Desconectado:
    case ColorIcono::Atencion:
      return {240, 150, 20};
    case ColorIcono::Pausado:
    case ColorIcono::Vinculando:
      return {60, 130, 230};
    case ColorIcono::Bloqueado:
      return {110, 90, 190};
    case ColorIcono::NoVinculado:
    case ColorIcono::Error:
      return {210, 60, 55};
  }
  return {210, 60, 55};
}

bool sin_conexion(const agente::Estado& e) {
  return e.fase == FaseAgente::vinculado && !e.enLinea && e.ultimoError.has_value();
}

std::optional<std::string> linea_trabajador(const agente::Estado& estado) {
  if (!estado.trabajador || !estado.municipalidad) return std::nullopt;
  return texto_mostrable(estado.trabajador->nombres, LARGO_MAXIMO_NOMBRE) + " " +
         texto_mostrable(estado.trabajador->apellidos, LARGO_MAXIMO_NOMBRE) + " · " +
         texto_mostrable(estado.municipalidad->nombre, LARGO_MAXIMO_NOMBRE);
}

Etiqueta etiqueta_estado(const std::optional<agente::Estado>& estado) {
  if (!estado) return {"No se pudo iniciar el agente", ColorIcono::Error};
  const agente::Estado& e = *estado;
  if (e.fase == FaseAgente::vinculado) {
    // Nothing recorded or sent may read as a working agent.
    if (e.errorAlmacenamiento) return {"Error al guardar la actividad", ColorIcono::Error};
    if (e.actividad == ActividadAgente::pausado) return {"Pausado", ColorIcono::Pausado};
    if (sin_conexion(e)) {
      if (e.pendientes < 1) return {"Sin conexión", ColorIcono::Desconectado};
      return {"Sin conexión · " + std::to_string(e.pendientes) + " pendientes", ColorIcono::Desconectado};
    }
    if (e.requiereAviso) return {"Requiere aceptar el aviso actualizado", ColorIcono::Atencion};
    if (!e.permisosFaltantes.empty()) return {"Requiere permisos", ColorIcono::Atencion};
    switch (e.actividad) {
      case ActividadAgente::bloqueado:
        return {"Equipo bloqueado", ColorIcono::Bloqueado};
      case ActividadAgente::inactivo:
        return {"Inactivo", ColorIcono::Inactivo};
      case ActividadAgente::suspendido:
        return {"Equipo en reposo", ColorIcono::Bloqueado};
      default:
        return {"Activo", ColorIcono::Activo};
    }
  }
  if (e.fase == FaseAgente::vinculando) return {"Vinculando…", ColorIcono::Vinculando};
  if (e.revocado) return {"Acceso revocado: vuelve a vincular", ColorIcono::Error};
  return {"No vinculado", ColorIcono::NoVinculado};
}

}  // namespace zelvo
