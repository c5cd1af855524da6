#pragma once
// What the queue tests share: events with given ids, and a second, raw connection to the same
// file for looking behind the queue's back and for planting what the queue itself never writes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cola/cola.h"
#include "modelo/evento.h"

namespace agente::pruebas {

// A session event; segundos shifts its instant, so that two events with one id differ in text.
inline Evento evento_sesion(std::string id, int segundos = 0) {
  return Evento(Sesion{std::move(id), TipoEventoSesion::inicio,
                       Instante(std::chrono::seconds(1'700'000'000 + segundos))});
}

// A 26-character id that sorts like n.
inline std::string id_numerado(std::int64_t n) {
  std::string s = std::to_string(n);
  return std::string(26 - s.size(), '0') + s;
}

inline std::filesystem::path con_sufijo_de_prueba(std::filesystem::path ruta, std::string_view sufijo) {
  ruta += std::string(sufijo);
  return ruta;
}

inline std::vector<std::string> ids_de(const std::vector<FilaEvento>& filas) {
  std::vector<std::string> ids;
  for (const FilaEvento& f : filas) ids.push_back(f.id);
  return ids;
}

// For fixtures whose every test needs an open queue: without one nothing else can be checked.
inline Cola abrir_o_abortar(const std::filesystem::path& ruta) {
  auto cola = Cola::abrir(ruta);
  if (!cola) {
    std::fprintf(stderr, "la cola no abre: %s\n", cola.error().texto().c_str());
    std::abort();
  }
  return std::move(cola).value();
}

class ConexionCruda {
 public:
  explicit ConexionCruda(const std::filesystem::path& ruta) {
    const std::u8string u8 = ruta.u8string();
    const std::string texto(u8.begin(), u8.end());
    const int rc = sqlite3_open_v2(texto.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) ADD_FAILURE() << "no abre " << ruta << ": " << sqlite3_errmsg(db_);
    sqlite3_busy_timeout(db_, 5000);
  }
  ConexionCruda(const ConexionCruda&) = delete;
  ConexionCruda& operator=(const ConexionCruda&) = delete;
  ~ConexionCruda() { sqlite3_close_v2(db_); }

  sqlite3* db() const { return db_; }

  void ejecutar(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << (error ? error : "?");
    }
    sqlite3_free(error);
  }

  // The first column of the first row as text ("" without a row).
  std::string texto(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    std::string r;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
    } else if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0) != nullptr) {
      r = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
    return r;
  }

  std::int64_t entero(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    std::int64_t r = -1;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
    } else if (sqlite3_step(st) == SQLITE_ROW) {
      r = sqlite3_column_int64(st, 0);
    }
    sqlite3_finalize(st);
    return r;
  }

  // Every id of eventos in seq order.
  std::vector<std::string> ids_eventos() {
    sqlite3_stmt* st = nullptr;
    std::vector<std::string> ids;
    sqlite3_prepare_v2(db_, "SELECT id FROM eventos ORDER BY seq", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
      ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return ids;
  }

 private:
  sqlite3* db_ = nullptr;
};

// How every SQLite database file starts.
inline constexpr std::string_view CABECERA_SQLITE{"SQLite format 3\0", 16};

// Writes bytes over the file at offset.
inline void sobrescribir(const std::filesystem::path& ruta, std::int64_t offset, std::string_view bytes) {
  std::fstream f(ruta, std::ios::binary | std::ios::in | std::ios::out);
  ASSERT_TRUE(f.is_open()) << ruta;
  f.seekp(offset);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(f.good()) << ruta;
}

inline std::int64_t tamano(const std::filesystem::path& ruta) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(ruta, ec);
  return ec ? -1 : static_cast<std::int64_t>(n);
}

// Leaves the open queue at ruta damaged while its log holds what its file does not: 300 events
// and kv "slug" = "antes" go into the file itself, then "slug" = "en-log" into the log alone;
// then the file's first bytes (so that no open of it succeeds) and the root page of eventos are
// broken behind the queue's back, and a read of eventos finds the damage.
inline void danar_con_log(Cola& cola, const std::filesystem::path& ruta) {
  std::vector<Evento> eventos;
  for (int i = 0; i < 300; ++i) eventos.push_back(evento_sesion(id_numerado(i)));
  ASSERT_TRUE(cola.encolar_eventos(eventos));
  ASSERT_TRUE(cola.guardar_kv("slug", "antes"));
  std::int64_t raiz = 0;
  {
    ConexionCruda otra(ruta);
    otra.ejecutar("PRAGMA wal_checkpoint(TRUNCATE)");
    raiz = otra.entero("SELECT rootpage FROM sqlite_master WHERE name = 'eventos'");
  }
  ASSERT_GT(raiz, 1);
  ASSERT_TRUE(cola.guardar_kv("slug", "en-log"));
  ASSERT_GT(tamano(con_sufijo_de_prueba(ruta, "-wal")), 0);
  sobrescribir(ruta, 0, std::string(CABECERA_SQLITE.size(), 'x'));
  sobrescribir(ruta, (raiz - 1) * 4096, std::string(4096, '\x5a'));
  ASSERT_FALSE(cola.leer_eventos(500));
  ASSERT_TRUE(cola.danada());
}

// The kv "slug" of a damaged file set aside by danar_con_log, read with its log once the first
// bytes are mended (as whoever looks at the file would mend them).
inline std::string slug_de_apartada(const std::filesystem::path& apartada) {
  sobrescribir(apartada, 0, CABECERA_SQLITE);
  ConexionCruda cruda(apartada);
  return cruda.texto("SELECT v FROM kv WHERE k = 'slug'");
}

// The detail of an Almacenamiento error, or a failure naming what came instead.
inline ::testing::AssertionResult es_almacenamiento(const ErrorApi& e, const std::string& detalle) {
  const auto* a = e.como<ErrorApi::Almacenamiento>();
  if (a == nullptr) return ::testing::AssertionFailure() << "no es Almacenamiento: " << e.texto();
  if (a->texto != detalle) return ::testing::AssertionFailure() << "detalle \"" << a->texto << "\"";
  return ::testing::AssertionSuccess();
}

}  // namespace agente::pruebas
