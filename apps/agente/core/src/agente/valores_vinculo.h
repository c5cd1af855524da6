#pragma once
// What a link keeps in the queue's kv table, all of it in one place: the keys, what a link
// writes, what a start reads back and requires, what a new queue in place of a damaged one is
// given again from memory, and what an unlink removes.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cola/cola.h"
#include "modelo/identidad.h"
#include "modelo/politica.h"
#include "modelo/resultado.h"

namespace agente {

struct EstadoInterno;

// The policy in force (`Politica::a_texto`).
inline constexpr std::string_view KV_POLITICA = "politica";
// The linked identity (`Perfil::a_texto`).
inline constexpr std::string_view KV_PERFIL = "perfil";
// The municipality's slug of the last link; it outlives an unlink.
inline constexpr std::string_view KV_SLUG = "slug";
// Present (whatever its value) once the server revoked the agent.
inline constexpr std::string_view KV_REVOCADO = "revocado";
// The notice version the user accepted when linking.
inline constexpr std::string_view KV_AVISO_ACEPTADO = "aviso_aceptado";

// The keys as the queue holds them; none where a key is absent.
struct ValoresVinculo {
  std::optional<std::string> politica;
  std::optional<std::string> perfil;
  std::optional<std::string> slug;
  std::optional<std::string> revocado;
  std::optional<std::string> aviso_aceptado;
};

// All of them, under one hold of the queue's lock. A read that fails fails the whole: it proves
// nothing about what the queue holds.
Resultado<ValoresVinculo> leer_valores_vinculo(Cola& cola);

// What the agent makes of them. Rows that do not read restore as absent or default.
struct VinculoRestaurado {
  Politica politica = Politica::por_defecto();
  PerfilRestaurado perfil;
  std::optional<std::string> slug;
  std::optional<std::string> aviso_aceptado;
  bool revocado = false;

  // Whether a stored token still has everything its link wrote before the token was stored: the
  // slug, the accepted notice and an identity that restores whole (agent id, worker and
  // municipality). A token without them lost them with its queue (damaged, emptied, edited):
  // kept, it would record under a link that shows no worker and whose accepted notice is unknown.
  bool completo() const;
};
VinculoRestaurado restaurar_vinculo(const ValoresVinculo& valores);

// What a link writes in one transaction before its token is stored: the revoked mark goes, and
// the slug, the accepted notice and the identity go in. Its policy follows when it is applied.
std::vector<CambioKv> cambios_al_vincular(const std::string& slug, const std::string& aviso_aceptado,
                                          const Perfil& perfil);

// What a new queue in place of a damaged one is given again from the agent's memory, in one
// transaction: the revoked mark and the slug whenever there are any, the policy in force while
// a token is held or the agent is revoked (the old queue held it then), and for an agent that
// holds a token everything its link wrote. None when the agent holds a token but not all of
// that (values it never read): that link cannot go on in the new queue.
std::optional<std::vector<CambioKv>> cambios_al_reponer(const EstadoInterno& estado);

// What an unlink deletes, in this order. The slug stays, for whoever links the PC next.
inline constexpr std::array<std::string_view, 4> CLAVES_AL_DESVINCULAR = {KV_PERFIL, KV_POLITICA,
                                                                          KV_AVISO_ACEPTADO, KV_REVOCADO};

}  // namespace agente
