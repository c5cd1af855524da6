#include "win/mod/mensajes_ui.h"

#include <utility>

namespace zelvo {

ListaMensajesUi MENSAJES_UI;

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
