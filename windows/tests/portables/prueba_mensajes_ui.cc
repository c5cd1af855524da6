// The list through which workers hand their results to the UI thread: taken whole, oldest
// first, and still whole for a worker that finishes while the process is ending.
#include "win/mod/mensajes_ui.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

namespace zelvo {
namespace {

MensajeUi error(std::string texto) { return MensajeUi{MensajeUi::Error{std::move(texto)}}; }

std::vector<std::string> textos(const std::vector<MensajeUi>& mensajes) {
  std::vector<std::string> r;
  for (const MensajeUi& m : mensajes) {
    const auto* e = std::get_if<MensajeUi::Error>(&m.contenido);
    r.push_back(e ? e->texto : "?");
  }
  return r;
}

TEST(MensajesUi, SeTomanTodosEnOrdenYLaListaQuedaVacia) {
  ListaMensajesUi lista;
  lista.agregar(error("uno"));
  lista.agregar(error("dos"));
  EXPECT_EQ(textos(lista.tomar_todos()), (std::vector<std::string>{"uno", "dos"}));
  EXPECT_TRUE(lista.tomar_todos().empty());
}

// Stands for a worker that finishes after main returned: its destructor runs during the
// process's exit after every ordinary static object's (it is made before all of them), and
// then appends to the process's list. It ends the process itself, with 7 when the list still
// held what was in it and took the late message as well.
std::atomic<bool> agregar_al_salir{false};

struct TrabajadorTardio {
  ~TrabajadorTardio() {
    if (!agregar_al_salir.load()) return;
    MENSAJES_UI.agregar(error("tarde"));
    const bool enteros = textos(MENSAJES_UI.tomar_todos()) == std::vector<std::string>{"antes", "tarde"};
    std::_Exit(enteros ? 7 : 3);
  }
};
__attribute__((init_priority(101))) TrabajadorTardio trabajador_tardio;

TEST(MensajesUiAlSalir, UnTrabajadorQueTerminaMientrasElProcesoSaleTodaviaEntrega) {
  EXPECT_EXIT(
      {
        // A message the UI thread never took: the list holds memory of its own.
        MENSAJES_UI.agregar(error("antes"));
        agregar_al_salir = true;
        std::exit(0);
      },
      ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace zelvo
