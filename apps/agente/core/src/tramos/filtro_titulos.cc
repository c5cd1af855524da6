#include "tramos/filtro_titulos.h"

#include <algorithm>

#include "texto/texto.h"
#include "tramos/patron.h"
#include "tramos/tramos.h"

namespace agente {
namespace {

// RE2's defaults are the pattern language's: UTF-8, case-sensitive, "." without the line feed
// (dot_nl off) while a pattern may still name one (never_nl off), ^ and $ at the ends of the
// whole title unless (?m) asks otherwise.
RE2::Options opciones(std::int64_t memoria) {
  RE2::Options o;
  o.set_log_errors(false);  // an invalid policy pattern is not reported anywhere
  o.set_max_mem(memoria);
  return o;
}

}  // namespace

FiltroTitulos FiltroTitulos::desde_politica(const Politica& politica) {
  FiltroTitulos filtro;
  filtro.registrar_titulos_ = politica.registrarTitulos;
  filtro.registrar_dominios_ = politica.registrarDominios;

  std::vector<std::string> traducidos;
  for (const std::string& patron : politica.patronesTituloExcluidos) {
    auto traducido = traducir_patron(patron);
    if (!traducido) {
      filtro.patron_invalido_ = true;
      continue;
    }
    auto re = std::make_shared<const RE2>(*traducido, opciones(MEMORIA_MAXIMA_PATRON));
    if (!re->ok()) {
      filtro.patron_invalido_ = true;
      continue;
    }
    filtro.patrones_.push_back(std::move(re));
    traducidos.push_back(std::move(*traducido));
  }

  // With an invalid pattern no title is matched at all, and one pattern is one pass already.
  if (filtro.patron_invalido_ || traducidos.size() < 2) return filtro;
  // The set holds them all, with the budget of up to eight patterns; when it cannot be built,
  // the patterns are asked one by one.
  const auto memoria =
      MEMORIA_MAXIMA_PATRON * static_cast<std::int64_t>(std::min<std::size_t>(traducidos.size(), 8));
  auto conjunto = std::make_shared<RE2::Set>(opciones(memoria), RE2::UNANCHORED);
  for (const std::string& patron : traducidos) {
    if (conjunto->Add(patron, nullptr) < 0) return filtro;
  }
  if (conjunto->Compile()) filtro.conjunto_ = std::move(conjunto);
  return filtro;
}

bool FiltroTitulos::excluye(std::string_view titulo) const {
  if (conjunto_) {
    RE2::Set::ErrorInfo error{RE2::Set::kNoError};
    if (conjunto_->Match(titulo, nullptr, &error)) return true;
    // The set's automaton may run out of memory on a long title; then the patterns are asked
    // one by one, because "no answer" must never pass for "no match".
    if (error.kind == RE2::Set::kNoError) return false;
  }
  return std::any_of(patrones_.begin(), patrones_.end(),
                     [titulo](const auto& re) { return RE2::PartialMatch(titulo, *re); });
}

std::optional<std::string> FiltroTitulos::titulo(const std::optional<std::string>& titulo) const {
  if (!registrar_titulos_ || patron_invalido_ || !titulo) return std::nullopt;
  const std::string_view recortado = recortar_espacios(*titulo);
  if (recortado.empty() || excluye(recortado)) return std::nullopt;
  return primeros_caracteres(recortado, LARGO_MAXIMO_TITULO);
}

std::optional<std::string> FiltroTitulos::dominio(const std::optional<std::string>& dominio) const {
  if (!registrar_dominios_ || !dominio) return std::nullopt;
  std::string minusculas = a_minusculas(recortar_espacios(*dominio));
  if (minusculas.empty()) return std::nullopt;
  return primeros_caracteres(minusculas, LARGO_MAXIMO_DOMINIO);
}

}  // namespace agente
