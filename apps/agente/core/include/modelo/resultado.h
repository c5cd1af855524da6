#pragma once
// A value or an error, in the shape of std::expected so that it can become that type once the
// compilers we build with offer it. Nothing in the core throws across a module edge: fallible
// operations return one of these.

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace agente {

template <class E>
class Inesperado {
 public:
  explicit Inesperado(E error) : error_(std::move(error)) {}
  const E& error() const& { return error_; }
  E&& error() && { return std::move(error_); }

 private:
  E error_;
};

template <class E>
Inesperado<std::decay_t<E>> inesperado(E&& error) {
  return Inesperado<std::decay_t<E>>(std::forward<E>(error));
}

template <class T, class E>
class Esperado {
 public:
  using value_type = T;
  using error_type = E;

  Esperado() requires std::is_default_constructible_v<T> : v_(std::in_place_index<0>) {}
  Esperado(T valor) : v_(std::in_place_index<0>, std::move(valor)) {}
  template <class G>
  Esperado(Inesperado<G> error) : v_(std::in_place_index<1>, std::move(error).error()) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return checked<0>(); }
  const T& value() const& { return checked<0>(); }
  T&& value() && { return std::move(checked<0>()); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { return checked<1>(); }
  const E& error() const& { return checked<1>(); }
  E&& error() && { return std::move(checked<1>()); }

  template <class U>
  T value_or(U&& otro) const& {
    return has_value() ? value() : static_cast<T>(std::forward<U>(otro));
  }

 private:
  template <std::size_t I>
  auto& checked() {
    assert(v_.index() == I);
    return std::get<I>(v_);
  }
  template <std::size_t I>
  const auto& checked() const {
    assert(v_.index() == I);
    return std::get<I>(v_);
  }

  std::variant<T, E> v_;
};

// For operations that give nothing but may fail.
struct Nada {
  bool operator==(const Nada&) const = default;
};

}  // namespace agente
