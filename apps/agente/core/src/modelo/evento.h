#pragma once
// What the agent records: application segments, idle periods and session events, with their
// ids and their queue text.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "modelo/app_info.h"
#include "modelo/resultado.h"
#include "modelo/tiempo.h"
#include "modelo/tipo_evento_sesion.h"

namespace agente {

struct Ventana {
  std::optional<std::string> titulo;
  std::optional<std::string> dominio;
  bool operator==(const Ventana&) const = default;
};

struct UsoApp {
  std::string id;
  Instante inicio;
  Instante fin;
  AppInfo app;
  Ventana ventana;
  bool operator==(const UsoApp&) const = default;
};

struct Inactividad {
  std::string id;
  Instante inicio;
  Instante fin;
  bool operator==(const Inactividad&) const = default;
};

struct Sesion {
  std::string id;
  TipoEventoSesion evento = TipoEventoSesion::inicio;
  Instante en;
  bool operator==(const Sesion&) const = default;
};

class Evento {
 public:
  using Variante = std::variant<UsoApp, Inactividad, Sesion>;

  Evento(UsoApp e) : v_(std::move(e)) {}
  Evento(Inactividad e) : v_(std::move(e)) {}
  Evento(Sesion e) : v_(std::move(e)) {}

  const Variante& variante() const { return v_; }
  Variante& variante() { return v_; }
  const std::string& id() const;

  // The queue text: compact JSON, "tipo" first, then the fields in declaration order.
  std::string a_texto() const;
  // Reads a stored text back; the error is the reader's message with its line and column.
  static Esperado<Evento, std::string> desde_texto(std::string_view texto);

  bool operator==(const Evento&) const = default;

 private:
  Variante v_;
};

// A new ULID from the system clock and this thread's random source.
std::string nuevo_ulid();

class LectorJson;
struct ErrorJson;
// Reads an AppInfo {bundleId, nombre} in object or array form; shared by every record that
// carries one (events, the C interface's samples).
Esperado<AppInfo, ErrorJson> leer_app_info(LectorJson& lector);

}  // namespace agente
