#include "api/error_api.h"

#include <sqlite3.h>

#include <type_traits>

namespace agente {

std::string ErrorApi::texto() const {
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, SinConexion>) {
          return "sin conexion: " + e.texto;
        } else if constexpr (std::is_same_v<T, Http>) {
          return "la API respondio " + std::to_string(e.status) + " " + e.code + ": " + e.message;
        } else if constexpr (std::is_same_v<T, Revocado>) {
          return "el agente fue revocado";
        } else if constexpr (std::is_same_v<T, DireccionNoPermitida>) {
          return "direccion no permitida: " + e.texto;
        } else if constexpr (std::is_same_v<T, Almacenamiento>) {
          return "almacenamiento local: " + e.texto;
        } else {
          static_assert(std::is_same_v<T, Otro>);
          return e.texto;
        }
      },
      v_);
}

ErrorApi ErrorApi::desde_sqlite(sqlite3* db, int codigo) {
  // A connection whose last call succeeded has no message of its own ("not an error"); the
  // code the caller got is then the better description.
  if (db != nullptr && sqlite3_errcode(db) != SQLITE_OK) return Almacenamiento{sqlite3_errmsg(db)};
  return Almacenamiento{sqlite3_errstr(codigo)};
}

ErrorApi ErrorApi::desde_sqlite(std::string detalle) { return Almacenamiento{std::move(detalle)}; }

bool rechazo_de_contenido(const ErrorApi& error) {
  const auto* http = error.como<ErrorApi::Http>();
  return http != nullptr && (http->status == 400 || http->status == 413 || http->status == 422);
}

}  // namespace agente
