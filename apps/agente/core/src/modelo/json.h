#pragma once
// The JSON layer that every record of the core reads and writes through.
//
// Reading. One description per record (`RegistroJson`: its expectation text and its fields, each
// with a name, whether it may be missing and a reader function) drives three readers behind one
// interface, `LectorJson`:
//   - `LectorTexto` over JSON text: members in text order, a repeated key fails, and every error
//     ends in " at line L column C" where the reader stopped;
//   - the same over members that an earlier pass has already checked (`ModoLector::contenido`):
//     no positions, the caller places the error;
//   - `LectorValor` over a parsed nlohmann::json: members in byte order of their keys, no
//     positions.
// The readers never recurse on the input's nesting (skipping is iterative) and refuse the 128th
// level of arrays and objects, in text and in parsed values alike.
//
// Writing. `EscritorJson` writes straight into a text buffer in the order of the calls (the
// records whose key order is fixed); value trees are written by `texto_de_valor`, keys in byte
// order. Both are compact and escape strings alike.

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "modelo/resultado.h"

namespace agente {

// A reader's error: its message and, for JSON text, where the reader stopped (line 0 while not
// yet placed).
struct ErrorJson {
  std::string mensaje;
  std::size_t linea = 0;
  std::size_t columna = 0;

  bool situado() const { return linea != 0; }
  // The message, followed by " at line L column C" once placed.
  std::string texto() const;
};

using ResultadoJson = Esperado<Nada, ErrorJson>;

// What stood where a value was expected; the "found" part of a type error.
struct Encontrado {
  enum class Clase : std::uint8_t { nulo, booleano, natural, negativo, real, texto, arreglo, objeto };
  Clase clase = Clase::nulo;
  bool booleano = false;
  std::uint64_t natural = 0;  // non-negative integers
  std::int64_t negativo = 0;  // negative integers
  double real = 0;            // numbers with a fraction or an exponent, or beyond 64 bits
  std::string_view texto;     // valid until the reader's next call

  bool es_contenedor() const { return clase == Clase::arreglo || clase == Clase::objeto; }
  // "null", "boolean `true`", "integer `5`", "floating point `3.0`", "string "x"" (the text as
  // it is, nothing escaped), "sequence", "map".
  std::string describir() const;
};

enum class ModoLector : std::uint8_t {
  texto,      // JSON text: errors carry their line and column
  contenido,  // members set aside by an earlier pass: errors stay unplaced for the caller
  valor,      // an already parsed value: errors never carry a position
};

// A cursor over one JSON value. Readers pull: `mirar` tells what comes next, `siguiente` takes a
// scalar (an array or object is only looked at, `entrar` goes into it), `clave`/`elemento` step
// through members and elements, `salir` leaves the container once they report its end.
class LectorJson {
 public:
  virtual ~LectorJson() = default;

  ModoLector modo() const { return modo_; }

  // The kind of the next value, nothing consumed. Numbers answer `natural`.
  virtual Esperado<Encontrado::Clase, ErrorJson> mirar() = 0;
  // The next value: a scalar is consumed; an array or object is not.
  virtual Esperado<Encontrado, ErrorJson> siguiente() = 0;
  // Enters the array or object that `siguiente` found.
  virtual ResultadoJson entrar() = 0;
  // Inside an object: the next key (valid until the next call), or none at its end.
  virtual Esperado<std::optional<std::string_view>, ErrorJson> clave() = 0;
  // Inside an array: whether another element follows.
  virtual Esperado<bool, ErrorJson> elemento() = 0;
  // Leaves the container whose end `clave` or `elemento` reported.
  virtual void salir() = 0;
  // Skips the next value whole (or the array or object that `siguiente` just found).
  virtual ResultadoJson saltar() = 0;

  // Places an unplaced error where the reader stands (JSON text only).
  virtual ErrorJson situar(ErrorJson error) = 0;
  // The same for an error of the record being read: the closing bracket that follows, if any,
  // is consumed first, as leaving the record would.
  virtual ErrorJson situar_al_cerrar(ErrorJson error) = 0;

 protected:
  explicit LectorJson(ModoLector modo) : modo_(modo) {}

 private:
  ModoLector modo_;
};

// JSON text in UTF-8 (any bytes are accepted as input; strings must hold valid UTF-8).
class LectorTexto final : public LectorJson {
 public:
  explicit LectorTexto(std::string_view texto, ModoLector modo = ModoLector::texto);

  Esperado<Encontrado::Clase, ErrorJson> mirar() override;
  Esperado<Encontrado, ErrorJson> siguiente() override;
  ResultadoJson entrar() override;
  Esperado<std::optional<std::string_view>, ErrorJson> clave() override;
  Esperado<bool, ErrorJson> elemento() override;
  void salir() override;
  ResultadoJson saltar() override;
  ErrorJson situar(ErrorJson error) override;
  ErrorJson situar_al_cerrar(ErrorJson error) override;

  // Like saltar, but every number on the way is converted as a read would, so that one beyond
  // the 64-bit float range fails: for members that are set aside to be read later, not skipped.
  // saltar itself only checks a skipped number's syntax, whatever its value.
  ResultadoJson saltar_convirtiendo();
  // After the value: only white space may follow.
  ResultadoJson terminar();
  // Bytes consumed so far.
  std::size_t indice() const { return pos_; }
  // Skips white space; the index of the next byte.
  std::size_t saltar_blancos();

  static constexpr int kProfundidadMaxima = 128;

 private:
  struct Marco {
    bool objeto = false;
    bool primero = true;
  };

  ErrorJson error_aqui(std::string mensaje) const;
  ErrorJson error_delante(std::string mensaje) const;
  ResultadoJson dos_puntos();
  // Steps over the comma before the next member or element (refused before the first) and
  // answers the byte that starts it, or nothing when `cierre` ends the container there.
  Esperado<std::optional<char>, ErrorJson> siguiente_en_contenedor(char cierre);
  Esperado<std::string_view, ErrorJson> cadena();
  ResultadoJson escape();
  Esperado<std::uint16_t, ErrorJson> hex4();
  ResultadoJson palabra(std::string_view resto);
  Esperado<Encontrado, ErrorJson> numero();
  ResultadoJson saltar_valor();

  std::string_view texto_;
  std::size_t pos_ = 0;
  bool dos_puntos_pendientes_ = false;
  // Off while a value is skipped: a skipped number is found (its syntax checked) but not
  // converted.
  bool convertir_numeros_ = true;
  int profundidad_ = 0;
  std::array<Marco, kProfundidadMaxima> pila_{};
  std::string memoria_;  // decoded strings that held escapes
};

// An already parsed value; members in the order the object holds them (byte order of keys).
class LectorValor final : public LectorJson {
 public:
  explicit LectorValor(const nlohmann::json& valor);

  Esperado<Encontrado::Clase, ErrorJson> mirar() override;
  Esperado<Encontrado, ErrorJson> siguiente() override;
  ResultadoJson entrar() override;
  Esperado<std::optional<std::string_view>, ErrorJson> clave() override;
  Esperado<bool, ErrorJson> elemento() override;
  void salir() override;
  ResultadoJson saltar() override;
  ErrorJson situar(ErrorJson error) override { return error; }
  ErrorJson situar_al_cerrar(ErrorJson error) override { return error; }

 private:
  struct Marco {
    const nlohmann::json* nodo;
    nlohmann::json::const_iterator miembro;
    std::size_t indice = 0;
  };
  const nlohmann::json* pendiente_;
  std::vector<Marco> pila_;
};

// --- Errors, in the reader's wording -------------------------------------------------------

ErrorJson error_tipo(LectorJson& lector, const Encontrado& encontrado, std::string_view esperado);
ErrorJson error_valor(LectorJson& lector, const Encontrado& encontrado, std::string_view esperado);
ErrorJson campo_faltante(std::string_view nombre);
ErrorJson campo_repetido(std::string_view nombre);
ErrorJson variante_desconocida(std::string_view valor, std::span<const std::string_view> variantes);
ErrorJson longitud_invalida(std::size_t cantidad, std::string_view esperado);

// --- Readers of single values ----------------------------------------------------------------

Esperado<bool, ErrorJson> leer_booleano(LectorJson& lector);      // "a boolean"
Esperado<std::string, ErrorJson> leer_texto(LectorJson& lector);  // "a string"
Esperado<std::int64_t, ErrorJson> leer_i64(LectorJson& lector);
Esperado<std::uint64_t, ErrorJson> leer_u64(LectorJson& lector);
Esperado<std::uint32_t, ErrorJson> leer_u32(LectorJson& lector);
// Any number, narrowed to the nearest 32-bit float (beyond its range: infinite).
Esperado<float, ErrorJson> leer_f32(LectorJson& lector);

// null reads as absent; anything else through `leer`.
template <class F>
auto leer_opcional(LectorJson& lector, F&& leer)
    -> Esperado<std::optional<typename std::invoke_result_t<F, LectorJson&>::value_type>, ErrorJson>;

// An array whose every element reads through `leer` ("a sequence").
template <class F>
auto leer_lista(LectorJson& lector, F&& leer)
    -> Esperado<std::vector<typename std::invoke_result_t<F, LectorJson&>::value_type>, ErrorJson>;

// --- Records ---------------------------------------------------------------------------------

enum class Presencia : std::uint8_t {
  requerida,    // missing from an object or from an array: error
  opcional,     // missing from an object: left at its default; missing from an array: error
  por_defecto,  // missing from either: left at its default
};

template <class R>
struct CampoJson {
  std::string_view nombre;
  Presencia presencia;
  ResultadoJson (*leer)(LectorJson&, R&);
};

template <class R>
struct RegistroJson {
  std::string_view esperado;  // "struct Politica": also names the array form's length
  std::span<const CampoJson<R>> campos;
};

// A record in object form (keys matched exactly, unknown keys skipped, a repeated key fails, a
// missing field fails unless it may be missing) or in array form (the fields in declaration
// order; too few or too many elements fail). Missing fields keep the value they have in `R{}`.
template <class R>
Esperado<R, ErrorJson> leer_registro(LectorJson& lector, const RegistroJson<R>& registro);

// Stores a reader's value into a field.
template <class T, class U>
ResultadoJson guardar(Esperado<T, ErrorJson>&& leido, U& destino) {
  if (!leido) return inesperado(std::move(leido).error());
  destino = std::move(leido).value();
  return Nada{};
}

// Reads a whole text (the value, then nothing but white space). The error is the reader's
// message with its line and column.
template <class F>
auto leer_de_texto(std::string_view texto, F&& leer)
    -> Esperado<typename std::invoke_result_t<F, LectorJson&>::value_type, std::string>;

// Reads a parsed value. The error is the reader's message.
template <class F>
auto leer_de_valor(const nlohmann::json& valor, F&& leer)
    -> Esperado<typename std::invoke_result_t<F, LectorJson&>::value_type, std::string>;

// --- Writing ---------------------------------------------------------------------------------

// A JSON string: \" \\ \b \f \n \r \t, other controls below U+0020 as \u00xx, everything else as
// its UTF-8 bytes ("/" too). A byte sequence that is not UTF-8 is written as U+FFFD, so that
// what is written always reads back.
void escribir_cadena_json(std::string& destino, std::string_view texto);

// The shortest text that reads back as the same 32-bit float: plain decimals from 0.000001 to
// below 10^13 (a whole number ends in ".0"), exponent form otherwise (1e-7, 1.5e+20); null when
// infinite or not a number.
void escribir_f32_json(std::string& destino, float valor);

// Compact JSON written in the order of the calls.
class EscritorJson {
 public:
  explicit EscritorJson(std::string& destino) : d_(destino) {}

  EscritorJson& abrir_objeto();
  EscritorJson& cerrar_objeto();
  EscritorJson& abrir_arreglo();
  EscritorJson& cerrar_arreglo();
  EscritorJson& clave(std::string_view nombre);
  EscritorJson& cadena(std::string_view texto);
  EscritorJson& nulo();
  EscritorJson& booleano(bool valor);
  EscritorJson& entero(std::int64_t valor);
  EscritorJson& natural(std::uint64_t valor);
  EscritorJson& real32(float valor);
  EscritorJson& cadena_opcional(const std::optional<std::string>& texto);
  EscritorJson& booleano_opcional(const std::optional<bool>& valor);

 private:
  void separar();
  std::string& d_;
  bool coma_ = false;
};

// A value tree as compact text, every object's keys in ascending byte order. Bytes that are not
// UTF-8 are written as U+FFFD instead of failing.
std::string texto_de_valor(const nlohmann::json& valor);

// --- Implementation of the templates ---------------------------------------------------------

namespace detalle_json {
// Index of the field of that name, or campos.size().
template <class R>
std::size_t buscar_campo(std::span<const CampoJson<R>> campos, std::string_view nombre) {
  for (std::size_t i = 0; i < campos.size(); ++i) {
    if (campos[i].nombre == nombre) return i;
  }
  return campos.size();
}
ErrorJson demasiados_elementos(LectorJson& lector, std::size_t total, std::size_t campos);

// The keys of one object that name no field, to catch a repeated one; a hash set once there are
// many, so that no input makes the check quadratic.
class OtrasClaves {
 public:
  // False when the key was already there.
  bool agregar(std::string_view clave);

 private:
  static constexpr std::size_t kPocas = 16;
  std::vector<std::string> pocas_;
  std::unordered_set<std::string> muchas_;
};
std::string con_elementos(std::string_view esperado, std::size_t campos);
}  // namespace detalle_json

template <class F>
auto leer_opcional(LectorJson& lector, F&& leer)
    -> Esperado<std::optional<typename std::invoke_result_t<F, LectorJson&>::value_type>, ErrorJson> {
  using T = typename std::invoke_result_t<F, LectorJson&>::value_type;
  auto clase = lector.mirar();
  if (!clase) return inesperado(std::move(clase).error());
  if (*clase == Encontrado::Clase::nulo) {
    auto nulo = lector.siguiente();
    if (!nulo) return inesperado(std::move(nulo).error());
    return std::optional<T>{};
  }
  auto valor = leer(lector);
  if (!valor) return inesperado(std::move(valor).error());
  return std::optional<T>(std::move(valor).value());
}

template <class F>
auto leer_lista(LectorJson& lector, F&& leer)
    -> Esperado<std::vector<typename std::invoke_result_t<F, LectorJson&>::value_type>, ErrorJson> {
  using T = typename std::invoke_result_t<F, LectorJson&>::value_type;
  auto encontrado = lector.siguiente();
  if (!encontrado) return inesperado(std::move(encontrado).error());
  if (encontrado->clase != Encontrado::Clase::arreglo) {
    return inesperado(error_tipo(lector, *encontrado, "a sequence"));
  }
  if (auto e = lector.entrar(); !e) return inesperado(std::move(e).error());
  std::vector<T> lista;
  for (;;) {
    auto hay = lector.elemento();
    if (!hay) return inesperado(std::move(hay).error());
    if (!*hay) break;
    auto valor = leer(lector);
    if (!valor) return inesperado(lector.situar_al_cerrar(std::move(valor).error()));
    lista.push_back(std::move(valor).value());
  }
  lector.salir();
  return lista;
}

template <class R>
Esperado<R, ErrorJson> leer_registro(LectorJson& lector, const RegistroJson<R>& registro) {
  const auto campos = registro.campos;
  const std::size_t n = campos.size();
  assert(n <= 64 && "the fields met are kept in 64 bits");
  auto encontrado = lector.siguiente();
  if (!encontrado) return inesperado(std::move(encontrado).error());
  if (!encontrado->es_contenedor()) return inesperado(error_tipo(lector, *encontrado, registro.esperado));
  if (auto e = lector.entrar(); !e) return inesperado(std::move(e).error());

  R r{};
  if (encontrado->clase == Encontrado::Clase::objeto) {
    std::uint64_t vistos = 0;
    detalle_json::OtrasClaves otras;
    for (;;) {
      auto clave = lector.clave();
      if (!clave) return inesperado(std::move(clave).error());
      if (!*clave) break;
      const std::string_view nombre = **clave;
      const std::size_t i = detalle_json::buscar_campo(campos, nombre);
      if (i < n) {
        if (vistos & (std::uint64_t{1} << i))
          return inesperado(lector.situar_al_cerrar(campo_repetido(nombre)));
        vistos |= std::uint64_t{1} << i;
        if (auto e = campos[i].leer(lector, r); !e) {
          return inesperado(lector.situar_al_cerrar(std::move(e).error()));
        }
      } else {
        if (!otras.agregar(nombre)) return inesperado(lector.situar_al_cerrar(campo_repetido(nombre)));
        if (auto e = lector.saltar(); !e) return inesperado(std::move(e).error());
      }
    }
    lector.salir();
    for (std::size_t i = 0; i < n; ++i) {
      if (!(vistos & (std::uint64_t{1} << i)) && campos[i].presencia == Presencia::requerida) {
        return inesperado(lector.situar(campo_faltante(campos[i].nombre)));
      }
    }
    return r;
  }

  std::size_t i = 0;
  for (; i < n; ++i) {
    auto hay = lector.elemento();
    if (!hay) return inesperado(std::move(hay).error());
    if (!*hay) break;
    if (auto e = campos[i].leer(lector, r); !e)
      return inesperado(lector.situar_al_cerrar(std::move(e).error()));
  }
  if (i < n) {
    lector.salir();
    for (std::size_t j = i; j < n; ++j) {
      if (campos[j].presencia != Presencia::por_defecto) {
        return inesperado(
            lector.situar(longitud_invalida(j, detalle_json::con_elementos(registro.esperado, n))));
      }
    }
    return r;
  }
  std::size_t total = n;
  for (;;) {
    auto hay = lector.elemento();
    if (!hay) return inesperado(std::move(hay).error());
    if (!*hay) break;
    ++total;
    if (auto e = lector.saltar(); !e) return inesperado(std::move(e).error());
  }
  lector.salir();
  if (total > n) return inesperado(detalle_json::demasiados_elementos(lector, total, n));
  return r;
}

template <class F>
auto leer_de_texto(std::string_view texto, F&& leer)
    -> Esperado<typename std::invoke_result_t<F, LectorJson&>::value_type, std::string> {
  LectorTexto lector(texto);
  auto valor = leer(static_cast<LectorJson&>(lector));
  if (!valor) return inesperado(lector.situar(std::move(valor).error()).texto());
  if (auto fin = lector.terminar(); !fin) return inesperado(fin.error().texto());
  return std::move(valor).value();
}

template <class F>
auto leer_de_valor(const nlohmann::json& valor, F&& leer)
    -> Esperado<typename std::invoke_result_t<F, LectorJson&>::value_type, std::string> {
  LectorValor lector(valor);
  auto leido = leer(static_cast<LectorJson&>(lector));
  if (!leido) return inesperado(leido.error().texto());
  return std::move(leido).value();
}

}  // namespace agente
