#pragma once
// A broken property of a reader: the fuzzer must see it as a crash.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace agente::fuzz {

inline void exigir(bool condicion, std::string_view que) {
  if (condicion) return;
  std::fprintf(stderr, "propiedad rota: %.*s\n", static_cast<int>(que.size()), que.data());
  std::abort();
}

}  // namespace agente::fuzz
