#pragma once
// What the link window shows, decided without any Windows call from the snapshot, the App's
// busy flag and error, and what the identifier field holds.

#include <optional>
#include <string>
#include <string_view>

#include "agente/agente.h"

namespace zelvo {

// The link window's three display phases.
enum class FaseVincular {
  identificador,  // nothing pending and not linked: type the identifier
  pendiente,      // a code is pending (wins over linked)
  listo,          // linked, nothing pending
};

struct VistaVincular {
  FaseVincular fase = FaseVincular::identificador;
  // The user code to show, while one is pending; made fit to show, like the status line.
  std::optional<std::string> codigo;
  std::string_view texto_continuar;
  bool continuar_habilitado = false;
  // The red status line: the App's own error, else the core's, else empty.
  std::string estado;
  bool operator==(const VistaVincular&) const = default;
};

// slug_escrito: what the identifier field holds now, untrimmed.
VistaVincular vista_vincular(const std::optional<agente::Estado>& estado, bool vinculando,
                             const std::optional<std::string>& error_vincular, std::string_view slug_escrito);

}  // namespace zelvo
