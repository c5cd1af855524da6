#pragma once
// Owners of SQLite handles: a connection is closed and a statement finalised when its owner goes
// away, on every path out of an operation.

#include <sqlite3.h>

#include <utility>

namespace agente::cola_detalle {

class Conexion {
 public:
  Conexion() = default;
  explicit Conexion(sqlite3* db) : db_(db) {}
  Conexion(Conexion&& otra) noexcept : db_(std::exchange(otra.db_, nullptr)) {}
  Conexion& operator=(Conexion&& otra) noexcept {
    if (this != &otra) {
      cerrar();
      db_ = std::exchange(otra.db_, nullptr);
    }
    return *this;
  }
  Conexion(const Conexion&) = delete;
  Conexion& operator=(const Conexion&) = delete;
  ~Conexion() { cerrar(); }

  sqlite3* get() const { return db_; }

 private:
  // close_v2 defers the close until the last statement is finalised instead of failing.
  void cerrar() {
    if (db_ != nullptr) sqlite3_close_v2(std::exchange(db_, nullptr));
  }

  sqlite3* db_ = nullptr;
};

class Sentencia {
 public:
  Sentencia() = default;
  explicit Sentencia(sqlite3_stmt* st) : st_(st) {}
  Sentencia(Sentencia&& otra) noexcept : st_(std::exchange(otra.st_, nullptr)) {}
  Sentencia& operator=(Sentencia&& otra) noexcept {
    if (this != &otra) {
      sqlite3_finalize(st_);
      st_ = std::exchange(otra.st_, nullptr);
    }
    return *this;
  }
  Sentencia(const Sentencia&) = delete;
  Sentencia& operator=(const Sentencia&) = delete;
  ~Sentencia() { sqlite3_finalize(st_); }

  sqlite3_stmt* get() const { return st_; }

 private:
  sqlite3_stmt* st_ = nullptr;
};

}  // namespace agente::cola_detalle
