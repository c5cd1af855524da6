#include "cola/cola.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <initializer_list>
#include <limits>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "cola/ruta.h"
#include "cola/sqlite_raii.h"

namespace agente {

namespace cola_detalle {

struct Estado {
  explicit Estado(Conexion c) : conexion(std::move(c)) {}

  Conexion conexion;
  std::mutex mutex;
  // The thread that holds mutex, so that asking again on that thread is refused rather than a
  // deadlock. Only the holder writes its own id here, so a thread reads its own id back only
  // while it holds the lock.
  std::atomic<std::thread::id> duenio{};
};

}  // namespace cola_detalle

namespace {

using cola_detalle::Conexion;
using cola_detalle::Sentencia;

constexpr int kEsperaOcupadaMs = 5000;

constexpr std::string_view kMotivoMismoHilo = "la cola ya esta tomada por este mismo hilo";
constexpr std::string_view kMotivoCerrada = "la cola no esta abierta";

ErrorApi error_sqlite(sqlite3* db, int codigo) { return ErrorApi::desde_sqlite(db, codigo); }

ErrorApi error_propio(std::string_view detalle) { return ErrorApi::desde_sqlite(std::string(detalle)); }

Resultado<Sentencia> preparar(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* st = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &st, nullptr);
  Sentencia s(st);
  if (rc != SQLITE_OK) return inesperado(error_sqlite(db, rc));
  return s;
}

Resultado<Nada> enlazar_texto(sqlite3* db, sqlite3_stmt* st, int indice, std::string_view texto) {
  // A null pointer would bind SQL NULL: an empty text needs a real address.
  const char* datos = texto.data() != nullptr ? texto.data() : "";
  // SQLITE_STATIC: every caller steps the statement before the text goes away.
  const int rc = sqlite3_bind_text64(st, indice, datos, texto.size(), SQLITE_STATIC, SQLITE_UTF8);
  if (rc != SQLITE_OK) return inesperado(error_sqlite(db, rc));
  return Nada{};
}

Resultado<Nada> enlazar_entero(sqlite3* db, sqlite3_stmt* st, int indice, std::int64_t valor) {
  const int rc = sqlite3_bind_int64(st, indice, valor);
  if (rc != SQLITE_OK) return inesperado(error_sqlite(db, rc));
  return Nada{};
}

// Runs a statement that returns no rows.
Resultado<Nada> ejecutar(sqlite3* db, sqlite3_stmt* st) {
  const int rc = sqlite3_step(st);
  if (rc == SQLITE_DONE) return Nada{};
  if (rc == SQLITE_ROW) return inesperado(error_propio("la sentencia devolvio filas inesperadas"));
  return inesperado(error_sqlite(db, rc));
}

// One statement with its text parameters, in autocommit mode.
Resultado<Nada> ejecutar_con_textos(sqlite3* db, std::string_view sql,
                                    std::initializer_list<std::string_view> textos) {
  auto st = preparar(db, sql);
  if (!st) return inesperado(std::move(st).error());
  int indice = 1;
  for (const std::string_view t : textos) {
    if (auto r = enlazar_texto(db, st->get(), indice++, t); !r) return r;
  }
  return ejecutar(db, st->get());
}

std::optional<std::string> columna_texto(sqlite3_stmt* st, int columna) {
  if (sqlite3_column_type(st, columna) != SQLITE_TEXT) return std::nullopt;
  const unsigned char* p = sqlite3_column_text(st, columna);
  if (p == nullptr) return std::nullopt;  // out of memory while converting
  return std::string(reinterpret_cast<const char*>(p),
                     static_cast<std::size_t>(sqlite3_column_bytes(st, columna)));
}

// The same text without a copy, valid until the statement steps again or is finalised.
std::optional<std::string_view> columna_vista(sqlite3_stmt* st, int columna) {
  if (sqlite3_column_type(st, columna) != SQLITE_TEXT) return std::nullopt;
  const unsigned char* p = sqlite3_column_text(st, columna);
  if (p == nullptr) return std::nullopt;  // out of memory while converting
  return std::string_view(reinterpret_cast<const char*>(p),
                          static_cast<std::size_t>(sqlite3_column_bytes(st, columna)));
}

std::optional<std::int64_t> columna_entero(sqlite3_stmt* st, int columna) {
  if (sqlite3_column_type(st, columna) != SQLITE_INTEGER) return std::nullopt;
  return sqlite3_column_int64(st, columna);
}

ErrorApi error_columna(std::string_view nombre) {
  return error_propio("columna " + std::string(nombre) + " de tipo inesperado");
}

// A DEFERRED transaction that is rolled back unless it was committed, whichever way the
// operation ends. Declare it before the statements it encloses: they are finalised first.
class Transaccion {
 public:
  explicit Transaccion(sqlite3* db) : db_(db) {}
  Transaccion(const Transaccion&) = delete;
  Transaccion& operator=(const Transaccion&) = delete;
  ~Transaccion() {
    // A failure of the rollback itself is ignored: the error that led here is what counts.
    if (abierta_ && sqlite3_get_autocommit(db_) == 0)
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }

  Resultado<Nada> empezar() {
    const int rc = sqlite3_exec(db_, "BEGIN DEFERRED", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return inesperado(error_sqlite(db_, rc));
    abierta_ = true;
    return Nada{};
  }

  // A COMMIT that fails leaves the transaction open (a busy database, for one): the error is
  // taken first, then the destructor rolls back.
  Resultado<Nada> confirmar() {
    const int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return inesperado(error_sqlite(db_, rc));
    abierta_ = false;
    return Nada{};
  }

 private:
  sqlite3* db_;
  bool abierta_ = false;
};

std::optional<std::int64_t> contar(sqlite3* db, std::string_view sql) {
  auto st = preparar(db, sql);
  if (!st) return std::nullopt;
  if (sqlite3_step(st->get()) != SQLITE_ROW) return std::nullopt;
  return columna_entero(st->get(), 0);
}

bool empieza_por(std::string_view texto, std::string_view prefijo) {
  return texto.substr(0, prefijo.size()) == prefijo;
}

}  // namespace

// --- Opening -------------------------------------------------------------------------------------

Resultado<Cola> Cola::abrir(const std::filesystem::path& ruta) {
  const std::filesystem::path carpeta = ruta.parent_path();
  if (!carpeta.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(carpeta, ec);
    if (ec) return inesperado(ErrorApi(ErrorApi::Almacenamiento{ec.message()}));
  }

  std::optional<std::string> texto = cola_detalle::ruta_utf8(ruta);
  // The connection accepts URI file names; a path that merely starts like one ("file:...",
  // relative) must still name a file, so it is handed over in its absolute form.
  if (texto && empieza_por(*texto, "file:")) {
    std::error_code ec;
    const std::filesystem::path absoluta = std::filesystem::absolute(ruta, ec);
    if (ec) return inesperado(ErrorApi(ErrorApi::Almacenamiento{ec.message()}));
    texto = cola_detalle::ruta_utf8(absoluta);
  }
  if (!texto) return inesperado(error_propio("la ruta de la cola no es texto UTF-8 valido"));
  if (texto->find('\0') != std::string::npos) {
    return inesperado(error_propio("la ruta de la cola contiene un caracter NUL"));
  }

  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(
      texto->c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
      nullptr);
  // A failed open still hands out a handle that carries the message and must be closed.
  Conexion conexion(db);
  if (rc != SQLITE_OK) return inesperado(error_sqlite(db, rc));
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kEsperaOcupadaMs);

  const std::string esquema(ESQUEMA_COLA);
  if (const int r = sqlite3_exec(db, esquema.c_str(), nullptr, nullptr, nullptr); r != SQLITE_OK) {
    return inesperado(error_sqlite(db, r));
  }
  return Cola(std::make_unique<cola_detalle::Estado>(std::move(conexion)));
}

Cola::Cola(std::unique_ptr<cola_detalle::Estado> estado) : estado_(std::move(estado)) {}
Cola::Cola(Cola&&) noexcept = default;
Cola& Cola::operator=(Cola&&) noexcept = default;
Cola::~Cola() = default;

// --- The lock ------------------------------------------------------------------------------------

Cola::Bloqueo Cola::bloquear() {
  if (!estado_) return Bloqueo(kMotivoCerrada);
  const std::thread::id yo = std::this_thread::get_id();
  if (estado_->duenio.load(std::memory_order_relaxed) == yo) return Bloqueo(kMotivoMismoHilo);
  std::unique_lock<std::mutex> cerrojo(estado_->mutex);
  estado_->duenio.store(yo, std::memory_order_relaxed);
  return Bloqueo(estado_.get(), std::move(cerrojo));
}

Cola::Bloqueo::Bloqueo(cola_detalle::Estado* estado, std::unique_lock<std::mutex> cerrojo)
    : estado_(estado), cerrojo_(std::move(cerrojo)) {}

Cola::Bloqueo::Bloqueo(std::string_view motivo) : estado_(nullptr), motivo_(motivo) {}

Cola::Bloqueo::Bloqueo(Bloqueo&& otro) noexcept
    : estado_(std::exchange(otro.estado_, nullptr)),
      cerrojo_(std::move(otro.cerrojo_)),
      motivo_(otro.motivo_) {
  otro.motivo_ = kMotivoCerrada;
}

Cola::Bloqueo::~Bloqueo() {
  // Cleared before the mutex is released (by cerrojo_'s destructor, which runs after this body).
  if (estado_ != nullptr && cerrojo_.owns_lock())
    estado_->duenio.store(std::thread::id{}, std::memory_order_relaxed);
}

// --- Operations under the lock -------------------------------------------------------------------

Resultado<Nada> Cola::Bloqueo::encolar_eventos(const std::vector<Evento>& eventos) {
  if (eventos.empty()) return Nada{};
  if (estado_ == nullptr) return inesperado(error_propio(motivo_));
  sqlite3* db = estado_->conexion.get();

  Transaccion tx(db);
  if (auto r = tx.empezar(); !r) return r;
  {
    auto insertar = preparar(db, "INSERT OR IGNORE INTO eventos(id, json) VALUES (?1, ?2)");
    if (!insertar) return inesperado(std::move(insertar).error());
    sqlite3_stmt* st = insertar->get();
    for (const Evento& evento : eventos) {
      std::string json;
      try {
        json = evento.a_texto();
      } catch (const std::exception& e) {
        return inesperado(ErrorApi(ErrorApi::Otro{e.what()}));
      }
      sqlite3_reset(st);
      if (auto r = enlazar_texto(db, st, 1, evento.id()); !r) return r;
      if (auto r = enlazar_texto(db, st, 2, json); !r) return r;
      if (auto r = ejecutar(db, st); !r) return r;
    }

    auto podar = preparar(db, "DELETE FROM eventos WHERE seq <= (SELECT MAX(seq) FROM eventos) - ?1");
    if (!podar) return inesperado(std::move(podar).error());
    if (auto r = enlazar_entero(db, podar->get(), 1, MAXIMO_EVENTOS_COLA); !r) return r;
    if (auto r = ejecutar(db, podar->get()); !r) return r;
  }
  return tx.confirmar();
}

Resultado<std::vector<FilaEvento>> Cola::Bloqueo::leer_eventos(std::int64_t limite) {
  std::vector<FilaEvento> filas;
  try {
    auto leido = recorrer_eventos(limite, [&](std::string_view id, std::string_view json) {
      filas.push_back(FilaEvento{std::string(id), std::string(json)});
      return true;
    });
    if (!leido) return inesperado(std::move(leido).error());
  } catch (const std::bad_alloc&) {
    return inesperado(error_propio("memoria insuficiente para leer los eventos"));
  }
  return filas;
}

Resultado<Nada> Cola::Bloqueo::recorrer_eventos(std::int64_t limite, const LectorFilas& tomar) {
  if (estado_ == nullptr) return inesperado(error_propio(motivo_));
  sqlite3* db = estado_->conexion.get();

  auto st = preparar(db, "SELECT id, json FROM eventos ORDER BY seq LIMIT ?1");
  if (!st) return inesperado(std::move(st).error());
  // SQLite reads a negative LIMIT as no limit at all; "at most limite rows" means none.
  if (auto r = enlazar_entero(db, st->get(), 1, std::max<std::int64_t>(limite, 0)); !r) {
    return inesperado(std::move(r).error());
  }
  int rc = SQLITE_OK;
  while ((rc = sqlite3_step(st->get())) == SQLITE_ROW) {
    const std::optional<std::string_view> id = columna_vista(st->get(), 0);
    if (!id) return inesperado(error_columna("id"));
    const std::optional<std::string_view> json = columna_vista(st->get(), 1);
    if (!json) return inesperado(error_columna("json"));
    if (!tomar(*id, *json)) return Nada{};
  }
  if (rc != SQLITE_DONE) return inesperado(error_sqlite(db, rc));
  return Nada{};
}

Resultado<Nada> Cola::Bloqueo::borrar_eventos(const std::vector<std::string>& ids) {
  if (estado_ == nullptr) return inesperado(error_propio(motivo_));
  sqlite3* db = estado_->conexion.get();

  Transaccion tx(db);
  if (auto r = tx.empezar(); !r) return r;
  {
    auto borrar = preparar(db, "DELETE FROM eventos WHERE id=?1");
    if (!borrar) return inesperado(std::move(borrar).error());
    sqlite3_stmt* st = borrar->get();
    for (const std::string& id : ids) {
      sqlite3_reset(st);
      if (auto r = enlazar_texto(db, st, 1, id); !r) return r;
      if (auto r = ejecutar(db, st); !r) return r;
    }
  }
  return tx.confirmar();
}

Resultado<Nada> Cola::Bloqueo::descartar_evento(std::string_view id) {
  if (estado_ == nullptr) return inesperado(error_propio(motivo_));
  return ejecutar_con_textos(estado_->conexion.get(), "DELETE FROM eventos WHERE id=?1", {id});
}

std::int64_t Cola::Bloqueo::contar_eventos() {
  if (estado_ == nullptr) return 0;
  return contar(estado_->conexion.get(), "SELECT COUNT(*) FROM eventos").value_or(0);
}

Resultado<Nada> Cola::Bloqueo::insertar_captura(const CapturaPendiente& captura) {
  if (estado_ == nullptr) return inesperado(error_propio(motivo_));
  sqlite3* db = estado_->conexion.get();
  auto st =
      preparar(db, "INSERT OR IGNORE INTO capturas(id, ruta, tomada_en, pantalla) VALUES (?1,?2,?3,?4)");
  if (!st) return inesperado(std::move(st).error());
  if (auto r = enlazar_texto(db, st->get(), 1, captura.id); !r) return r;
  if (auto r = enlazar_texto(db, st->get(), 2, captura.ruta); !r) return r;
  if (auto r = enlazar_texto(db, st->get(), 3, captura.tomada_en); !r) return r;
  if (auto r = enlazar_entero(db, st->get(), 4, captura.pantalla); !r) return r;
  return ejecutar(db, st->get());
}

std::optional<CapturaPendiente> Cola::Bloqueo::captura_mas_antigua() {
  if (estado_ == nullptr) return std::nullopt;
  sqlite3* db = estado_->conexion.get();
  auto st = preparar(db, "SELECT id, ruta, tomada_en, pantalla FROM capturas ORDER BY tomada_en LIMIT 1");
  if (!st || sqlite3_step(st->get()) != SQLITE_ROW) return std::nullopt;
  std::optional<std::string> id = columna_texto(st->get(), 0);
  std::optional<std::string> ruta = columna_texto(st->get(), 1);
  std::optional<std::string> tomada_en = columna_texto(st->get(), 2);
  std::optional<std::int64_t> pantalla = columna_entero(st->get(), 3);
  if (!id || !ruta || !tomada_en || !pantalla) return std::nullopt;
  return CapturaPendiente{std::move(*id), std::move(*ruta), std::move(*tomada_en), *pantalla};
}

Resultado<Nada> Cola::Bloqueo::borrar_captura(std::string_view id) {
  if (estado_ == nullptr) return inesperado(error_propio(motivo_));
  return ejecutar_con_textos(estado_->conexion.get(), "DELETE FROM capturas WHERE id=?1", {id});
}

std::int64_t Cola::Bloqueo::contar_capturas() {
  if (estado_ == nullptr) return 0;
  return contar(estado_->conexion.get(), "SELECT COUNT(*) FROM capturas").value_or(0);
}

std::optional<std::string> Cola::Bloqueo::leer_kv(std::string_view clave) {
  if (estado_ == nullptr) return std::nullopt;
  sqlite3* db = estado_->conexion.get();
  auto st = preparar(db, "SELECT v FROM kv WHERE k=?1");
  if (!st || !enlazar_texto(db, st->get(), 1, clave)) return std::nullopt;
  if (sqlite3_step(st->get()) != SQLITE_ROW) return std::nullopt;
  return columna_texto(st->get(), 0);
}

Resultado<Nada> Cola::Bloqueo::guardar_kv(std::string_view clave, std::string_view valor) {
  if (estado_ == nullptr) return inesperado(error_propio(motivo_));
  return ejecutar_con_textos(estado_->conexion.get(),
                             "INSERT INTO kv(k, v) VALUES (?1, ?2) ON CONFLICT(k) DO UPDATE SET v=excluded.v",
                             {clave, valor});
}

Resultado<Nada> Cola::Bloqueo::borrar_kv(std::string_view clave) {
  if (estado_ == nullptr) return inesperado(error_propio(motivo_));
  return ejecutar_con_textos(estado_->conexion.get(), "DELETE FROM kv WHERE k=?1", {clave});
}

Resultado<Nada> Cola::Bloqueo::vaciar() {
  if (estado_ == nullptr) return inesperado(error_propio(motivo_));
  sqlite3* db = estado_->conexion.get();
  // Two statements in autocommit mode: each commits by itself.
  const int rc = sqlite3_exec(db, "DELETE FROM eventos; DELETE FROM capturas;", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return inesperado(error_sqlite(db, rc));
  return Nada{};
}

// --- The same, each under its own hold of the lock -----------------------------------------------

Resultado<Nada> Cola::encolar_eventos(const std::vector<Evento>& eventos) {
  if (eventos.empty()) return Nada{};
  return bloquear().encolar_eventos(eventos);
}
Resultado<std::vector<FilaEvento>> Cola::leer_eventos(std::int64_t limite) {
  return bloquear().leer_eventos(limite);
}
Resultado<Nada> Cola::recorrer_eventos(std::int64_t limite, const LectorFilas& tomar) {
  return bloquear().recorrer_eventos(limite, tomar);
}
Resultado<Nada> Cola::borrar_eventos(const std::vector<std::string>& ids) {
  return bloquear().borrar_eventos(ids);
}
Resultado<Nada> Cola::descartar_evento(std::string_view id) { return bloquear().descartar_evento(id); }
std::int64_t Cola::contar_eventos() { return bloquear().contar_eventos(); }
Resultado<Nada> Cola::insertar_captura(const CapturaPendiente& captura) {
  return bloquear().insertar_captura(captura);
}
std::optional<CapturaPendiente> Cola::captura_mas_antigua() { return bloquear().captura_mas_antigua(); }
Resultado<Nada> Cola::borrar_captura(std::string_view id) { return bloquear().borrar_captura(id); }
std::int64_t Cola::contar_capturas() { return bloquear().contar_capturas(); }
std::optional<std::string> Cola::leer_kv(std::string_view clave) { return bloquear().leer_kv(clave); }
Resultado<Nada> Cola::guardar_kv(std::string_view clave, std::string_view valor) {
  return bloquear().guardar_kv(clave, valor);
}
Resultado<Nada> Cola::borrar_kv(std::string_view clave) { return bloquear().borrar_kv(clave); }
Resultado<Nada> Cola::vaciar() { return bloquear().vaciar(); }

}  // namespace agente
