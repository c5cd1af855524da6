#pragma once
// Everything of the agent that changes while it runs. The agent keeps it behind one mutex
// (`Protegido<EstadoInterno>`); every function here expects its caller to hold that lock.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agente/estado.h"
#include "agente/reloj.h"
#include "agente/vinculacion.h"
#include "modelo/identidad.h"
#include "modelo/politica.h"
#include "modelo/tiempo.h"
#include "tramos/tramos.h"

namespace agente {

// Consecutive failed exchanges stop counting here, which keeps the backoff's exponent below 20.
inline constexpr std::uint32_t MAX_FALLOS = 20;

struct EstadoInterno {
  Tramos tramos;
  Politica politica;
  // The PC counts as linked exactly while a token is held.
  std::optional<std::string> token;
  std::optional<std::string> agente_id;
  std::optional<Trabajador> trabajador;
  std::optional<Municipalidad> municipalidad;
  std::optional<std::string> slug;
  // The last failure to show the user; no success clears it.
  std::optional<std::string> ultimo_error;
  // Before this instant an unforced cycle sends nothing (backoff).
  InstanteMonotono proximo_intento;
  std::uint32_t fallos = 0;
  InstanteMonotono proximo_latido;
  std::optional<InstanteMonotono> ultimo_intento_captura;
  std::optional<Instante> ultimo_latido;
  std::optional<Instante> ultima_captura;
  Permisos permisos;
  bool en_linea = false;
  bool revocado = false;
  bool politica_pendiente = true;
  // The session event "inicio" was queued in this run, so "fin" is owed.
  bool sesion_iniciada = false;
  // Stops and unlinks under way, each from the hold in which it composes its closing events to
  // its end. Meanwhile a link restored from values that could not be read before (by the last
  // cycle of the stop or unlink, or by the sync thread's racing it) opens no session: its "fin"
  // is composed already, or none was owed.
  std::uint32_t cierres = 0;
  bool dominios_soportados = true;
  // The device-code link under way, if any.
  std::optional<VinculacionPendiente> vinculacion;
  // Why the last link attempt ended without linking; shown until a new start, a cancel or a
  // success.
  std::optional<std::string> error_vinculacion;
  // The notice version the link accepted, as kv "aviso_aceptado" held it at start or the link
  // wrote it: the notice gate reads it here, and a queue that replaces a damaged one is given it
  // again.
  std::optional<std::string> aviso_aceptado;
  // A token is held, but the link's values in the queue could not be read at start (a read that
  // failed, not a key that is absent): until a cycle reads them, nothing is recorded, no capture
  // is due and no cycle talks to the server, and error_grabacion says why.
  bool vinculo_sin_leer = false;
  // The repair of the queue (a damaged file set aside, the link's values read again) that failed
  // this many times in a row, and before which instant it is not tried again.
  std::uint32_t fallos_reparacion = 0;
  InstanteMonotono proxima_reparacion;
  // The local storage failure that keeps samples and session events from being queued, until one
  // is queued again; and the one that keeps queued events from being read or dropped for upload,
  // until a batch is read again.
  std::optional<std::string> error_grabacion;
  std::optional<std::string> error_subida;
  // What the user is to hear of once (`Agente::tomar_aviso`), until the host takes it.
  std::optional<std::string> aviso;

  // Linked and not revoked: what the status shows as linked.
  bool vinculado() const { return token.has_value() && !revocado; }
  // Linked, not revoked and with the link's values read: the only state in which anything is
  // recorded.
  bool registra() const { return vinculado() && !vinculo_sin_leer; }

  // The permissions the current policy needs and the host lacks: "accesibilidad",
  // "automatizacion", "grabacionPantalla", in that order.
  std::vector<std::string> permisos_faltantes() const;
  EstadoLatido estado_latido() const;
  // The user has yet to accept the monitoring notice in force: the server's word (avisoAceptado)
  // when it gave one, else the version accepted at enrolment (aviso_aceptado) against
  // avisoVersion. False when not linked or when the policy names no notice; true when it names
  // one and the accepted version is unknown.
  bool requiere_aviso() const;

  // The link's values are known again (read, written anew, or gone with the link): recording may
  // begin, and the failure to read them no longer shows.
  void dar_vinculo_por_leido();

  // Forgets the link in memory: token, identity, accepted notice, session and connection, and
  // the policy back to the default with a new builder from ahora. Answers the old builder, for
  // the caller to free once the lock is released (its compiled patterns may be large; the
  // default policy has none, so the new one costs nothing to build).
  Tramos olvidar_vinculo(Instante ahora);
};

// "vinculado" while vinculado(); else "vinculando" while a link is pending; else "no_vinculado".
FaseAgente fase_de(const EstadoInterno& estado);
// The first of pause, lock, suspension and an open idle period, else activo.
ActividadAgente actividad_de(const Tramos& tramos);

}  // namespace agente
