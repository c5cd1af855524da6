#pragma once
// The agent: the core's single shared object, and everything a host needs to drive it. A host
// creates one with `Agente::nuevo` and keeps it for the life of the process; every operation
// may be called from any thread.
//
//   auto agente = Agente::nuevo(std::move(config), std::move(almacen));
//   if (!agente) ... (*agente)->iniciar(); ... (*agente)->registrar_muestra(muestra); ...
//   (*agente)->detener(); (*agente)->cerrar_cola();
//
// Blocking. `registrar_muestra`, `registrar_evento_sesion`, `fijar_permisos`, `estado`,
// `debe_capturar`, `guardar_captura` and `cancelar_vinculacion` take the agent's locks only
// briefly and never wait for the network, so a UI thread may call them. `iniciar_vinculacion`
// and `desvincular` send requests and belong on a worker thread; `detener` runs a last sync
// cycle on its caller, bounded by PLAZO_DETENER.
//
// The token store is called back from the creating thread, the sync thread and the unlink
// worker, and must never call into the agent (see almacen_seguro.h).

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "agente/almacen_seguro.h"
#include "agente/config.h"
#include "agente/estado.h"
#include "api/error_api.h"
#include "modelo/resultado.h"
#include "modelo/tipo_evento_sesion.h"
#include "tramos/muestra.h"

namespace agente {

// How long `Agente::detener` may take talking to the server: the cycle it waits for and its own
// last cycle end their requests by then. What could not be sent stays queued for the next run.
inline constexpr std::chrono::milliseconds PLAZO_DETENER{3000};

// The refusal of a pause the policy does not allow.
inline constexpr std::string_view ERROR_PAUSA_NO_PERMITIDA = "La municipalidad no permite pausar el agente";

class Agente {
 public:
  // Checks and normalises the API address, builds the HTTPS client, opens the queue in
  // config.dirDatos and restores what the previous run left: token, policy, identity, slug and
  // the revoked mark. A stored token the agent could never send counts as none and is deleted
  // from the store, and so does one whose link's values (slug, accepted notice, identity) are not
  // in the queue; the identity comes back only with a usable token. A queue file found damaged is
  // set aside and a new one started (see aviso_inicio); one found damaged later, while running,
  // is replaced the same way (see tomar_aviso). Besides that it writes
  // nothing but the directory and the queue file, and removes only capture files that nothing
  // will upload.
  static Resultado<std::shared_ptr<Agente>> nuevo(Config config, std::unique_ptr<AlmacenSeguro> almacen);

  Agente(const Agente&) = delete;
  Agente& operator=(const Agente&) = delete;
  virtual ~Agente() = default;

  // Starts the sync thread unless it runs, then queues the session start "inicio" once per
  // run while linked and not revoked.
  virtual void iniciar() = 0;
  // Queues the session end, stops and joins the sync thread, then runs one forced cycle on
  // the calling thread, all of it within PLAZO_DETENER of talking to the server. Harmless when
  // repeated or without a start.
  virtual void detener() = 0;

  // For a host that ends its process without destroying the agent, once detener returned: under
  // the queue's lock, copies the queue's log into its file, flushes the file to disk and closes
  // it for good, so that the file alone holds every row. What still runs then (a worker that is
  // never joined) finds the queue closed: its operations fail, or answer their neutral value,
  // and touch no file. Harmless when repeated.
  virtual void cerrar_cola() = 0;

  // What the host may do, as it reports it now.
  virtual void fijar_permisos(Permisos permisos) = 0;
  // Feeds one sample to the segment builder and queues what it closes. Ignored unless linked
  // and not revoked; a queue failure becomes the last error.
  virtual void registrar_muestra(const Muestra& muestra) = 0;
  // Lock, unlock, suspension, resume, pause and its end. Success, doing nothing, unless linked
  // and not revoked; a pause the policy forbids fails (ERROR_PAUSA_NO_PERMITIDA); a queue
  // failure is returned.
  virtual Resultado<Nada> registrar_evento_sesion(TipoEventoSesion tipo) = 0;

  // A copy of what the host shows, all of it from one moment of the agent. Never fails: a
  // count that cannot be read shows 0.
  virtual Estado estado() = 0;

  // Asks the server for a device code for the municipality identified by slug (normalised
  // first), keeps it as the pending link, replacing any other, and wakes the sync thread, which
  // then polls for the token. One blocking request; a failure leaves the state as it was.
  virtual Resultado<Vinculacion> iniciar_vinculacion(std::string_view slug) = 0;
  // Drops the pending link and its error. The server is not told.
  virtual void cancelar_vinculacion() = 0;
  // Closes what is open, uploads it in a forced cycle on the calling thread, deletes the token
  // from the secure store and resets the agent to unlinked. A store that cannot delete the
  // token fails the unlink and leaves the PC linked.
  virtual Resultado<Nada> desvincular() = 0;

  // Whether the host should take a screen capture now: linked, not revoked, captures enabled
  // and permitted, the notice accepted, recording not paused, locked or suspended, fewer than
  // 20 captures waiting, inside the working hours when the policy asks, and the policy's
  // interval since the last stored capture over. A yes is remembered as an attempt: the next
  // yes comes a minute later at the earliest.
  virtual bool debe_capturar() = 0;
  // Stores one monitor's JPEG (at most 2 MiB) as given for upload and wakes the sync thread; the
  // policy is not looked at. Refused once the PC is no longer linked (unlinked or revoked while
  // the host took it). A capture that cannot be stored leaves no file.
  virtual Resultado<Nada> guardar_captura(std::span<const std::uint8_t> jpeg, std::int64_t pantalla) = 0;

  // What the agent did on its own while it was created that the user should hear of once: a
  // damaged queue file set aside, and a new queue started in its place; a stored token whose
  // link's values were not in the queue, deleted, so that the PC is to be linked again. The text
  // is for the user, in the core's words. None when nothing happened; the same answer on every
  // call.
  virtual std::optional<std::string> aviso_inicio() const = 0;
  // The same for what it did while running: a queue found damaged, set aside and replaced by a
  // new one (which keeps the link, unless its values could not be written there). Each notice is
  // handed over once: the next call answers none until there is another. A host that shows
  // aviso_inicio at start asks for this after each status snapshot.
  virtual std::optional<std::string> tomar_aviso() = 0;

 protected:
  Agente() = default;
};

}  // namespace agente
