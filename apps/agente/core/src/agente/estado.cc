#include "agente/estado.h"

#include <utility>

#include "agente/agente_impl.h"
#include "modelo/tiempo.h"

namespace agente {

std::string_view nombre_fase(FaseAgente fase) {
  switch (fase) {
    case FaseAgente::no_vinculado:
      return "no_vinculado";
    case FaseAgente::vinculando:
      return "vinculando";
    case FaseAgente::vinculado:
      return "vinculado";
  }
  return "no_vinculado";
}

std::string_view nombre_actividad(ActividadAgente actividad) {
  switch (actividad) {
    case ActividadAgente::activo:
      return "activo";
    case ActividadAgente::inactivo:
      return "inactivo";
    case ActividadAgente::bloqueado:
      return "bloqueado";
    case ActividadAgente::suspendido:
      return "suspendido";
    case ActividadAgente::pausado:
      return "pausado";
  }
  return "activo";
}

FaseAgente fase_de(const EstadoInterno& estado) {
  if (estado.vinculado()) return FaseAgente::vinculado;
  if (estado.vinculacion) return FaseAgente::vinculando;
  return FaseAgente::no_vinculado;
}

ActividadAgente actividad_de(const Tramos& tramos) {
  if (tramos.pausado()) return ActividadAgente::pausado;
  if (tramos.bloqueado()) return ActividadAgente::bloqueado;
  if (tramos.suspendido()) return ActividadAgente::suspendido;
  if (tramos.inactivo_desde()) return ActividadAgente::inactivo;
  return ActividadAgente::activo;
}

namespace {

// The part of the policy the host shows.
ResumenPolitica resumen_politica(const Politica& p) {
  return ResumenPolitica{
      .registrarTitulos = p.registrarTitulos,
      .registrarDominios = p.registrarDominios,
      .capturasHabilitadas = p.capturas.habilitadas,
      .capturasIntervaloMin = p.capturas.intervaloMin,
      .capturasCalidad = p.capturas.calidad,
      .capturasEscala = p.capturas.escala,
      .permitirPausa = p.permitirPausa,
      .avisoVersion = p.avisoVersion,
      .inactividadUmbralSeg = p.inactividadUmbralSeg,
  };
}

}  // namespace

Estado AgenteImpl::estado() {
  // One hold of the state for the whole copy; the queue is locked inside it for each of the two
  // counts, in the agent's lock order.
  auto e = estado_.bloquear();
  Estado s;
  s.pendientes = cola_.contar_eventos();
  s.fase = fase_de(*e);
  s.permisosFaltantes = e->permisos_faltantes();
  s.actividad = actividad_de(e->tramos);
  s.estadoLatido = e->estado_latido();
  s.enLinea = e->en_linea;
  s.capturasPendientes = cola_.contar_capturas();
  s.permisos = e->permisos;
  s.requiereAviso = e->requiere_aviso();
  s.revocado = e->revocado;
  if (e->vinculacion) s.vinculacion = e->vinculacion->vista();
  s.errorVinculacion = e->error_vinculacion;
  s.trabajador = e->trabajador;
  s.municipalidad = e->municipalidad;
  s.politica = resumen_politica(e->politica);
  s.ultimoError = e->ultimo_error;
  if (e->ultimo_latido) s.ultimoLatido = serializar_fecha_segundos(*e->ultimo_latido);
  s.versionAgente = config_.versionAgente;
  s.urlApi = api_.base();
  s.errorAlmacenamiento = e->error_grabacion ? e->error_grabacion : e->error_subida;
  return s;
}

std::optional<std::string> AgenteImpl::tomar_aviso() {
  auto e = estado_.bloquear();
  return std::exchange(e->aviso, std::nullopt);
}

}  // namespace agente
