#pragma once
// The core's one error type. Its text is what the state shows as the last error and what the
// host puts in front of the user.

#include <cstdint>
#include <string>
#include <variant>

#include "modelo/resultado.h"

struct sqlite3;

namespace agente {

class ErrorApi {
 public:
  // No usable reply: not built, not sent, or not readable. The text is the HTTPS client's.
  struct SinConexion {
    std::string texto;
    bool operator==(const SinConexion&) const = default;
  };
  // The server answered with a status of 400 or more.
  struct Http {
    std::uint16_t status = 0;
    std::string code;
    std::string message;
    bool operator==(const Http&) const = default;
  };
  // 401 with the code "AGENTE_REVOCADO".
  struct Revocado {
    bool operator==(const Revocado&) const = default;
  };
  struct DireccionNoPermitida {
    std::string texto;
    bool operator==(const DireccionNoPermitida&) const = default;
  };
  // The local storage: queue, data directory, capture files, token store.
  struct Almacenamiento {
    std::string texto;
    bool operator==(const Almacenamiento&) const = default;
  };
  // Anything else; the text is complete in itself.
  struct Otro {
    std::string texto;
    bool operator==(const Otro&) const = default;
  };

  using Variante = std::variant<SinConexion, Http, Revocado, DireccionNoPermitida, Almacenamiento, Otro>;

  ErrorApi(SinConexion e) : v_(std::move(e)) {}
  ErrorApi(Http e) : v_(std::move(e)) {}
  ErrorApi(Revocado e) : v_(e) {}
  ErrorApi(DireccionNoPermitida e) : v_(std::move(e)) {}
  ErrorApi(Almacenamiento e) : v_(std::move(e)) {}
  ErrorApi(Otro e) : v_(std::move(e)) {}

  const Variante& variante() const { return v_; }
  template <class T>
  bool es() const {
    return std::holds_alternative<T>(v_);
  }
  template <class T>
  const T* como() const {
    return std::get_if<T>(&v_);
  }

  // The only place that turns an error into user text.
  std::string texto() const;

  // A failure SQLite reported on this connection: its message (sqlite3_errmsg), or the
  // description of the result code when there is no connection.
  static ErrorApi desde_sqlite(sqlite3* db, int codigo);
  // A storage failure found before SQLite was reached, described in a few words.
  static ErrorApi desde_sqlite(std::string detalle);

  bool operator==(const ErrorApi&) const = default;

 private:
  Variante v_;
};

template <class T>
using Resultado = Esperado<T, ErrorApi>;

// Whether the server refused what was sent (400, 413, 422), so that sending the same content
// again can only be refused again. Every other status of 400 or more may be about something
// else (a proxy, a route, the credentials, a server being redeployed): the content is kept.
bool rechazo_de_contenido(const ErrorApi& error);

}  // namespace agente
