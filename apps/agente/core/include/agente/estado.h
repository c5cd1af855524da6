#pragma once
// The status snapshot: what the host shows the user, copied from one locked moment of the
// agent so that no two fields can disagree (the phase and the pending link, for instance).
// The snapshot shares nothing with the agent; the host keeps and reads it without a lock.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modelo/identidad.h"

namespace agente {

// What the host may do, as it last reported it.
struct Permisos {
  bool accesibilidad = false;      // read window titles
  bool grabacionPantalla = false;  // capture the screen
  bool automatizacion = false;     // ask browsers for the page's domain
  bool operator==(const Permisos&) const = default;
};

// The one-word state the heartbeat sends and the status shows.
enum class EstadoLatido { activo, inactivo, sin_permisos, pausado };
// "activo", "inactivo", "sin_permisos", "pausado".
std::string_view nombre_estado_latido(EstadoLatido estado);

// What the user must see while a link is pending.
struct Vinculacion {
  std::string codigoUsuario;
  std::string urlVerificacion;
  // RFC 3339 in whole seconds with "Z".
  std::string expiraEn;
  bool operator==(const Vinculacion&) const = default;
};

// The link as the user sees it. A revoked agent is not linked even while it still holds its
// token.
enum class FaseAgente { no_vinculado, vinculando, vinculado };
// "no_vinculado", "vinculando", "vinculado".
std::string_view nombre_fase(FaseAgente fase);

// What the session is doing; unlike the heartbeat's word it tells the interruptions apart.
enum class ActividadAgente { activo, inactivo, bloqueado, suspendido, pausado };
// "activo", "inactivo", "bloqueado", "suspendido", "pausado".
std::string_view nombre_actividad(ActividadAgente actividad);

// The part of the policy the host shows, as the policy has it: no minimum is applied, so an
// interval or threshold of 0 shows 0.
struct ResumenPolitica {
  bool registrarTitulos = false;
  bool registrarDominios = false;
  bool capturasHabilitadas = false;
  std::uint32_t capturasIntervaloMin = 0;
  float capturasCalidad = 0.0f;
  float capturasEscala = 0.0f;
  bool permitirPausa = false;
  std::string avisoVersion;
  std::uint64_t inactividadUmbralSeg = 0;
  bool operator==(const ResumenPolitica&) const = default;
};

// Members in the order the C interface writes its keys.
struct Estado {
  FaseAgente fase = FaseAgente::no_vinculado;
  ActividadAgente actividad = ActividadAgente::activo;
  EstadoLatido estadoLatido = EstadoLatido::activo;
  bool enLinea = false;
  std::int64_t pendientes = 0;          // queued events; 0 when the count fails
  std::int64_t capturasPendientes = 0;  // stored captures; 0 when the count fails
  Permisos permisos;
  std::vector<std::string> permisosFaltantes;
  bool requiereAviso = false;
  bool revocado = false;
  std::optional<Vinculacion> vinculacion;
  std::optional<std::string> errorVinculacion;
  std::optional<Trabajador> trabajador;
  std::optional<Municipalidad> municipalidad;
  ResumenPolitica politica;
  std::optional<std::string> ultimoError;
  // "YYYY-MM-DDTHH:MM:SSZ", the fraction dropped.
  std::optional<std::string> ultimoLatido;
  std::string versionAgente;
  // The normalised API base, without a trailing "/".
  std::string urlApi;
  // A local storage failure that keeps activity from being queued or queued events from being
  // uploaded, for as long as it lasts (`ErrorApi::texto`); none while the queue works. Not
  // written by the C interface.
  std::optional<std::string> errorAlmacenamiento;
  bool operator==(const Estado&) const = default;
};

}  // namespace agente
