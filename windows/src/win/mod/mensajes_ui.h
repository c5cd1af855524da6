#pragma once
// What the worker threads tell the UI thread. A worker appends one message to MENSAJES_UI and
// posts WM_MENSAJES_UI to the main window; the UI thread takes the whole list at once and
// handles the messages oldest first. The list's mutex is held only to append or to swap the
// list out, never while a message is handled.

#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agente/agente.h"

namespace zelvo {

struct MensajeUi {
  // The enrolment started: the code to show and the page to open.
  struct Vinculacion {
    agente::Vinculacion vinculacion;
  };
  // The enrolment start failed, with the error's text.
  struct Error {
    std::string texto;
  };
  // The unlink finished: none on success, else the error's text.
  struct Desvinculado {
    std::optional<std::string> error;
  };
  std::variant<Vinculacion, Error, Desvinculado> contenido;
};

class ListaMensajesUi {
 public:
  void agregar(MensajeUi mensaje);
  // Every message, oldest first; the list is left empty.
  std::vector<MensajeUi> tomar_todos();

 private:
  std::mutex mutex_;
  std::vector<MensajeUi> mensajes_;
};

// The one list of the process. It is never destroyed: see mensajes_ui.cc.
extern ListaMensajesUi& MENSAJES_UI;

}  // namespace zelvo
