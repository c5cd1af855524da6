// The event upload phase of the sync cycle: batch after batch of the oldest queued events, each
// deleted from the queue only once a reply names it.
#include <string>
#include <utility>
#include <vector>

#include "agente/agente_impl.h"
#include "agente/subida_lote.h"

namespace agente {

namespace {

constexpr std::string_view kRutaEventos = "/productividad/agentes/eventos";

std::vector<std::string> ids_de(const LoteEventos& lote) {
  std::vector<std::string> ids;
  ids.reserve(lote.eventos.size());
  for (const Evento& evento : lote.eventos) ids.push_back(evento.id());
  return ids;
}

}  // namespace

bool AgenteImpl::subir_eventos(const std::string& token) {
  for (int lotes = 0; lotes < LOTES_POR_CICLO; ++lotes) {
    // The queue's lock alone, never the state's: the read is local work only.
    auto leido = leer_lote(cola_);
    if (!leido) {
      // The heartbeat can still go, and the server is not to blame: no backoff.
      auto estado = estado_.bloquear();
      estado->ultimo_error = leido.error().texto();
      estado->error_subida = estado->ultimo_error;
      return true;
    }
    estado_.bloquear()->error_subida.reset();
    const LoteEventos& lote = *leido;
    if (lote.eventos.empty()) return true;

    auto respuesta =
        enviar(con_texto_json(con_token(api_.solicitud(Metodo::post, kRutaEventos), token), lote.a_texto()));

    if (!respuesta && rechazo_de_contenido(respuesta.error())) {
      // Sending the same batch again would be refused again and would block every later one.
      // Any other refusal (a route that moved, a proxy, credentials) says nothing about the
      // events: they stay for a later cycle.
      if (auto borrado = cola_.borrar_eventos(ids_de(lote)); !borrado) {
        // The batch would be read and sent again at once: wait as after any failure.
        estado_.bloquear()->error_subida = borrado.error().texto();
        manejar_error(std::move(borrado).error());
        return false;
      }
      const auto& http = *respuesta.error().como<ErrorApi::Http>();
      std::string texto = "lote descartado (";
      texto += std::to_string(http.status);
      texto += " ";
      texto += http.code;
      texto += "): ";
      texto += http.message;
      auto estado = estado_.bloquear();
      estado->ultimo_error = std::move(texto);
      continue;
    }
    if (!respuesta) {
      manejar_error(std::move(respuesta).error());
      return false;
    }

    auto leida = RespuestaEventos::desde_valor(*respuesta);
    if (!leida) {
      manejar_error(ErrorApi(ErrorApi::Otro{"respuesta inesperada: " + leida.error()}));
      return false;
    }

    // Every id the reply names leaves the queue, also one this batch did not carry: the server
    // has it (an earlier batch whose reply was lost, or another cycle's).
    std::vector<std::string> borrar;
    borrar.reserve(leida->aceptados.size() + leida->duplicados.size() + leida->rechazados.size());
    for (const std::string& id : leida->aceptados) borrar.push_back(id);
    for (const std::string& id : leida->duplicados) borrar.push_back(id);
    for (const Rechazado& rechazado : leida->rechazados) {
      {
        auto estado = estado_.bloquear();
        estado->ultimo_error = "evento rechazado " + rechazado.code + ": " + rechazado.message;
      }
      borrar.push_back(rechazado.id);
    }
    if (borrar.empty()) {
      manejar_error(ErrorApi(ErrorApi::Otro{"la API no confirmo ningun evento"}));
      return false;
    }
    // The server has them; nothing is lost if they stay queued (it knows them by id), but the
    // next pass would read and send the same batch at once, and again after that, for as long
    // as the disk stays full. The failure waits out the backoff like any other, and shows.
    if (auto borrado = cola_.borrar_eventos(borrar); !borrado) {
      estado_.bloquear()->error_subida = borrado.error().texto();
      manejar_error(std::move(borrado).error());
      return false;
    }
    registrar_exito();
  }
  return true;
}

}  // namespace agente
