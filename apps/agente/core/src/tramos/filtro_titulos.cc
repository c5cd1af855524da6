#include "tramos/filtro_titulos.h"

#include <algorithm>
#include <limits>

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

// The memory that lets RE2 compile a program of at most `instrucciones` instructions: it keeps
// two thirds of max_mem for the program, at 8 bytes an instruction after a small fixed part.
// A little over, so that exactly that many still compile; the count is checked afterwards.
std::int64_t memoria_para(std::int64_t instrucciones) {
  constexpr std::int64_t kFijo = 4096;
  return (instrucciones * 8 + kFijo) * 3 / 2;
}

}  // namespace

std::shared_ptr<const FiltroTitulos::Compilados> FiltroTitulos::compilar(
    const std::vector<std::string>& fuentes) {
  auto c = std::make_shared<Compilados>();
  c->fuentes = fuentes;

  std::uint64_t posiciones = POSICIONES_MAXIMAS_PATRONES;
  std::int64_t instrucciones = INSTRUCCIONES_MAXIMAS_PATRONES;
  std::int64_t trabajo = INSTRUCCIONES_MAXIMAS_COMPILADAS;
  std::size_t texto = TEXTO_MAXIMO_PATRONES;
  std::vector<std::string> traducidos;
  for (const std::string& patron : fuentes) {
    // Past the budget the set is invalid whatever follows: nothing more is compiled.
    const std::uint64_t suyas = posiciones_patron(patron);
    if (suyas > posiciones) {
      c->invalido = true;
      break;
    }
    auto traducido = traducir_patron(patron, texto);
    if (!traducido) {
      c->invalido = true;
      if (traducido.error() == ERROR_PATRON_DEMASIADO_GRANDE) break;
      continue;
    }
    // Each pattern may take what its own limit allows, or what the budget has left.
    const std::int64_t permitidas = std::min(instrucciones, trabajo);
    const std::int64_t memoria = std::min(MEMORIA_MAXIMA_PATRON, memoria_para(permitidas));
    auto re = std::make_shared<const RE2>(*traducido, opciones(memoria));
    if (!re->ok()) {
      c->invalido = true;
      if (re->error_code() == RE2::ErrorPatternTooLarge) {
        // Compiled up to its limit before it failed.
        trabajo -= permitidas;
        if (trabajo <= 0) break;
      }
      continue;
    }
    const std::int64_t tamano = re->ProgramSize();
    trabajo -= tamano;
    if (tamano > instrucciones) {
      c->invalido = true;
      break;
    }
    instrucciones -= tamano;
    posiciones -= suyas;
    texto -= traducido->size();
    c->patrones.push_back(std::move(re));
    traducidos.push_back(std::move(*traducido));
  }

  // With an invalid pattern no title is matched at all.
  if (c->invalido || traducidos.empty()) return c;
  auto conjunto = std::make_unique<RE2::Set>(opciones(MEMORIA_MAXIMA_CONJUNTO), RE2::UNANCHORED);
  for (const std::string& patron : traducidos) {
    if (conjunto->Add(patron, nullptr) < 0) {
      c->invalido = true;
      return c;
    }
  }
  if (!conjunto->Compile()) {
    c->invalido = true;
    return c;
  }
  c->conjunto = std::move(conjunto);
  return c;
}

FiltroTitulos FiltroTitulos::desde_politica(const Politica& politica) {
  FiltroTitulos filtro;
  filtro.compilados_ = compilar(politica.patronesTituloExcluidos);
  filtro.registrar_titulos_ = politica.registrarTitulos;
  filtro.registrar_dominios_ = politica.registrarDominios;
  return filtro;
}

FiltroTitulos FiltroTitulos::desde_politica(const Politica& politica, const FiltroTitulos& anterior) {
  if (!anterior.compilados_ || anterior.compilados_->fuentes != politica.patronesTituloExcluidos) {
    return desde_politica(politica);
  }
  FiltroTitulos filtro;
  filtro.compilados_ = anterior.compilados_;
  filtro.registrar_titulos_ = politica.registrarTitulos;
  filtro.registrar_dominios_ = politica.registrarDominios;
  return filtro;
}

bool FiltroTitulos::excluye(std::string_view titulo) const {
  if (!compilados_->conjunto) return false;
  RE2::Set::ErrorInfo error{RE2::Set::kNoError};
  if (compilados_->conjunto->Match(titulo, nullptr, &error)) return true;
  // The automaton runs within its memory; should it still fail, the title is not kept rather
  // than searched again without any bound.
  return error.kind != RE2::Set::kNoError;
}

std::optional<std::string> FiltroTitulos::titulo(const std::optional<std::string>& titulo) const {
  if (!registrar_titulos_ || compilados_->invalido || !titulo) return std::nullopt;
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
