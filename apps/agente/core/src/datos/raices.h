#pragma once
// The built-in set of public root certificates, the only roots the HTTPS client trusts
// (the system's certificate store is never consulted). Generated at build time from
// Debian's ca-certificates.

#include <cstddef>
#include <string_view>

namespace agente::datos {

// Every root as PEM text, one after another: the form curl takes as CURLOPT_CAINFO_BLOB.
std::string_view raices_pem();

std::size_t cantidad_raices();

// The ca-certificates release the set was taken from.
std::string_view version_raices();

}  // namespace agente::datos
