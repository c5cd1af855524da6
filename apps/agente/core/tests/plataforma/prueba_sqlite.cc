// The SQLite build the queue relies on: WAL journal, a file that survives closing and reopening.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "soporte/carpeta_temporal.h"

namespace {

// sqlite3_open_v2 hands back a handle even when it fails, so it is closed either way; closing null
// is a no-op.
struct Conexion {
  sqlite3* db = nullptr;
  ~Conexion() { sqlite3_close(db); }
};

// Returns the first column of the first row as text, or an empty string if preparing fails or
// there is no row.
std::string texto(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  std::string r;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
    r = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  }
  sqlite3_finalize(st);
  return r;
}

using PruebaSqlite = agente::pruebas::PruebaConCarpeta;

TEST_F(PruebaSqlite, ArchivoWalSeEscribeYSeReabre) {
  const std::string ruta = (carpeta() / "prueba.sqlite3").string();
  {
    // The first connection closes at the end of this block, before the file is reopened.
    Conexion c;
    ASSERT_EQ(sqlite3_open_v2(ruta.c_str(), &c.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
              SQLITE_OK);
    EXPECT_EQ(texto(c.db, "PRAGMA journal_mode=WAL"), "wal");
    ASSERT_EQ(sqlite3_exec(c.db,
                           "CREATE TABLE t(id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT NOT NULL);"
                           "BEGIN; INSERT INTO t(v) VALUES('uno'),('dos'); COMMIT;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(c.db);
  }
  Conexion c;
  // No CREATE flag, so a missing file would fail here instead of opening an empty database.
  ASSERT_EQ(sqlite3_open_v2(ruta.c_str(), &c.db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  // WAL mode is stored in the file and persists across connections.
  EXPECT_EQ(texto(c.db, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(texto(c.db, "SELECT group_concat(v, ',') FROM (SELECT v FROM t ORDER BY id)"), "uno,dos");
  EXPECT_EQ(texto(c.db, "PRAGMA integrity_check"), "ok");
}

// sqlite3_threadsafe returns 0 only for a single-threaded build.
TEST(Sqlite, EsSeguroEntreHilos) { EXPECT_NE(sqlite3_threadsafe(), 0); }

}  // namespace
