#include "win/mod/mensajes_ui.h"

#include <utility>

namespace zelvo {

// Workers are never joined: one may still finish and append its message while the process
// is ending and destroying its static objects after main returned. A list that is never
// destroyed is still whole for that last append (the process's memory goes with the process).
ListaMensajesUi& MENSAJES_UI = *new ListaMensajesUi;

void ListaMensajesUi::agregar(MensajeUi mensaje) {
  std::lock_guard<std::mutex> guardia(mutex_);
  mensajes_.push_back(std::move(mensaje));
}

std::vector<MensajeUi> ListaMensajesUi::tomar_todos() {
  std::vector<MensajeUi> todos;
  std::lock_guard<std::mutex> guardia(mutex_);
  todos.swap(mensajes_);
  return todos;
}

}  // namespace zelvo
