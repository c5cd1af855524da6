#pragma once
// The privacy rules of one policy for what a segment keeps of a window: whether titles and
// domains are recorded, and the patterns of titles that never are.
//
// A policy comes from the server, and its patterns could cost the host dearly: seconds to
// compile, hundreds of megabytes, a long search per title under the agent's lock. All the
// patterns of a policy therefore share one budget (below). A set that does not fit counts as a
// pattern that does not compile: no title is kept at all, the safe side for privacy.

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

// Memory that one compiled pattern may take. A pattern that does not fit does not compile.
inline constexpr std::int64_t MEMORIA_MAXIMA_PATRON = std::int64_t{10} << 20;

// The budget of all the patterns of one policy together:
// - character positions once counted repetitions are written out (posiciones_patron): they bound
//   how much a search may have to follow at once, and so the cost of matching one title;
inline constexpr std::uint64_t POSICIONES_MAXIMAS_PATRONES = 1000;
// - instructions of the compiled programs that are kept, which bound memory, compile time and,
//   with the positions, the cost of a search;
inline constexpr std::int64_t INSTRUCCIONES_MAXIMAS_PATRONES = 100'000;
// - instructions compiled at all, failed attempts included, so that patterns too large to keep
//   cannot make compiling slow one after another;
inline constexpr std::int64_t INSTRUCCIONES_MAXIMAS_COMPILADAS = 2 * INSTRUCCIONES_MAXIMAS_PATRONES;
// - bytes of the patterns once translated for the regular-expression engine (each Unicode-aware
//   \d \s \w becomes the list of its characters);
inline constexpr std::size_t TEXTO_MAXIMO_PATRONES = std::size_t{2} << 20;
// - memory of the one automaton that matches them all: its program and its cache of states,
//   which grows with the titles seen up to this and then starts over.
inline constexpr std::int64_t MEMORIA_MAXIMA_CONJUNTO = std::int64_t{16} << 20;

class FiltroTitulos {
 public:
  // Compiles every entry of patronesTituloExcluidos once, in order. An entry that does not
  // compile (bad syntax, groups nested too deep, too large) is left out and marks the filter;
  // so does the set when it does not fit the budget (compiling stops there). With one invalid
  // pattern no title is kept at all.
  static FiltroTitulos desde_politica(const Politica& politica);
  // The same, sharing anterior's compiled patterns when the policy lists the same ones: then
  // nothing is compiled, and the call is cheap enough to make under a lock.
  static FiltroTitulos desde_politica(const Politica& politica, const FiltroTitulos& anterior);

  // The patterns that compiled, in policy order.
  const std::vector<std::shared_ptr<const re2::RE2>>& patrones() const { return compilados_->patrones; }
  bool patron_invalido() const { return compilados_->invalido; }
  bool registrar_titulos() const { return registrar_titulos_; }
  bool registrar_dominios() const { return registrar_dominios_; }
  // Whether both filters apply the same rules: the same compiled patterns and the same flags.
  bool mismas_reglas(const FiltroTitulos& otro) const {
    return compilados_ == otro.compilados_ && registrar_titulos_ == otro.registrar_titulos_ &&
           registrar_dominios_ == otro.registrar_dominios_;
  }

  // Whether some pattern finds a match anywhere in titulo; also when the search could not
  // give an answer, since "no answer" must never pass for "no match".
  bool excluye(std::string_view titulo) const;

  // What a segment keeps of a sample's title: the trimmed title cut to LARGO_MAXIMO_TITULO
  // characters, or none when titles are not recorded, a pattern is invalid, the title is blank
  // or a pattern finds a match in the trimmed title (which the patterns see uncut).
  std::optional<std::string> titulo(const std::optional<std::string>& titulo) const;
  // What a segment keeps of a sample's domain: trimmed, in lower case and cut to
  // LARGO_MAXIMO_DOMINIO characters, or none when domains are not recorded or it is blank.
  std::optional<std::string> dominio(const std::optional<std::string>& dominio) const;

 private:
  // The compiled patterns of one list, shared by every filter made from the same list.
  struct Compilados {
    std::vector<std::string> fuentes;  // the policy's list, as given
    std::vector<std::shared_ptr<const re2::RE2>> patrones;
    // All the patterns in one automaton, so that a title is read once whatever their number;
    // none when there are none or one is invalid.
    std::unique_ptr<re2::RE2::Set> conjunto;
    bool invalido = false;
  };
  static std::shared_ptr<const Compilados> compilar(const std::vector<std::string>& fuentes);

  FiltroTitulos() = default;

  std::shared_ptr<const Compilados> compilados_;
  bool registrar_titulos_ = true;
  bool registrar_dominios_ = true;
};

}  // namespace agente
