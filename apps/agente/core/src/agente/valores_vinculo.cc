#include "agente/valores_vinculo.h"

#include <exception>
#include <utility>

#include "agente/estado_interno.h"

namespace agente {

Resultado<ValoresVinculo> leer_valores_vinculo(Cola& cola) {
  auto bloqueo = cola.bloquear();
  ValoresVinculo valores;
  for (auto [clave, destino] :
       {std::pair{KV_POLITICA, &valores.politica}, std::pair{KV_PERFIL, &valores.perfil},
        std::pair{KV_SLUG, &valores.slug}, std::pair{KV_REVOCADO, &valores.revocado},
        std::pair{KV_AVISO_ACEPTADO, &valores.aviso_aceptado}}) {
    auto leido = bloqueo.consultar_kv(clave);
    if (!leido) return inesperado(std::move(leido).error());
    *destino = std::move(leido).value();
  }
  return valores;
}

bool VinculoRestaurado::completo() const {
  return perfil.agente_id && perfil.trabajador && perfil.municipalidad && slug && aviso_aceptado;
}

VinculoRestaurado restaurar_vinculo(const ValoresVinculo& valores) {
  VinculoRestaurado r;
  if (valores.politica) {
    if (auto leida = Politica::desde_texto(*valores.politica)) r.politica = std::move(leida).value();
  }
  r.perfil = restaurar_perfil(valores.perfil);
  r.slug = valores.slug;
  r.aviso_aceptado = valores.aviso_aceptado;
  r.revocado = valores.revocado.has_value();
  return r;
}

std::vector<CambioKv> cambios_al_vincular(const std::string& slug, const std::string& aviso_aceptado,
                                          const Perfil& perfil) {
  return {
      CambioKv{std::string(KV_REVOCADO), std::nullopt},
      CambioKv{std::string(KV_SLUG), slug},
      CambioKv{std::string(KV_AVISO_ACEPTADO), aviso_aceptado},
      CambioKv{std::string(KV_PERFIL), perfil.a_texto()},
  };
}

std::optional<std::vector<CambioKv>> cambios_al_reponer(const EstadoInterno& e) {
  std::vector<CambioKv> cambios;
  try {
    if (e.revocado) cambios.push_back(CambioKv{std::string(KV_REVOCADO), "1"});
    if (e.slug) cambios.push_back(CambioKv{std::string(KV_SLUG), *e.slug});
    if (e.token || e.revocado) cambios.push_back(CambioKv{std::string(KV_POLITICA), e.politica.a_texto()});
    if (!e.token) return cambios;
    if (e.vinculo_sin_leer || !e.slug || !e.aviso_aceptado || !e.agente_id || !e.trabajador ||
        !e.municipalidad)
      return std::nullopt;
    cambios.push_back(CambioKv{std::string(KV_AVISO_ACEPTADO), *e.aviso_aceptado});
    cambios.push_back(
        CambioKv{std::string(KV_PERFIL), Perfil{*e.agente_id, *e.municipalidad, *e.trabajador}.a_texto()});
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return cambios;
}

}  // namespace agente
