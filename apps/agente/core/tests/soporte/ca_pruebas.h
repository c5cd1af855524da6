// Throwaway certificate authorities for TLS tests, made in memory with OpenSSL (native build
// only). Each CA signs one server certificate for localhost and 127.0.0.1.
//
//   ServidorFalso servidor(ca_pruebas().opciones_servidor());
//   curl_blob ca{ca_pruebas().ca_pem.data(), ca_pruebas().ca_pem.size(), CURL_BLOB_COPY};
//   curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &ca);
#pragma once

#include <string>

#include "soporte/servidor_falso.h"

namespace agente::pruebas {

struct CaPruebas {
  std::string ca_pem;           // the CA certificate, for the client's trust store
  std::string certificado_pem;  // the server certificate it signed
  std::string clave_pem;        // the server's private key (PKCS #8)

  OpcionesTls opciones_servidor() const { return {certificado_pem, clave_pem}; }
};

// A new CA each call, unrelated to any other: RSA 2048, SHA-256, valid from a day ago for 30
// days. Throws std::runtime_error if OpenSSL fails.
CaPruebas generar_ca_pruebas();

// Two CAs made once per process (key generation takes a noticeable fraction of a second):
// the usual one, and another for tests where the client must refuse the server.
const CaPruebas& ca_pruebas();
const CaPruebas& otra_ca_pruebas();

}  // namespace agente::pruebas
