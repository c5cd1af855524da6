#pragma once
// ULID text form: Crockford's base32, 10 characters of Unix milliseconds (48 bits) then 16 of
// 80 random bits.

#include <array>
#include <cstdint>
#include <string>

namespace agente {

inline constexpr std::size_t kLargoUlid = 26;

std::string codificar_ulid(std::uint64_t milisegundos, const std::array<std::uint8_t, 10>& aleatorio);

}  // namespace agente
