#include "soporte/cola_leida.h"

#include <sqlite3.h>

#include <memory>
#include <system_error>

namespace zelvo::pruebas {

namespace {

using Conexion = std::unique_ptr<sqlite3, decltype(&sqlite3_close)>;
using Sentencia = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

std::string columna(sqlite3_stmt* st, int i) {
  const auto* texto = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
  return texto ? std::string(texto, static_cast<std::size_t>(sqlite3_column_bytes(st, i))) : std::string();
}

// Runs sql and hands every row to fila; false when it fails.
template <typename F>
bool consultar(sqlite3* db, const char* sql, F fila) {
  sqlite3_stmt* crudo = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &crudo, nullptr) != SQLITE_OK) return false;
  const Sentencia st(crudo, sqlite3_finalize);
  int rc;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) fila(st.get());
  return rc == SQLITE_DONE;
}

// The file opened with flags; an empty connection when it cannot be (a failed open's handle is
// closed all the same).
Conexion abrir(const std::filesystem::path& archivo, int flags) {
  const std::u8string ruta = archivo.u8string();
  sqlite3* crudo = nullptr;
  const int rc = sqlite3_open_v2(reinterpret_cast<const char*>(ruta.c_str()), &crudo, flags, nullptr);
  Conexion db(crudo, sqlite3_close);
  if (rc != SQLITE_OK) db.reset();
  return db;
}

}  // namespace

std::optional<std::int64_t> pagina_raiz(const std::filesystem::path& archivo, const std::string& tabla) {
  const Conexion db = abrir(archivo, SQLITE_OPEN_READONLY);
  if (!db) return std::nullopt;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db.get(), "SELECT rootpage FROM sqlite_master WHERE type='table' AND name=?1", -1,
                         &st, nullptr) != SQLITE_OK) {
    return std::nullopt;
  }
  const Sentencia propia(st, sqlite3_finalize);
  sqlite3_bind_text(st, 1, tabla.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(st) != SQLITE_ROW) return std::nullopt;
  return sqlite3_column_int64(st, 0);
}

bool escribir_kv(const std::filesystem::path& archivo, const std::map<std::string, std::string>& kv) {
  std::error_code ec;
  std::filesystem::create_directories(archivo.parent_path(), ec);
  const Conexion db = abrir(archivo, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!db) return false;
  sqlite3_busy_timeout(db.get(), 5000);
  if (sqlite3_exec(db.get(), "CREATE TABLE IF NOT EXISTS kv(k TEXT PRIMARY KEY, v TEXT NOT NULL)", nullptr,
                   nullptr, nullptr) != SQLITE_OK) {
    return false;
  }
  for (const auto& [clave, valor] : kv) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db.get(), "INSERT OR IGNORE INTO kv(k, v) VALUES (?1, ?2)", -1, &st, nullptr) !=
        SQLITE_OK) {
      return false;
    }
    const Sentencia propia(st, sqlite3_finalize);
    sqlite3_bind_text(st, 1, clave.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, valor.c_str(), static_cast<int>(valor.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(st) != SQLITE_DONE) return false;
  }
  return true;
}

std::optional<ColaLeida> leer_cola(const std::filesystem::path& archivo) {
  const Conexion db = abrir(archivo, SQLITE_OPEN_READWRITE);
  if (!db) return std::nullopt;
  // Read and write: after a kill the file may hold a hot journal that only a writer rolls back
  // (as the program itself would at its next start). The program may be writing: wait for it.
  sqlite3_busy_timeout(db.get(), 10000);

  ColaLeida cola;
  // One read transaction, so that the three tables agree.
  if (sqlite3_exec(db.get(), "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return std::nullopt;
  const bool leida =
      consultar(
          db.get(), "SELECT id, json FROM eventos ORDER BY seq",
          [&](sqlite3_stmt* st) {
            cola.eventos.push_back({columna(st, 0), nlohmann::json::parse(columna(st, 1), nullptr, false)});
          }) &&
      consultar(db.get(), "SELECT count(*) FROM capturas",
                [&](sqlite3_stmt* st) { cola.capturas = sqlite3_column_int64(st, 0); }) &&
      consultar(db.get(), "SELECT k, v FROM kv",
                [&](sqlite3_stmt* st) { cola.kv[columna(st, 0)] = columna(st, 1); });
  sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr);
  if (!leida) return std::nullopt;
  return cola;
}

}  // namespace zelvo::pruebas
