#pragma once
// The privacy rules of one policy for what a segment keeps of a window: whether titles and
// domains are recorded, and the patterns of titles that never are.

#include <re2/re2.h>
#include <re2/set.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modelo/politica.h"

namespace agente {

// Memory that one compiled pattern may take, its automaton caches included. A pattern that
// does not fit does not compile.
inline constexpr std::int64_t MEMORIA_MAXIMA_PATRON = std::int64_t{10} << 20;

class FiltroTitulos {
 public:
  // Compiles every entry of patronesTituloExcluidos once, in order. An entry that does not
  // compile (bad syntax, groups nested too deep, too large) is left out and marks the filter:
  // with one invalid pattern no title is kept at all.
  static FiltroTitulos desde_politica(const Politica& politica);

  // The patterns that compiled, in policy order.
  const std::vector<std::shared_ptr<const re2::RE2>>& patrones() const { return patrones_; }
  bool patron_invalido() const { return patron_invalido_; }
  bool registrar_titulos() const { return registrar_titulos_; }
  bool registrar_dominios() const { return registrar_dominios_; }

  // Whether some pattern finds a match anywhere in titulo.
  bool excluye(std::string_view titulo) const;

  // What a segment keeps of a sample's title: the trimmed title cut to LARGO_MAXIMO_TITULO
  // characters, or none when titles are not recorded, a pattern is invalid, the title is blank
  // or a pattern finds a match in the trimmed title (which the patterns see uncut).
  std::optional<std::string> titulo(const std::optional<std::string>& titulo) const;
  // What a segment keeps of a sample's domain: trimmed, in lower case and cut to
  // LARGO_MAXIMO_DOMINIO characters, or none when domains are not recorded or it is blank.
  std::optional<std::string> dominio(const std::optional<std::string>& dominio) const;

 private:
  FiltroTitulos() = default;

  std::vector<std::shared_ptr<const re2::RE2>> patrones_;
  // All patrones_ in one automaton, so that a title is read once whatever their number; none
  // when there are fewer than two or the set could not be built.
  std::shared_ptr<const re2::RE2::Set> conjunto_;
  bool patron_invalido_ = false;
  bool registrar_titulos_ = true;
  bool registrar_dominios_ = true;
};

}  // namespace agente
