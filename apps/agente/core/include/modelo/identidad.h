#pragma once
// Who a linked PC belongs to: the worker and the municipality named by the enrolment reply, and
// the kv value "perfil" that keeps them, with the agent's id, across restarts.

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "modelo/resultado.h"

namespace agente {

struct Trabajador {
  std::string nombres;
  std::string apellidos;
  // Never absent: a worker whose e-mail the server did not send holds "".
  std::string email;
  bool operator==(const Trabajador&) const = default;

  // An object {nombres, apellidos, email?} or an array in that order; email may be missing but
  // not null.
  static Esperado<Trabajador, std::string> desde_valor(const nlohmann::json& valor);
  // {"apellidos", "email", "nombres"}, email included even when empty.
  nlohmann::json a_valor() const;
};

struct Municipalidad {
  std::string slug;
  std::string nombre;
  bool operator==(const Municipalidad&) const = default;

  // An object {slug, nombre} or an array in that order.
  static Esperado<Municipalidad, std::string> desde_valor(const nlohmann::json& valor);
  // {"nombre", "slug"}.
  nlohmann::json a_valor() const;
};

// The identity as written once, when enrolment succeeds.
struct Perfil {
  std::string agenteId;
  Municipalidad municipalidad;
  Trabajador trabajador;
  bool operator==(const Perfil&) const = default;

  nlohmann::json a_valor() const;
  // The kv "perfil" text: compact, every object's keys in byte order.
  std::string a_texto() const;
};

// The identity as read back at start. Each part stands on its own: one that is missing or does
// not read leaves the others in place.
struct PerfilRestaurado {
  std::optional<std::string> agente_id;
  std::optional<Trabajador> trabajador;
  std::optional<Municipalidad> municipalidad;
  bool operator==(const PerfilRestaurado&) const = default;
};

// The kv "perfil" text, if there is one. Absent or not JSON: nothing is restored. agenteId
// counts only as a JSON string.
PerfilRestaurado restaurar_perfil(const std::optional<std::string>& texto);

}  // namespace agente
