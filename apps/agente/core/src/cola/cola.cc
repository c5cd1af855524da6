#include "cola/cola.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "cola/ruta.h"
#include "cola/sqlite_raii.h"

namespace agente {

namespace cola_detalle {

// Every statement the queue runs, prepared the first time it is needed and kept for the life of
// the connection.
enum class Consulta : std::uint8_t {
  comenzar,
  confirmar,
  deshacer,
  insertar_evento,
  podar_eventos,
  leer_eventos,
  borrar_evento,
  contar_eventos,
  contar_eventos_filas,
  insertar_captura,
  captura_mas_antigua,
  borrar_captura,
  contar_capturas,
  contar_capturas_filas,
  conteos,
  leer_kv,
  guardar_kv,
  borrar_kv,
  vaciar_eventos,
  vaciar_capturas,
};
inline constexpr std::size_t kConsultas = static_cast<std::size_t>(Consulta::vaciar_capturas) + 1;

struct Estado {
  Estado(Conexion c, std::filesystem::path r) : conexion(std::move(c)), ruta(std::move(r)) {}

  // Declared first, so that it is closed after the statements are finalised. Null while a damaged
  // file is being set aside or waits to be, and once the queue is closed.
  Conexion conexion;
  std::array<Sentencia, kConsultas> sentencias;
  // The file, for setting it aside when a statement finds it damaged.
  std::filesystem::path ruta;
  // How a damaged file is renamed; none: the system's rename.
  Renombrador renombrar;
  // A statement was answered that the file is corrupt or not a database. Written under the
  // mutex, read without it (`Cola::danada`).
  std::atomic<bool> danada{false};
  // SQLite's word for the damage, which every operation answers while the damaged file is let
  // go and no new one is in use yet: the storage error the user sees stays what it was.
  const char* dano = nullptr;
  // Where the damaged file went, while no new queue could be opened in its place yet.
  std::optional<std::filesystem::path> apartada;
  // A thread is setting the damaged file aside, outside the mutex: the file has been let go, and
  // nothing else may take it up or close the queue under it until this clears.
  bool apartando = false;
  // Signalled, under the mutex, when apartando clears.
  std::condition_variable fin_apartado;
  // Closed for good (`Cola::cerrar`).
  bool cerrada = false;
  // The last read of conteos_en_reposo found both tables empty, and nothing has been inserted
  // through this connection since; the calls answered from memory since that read.
  bool vacia = false;
  int respuestas_en_reposo = 0;
  std::mutex mutex;
  // The thread that holds mutex, so that asking again on that thread is refused rather than a
  // deadlock. Only the holder writes its own id here, so a thread reads its own id back only
  // while it holds the lock.
  std::atomic<std::thread::id> duenio{};
};

}  // namespace cola_detalle

namespace {

using cola_detalle::Conexion;
using cola_detalle::Consulta;
using cola_detalle::Sentencia;

// The text of each statement, in the order of Consulta.
constexpr std::array<std::string_view, cola_detalle::kConsultas> kSql = {
    "BEGIN DEFERRED",
    "COMMIT",
    "ROLLBACK",
    "INSERT OR IGNORE INTO eventos(id, json) VALUES (?1, ?2)",
    "DELETE FROM eventos WHERE seq <= (SELECT MAX(seq) FROM eventos) - ?1",
    "SELECT id, json FROM eventos ORDER BY seq LIMIT ?1",
    "DELETE FROM eventos WHERE id=?1",
    "SELECT n FROM conteos WHERE tabla='eventos' AND (SELECT COUNT(*) FROM sqlite_master WHERE "
    "type='trigger' "
    "AND name IN ('eventos_conteo_alta','eventos_conteo_baja')) = 2",
    "SELECT COUNT(*) FROM eventos",
    "INSERT OR IGNORE INTO capturas(id, ruta, tomada_en, pantalla) VALUES (?1,?2,?3,?4)",
    "SELECT id, ruta, tomada_en, pantalla FROM capturas ORDER BY tomada_en LIMIT 1",
    "DELETE FROM capturas WHERE id=?1",
    "SELECT n FROM conteos WHERE tabla='capturas' AND (SELECT COUNT(*) FROM sqlite_master WHERE "
    "type='trigger' "
    "AND name IN ('capturas_conteo_alta','capturas_conteo_baja')) = 2",
    "SELECT COUNT(*) FROM capturas",
    "SELECT (SELECT n FROM conteos WHERE tabla='eventos'), (SELECT n FROM conteos WHERE tabla='capturas') "
    "WHERE (SELECT COUNT(*) FROM sqlite_master WHERE type='trigger' AND name IN ('eventos_conteo_alta',"
    "'eventos_conteo_baja','capturas_conteo_alta','capturas_conteo_baja')) = 4",
    "SELECT v FROM kv WHERE k=?1",
    "INSERT INTO kv(k, v) VALUES (?1, ?2) ON CONFLICT(k) DO UPDATE SET v=excluded.v",
    "DELETE FROM kv WHERE k=?1",
    "DELETE FROM eventos",
    "DELETE FROM capturas",
};

constexpr int kEsperaOcupadaMs = 5000;

constexpr std::string_view kMotivoMismoHilo = "la cola ya esta tomada por este mismo hilo";
constexpr std::string_view kMotivoCerrada = "la cola no esta abierta";
constexpr std::string_view kNoSeAparto = "no se pudo apartar la cola danada";

ErrorApi error_sqlite(sqlite3* db, int codigo) { return ErrorApi::desde_sqlite(db, codigo); }

ErrorApi error_propio(std::string_view detalle) { return ErrorApi::desde_sqlite(std::string(detalle)); }

// SQLite's word that the file is not a database, or is one whose content is broken.
bool codigo_de_danada(int codigo) {
  const int primario = codigo & 0xff;
  return primario == SQLITE_NOTADB || primario == SQLITE_CORRUPT;
}

// Passes SQLite's answer on, noting first when it says the file is damaged: whichever statement
// finds it, the agent then sets the file aside (see `Cola::danada`).
int anotar(cola_detalle::Estado& estado, int codigo) {
  if (codigo_de_danada(codigo)) {
    estado.dano = sqlite3_errstr(codigo);
    estado.danada.store(true);
  }
  return codigo;
}

int paso(cola_detalle::Estado& estado, sqlite3_stmt* st) { return anotar(estado, sqlite3_step(st)); }

// One use of a kept statement. Whichever way the use ends, the statement is reset (so that it
// holds no read transaction between operations) and its parameters are cleared (so that it
// keeps no pointer to a caller's text).
class Uso {
 public:
  explicit Uso(sqlite3_stmt* st) : st_(st) {}
  Uso(Uso&& otro) noexcept : st_(std::exchange(otro.st_, nullptr)) {}
  Uso& operator=(Uso&&) = delete;
  Uso(const Uso&) = delete;
  Uso& operator=(const Uso&) = delete;
  ~Uso() {
    if (st_ != nullptr) {
      sqlite3_reset(st_);
      sqlite3_clear_bindings(st_);
    }
  }

  sqlite3_stmt* get() const { return st_; }

 private:
  sqlite3_stmt* st_;
};

// The statement for consulta, prepared on its first use. A statement that fails to prepare is
// not kept: the next use tries again.
Resultado<Uso> sentencia(cola_detalle::Estado& estado, Consulta consulta) {
  Sentencia& guardada = estado.sentencias[static_cast<std::size_t>(consulta)];
  if (guardada.get() == nullptr) {
    sqlite3* db = estado.conexion.get();
    if (db == nullptr) {
      const bool danada_sin_reponer = !estado.cerrada && estado.danada.load() && estado.dano != nullptr;
      return inesperado(error_propio(danada_sin_reponer ? estado.dano : kMotivoCerrada));
    }
    const std::string_view sql = kSql[static_cast<std::size_t>(consulta)];
    sqlite3_stmt* st = nullptr;
    const int rc = anotar(estado, sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                                                     SQLITE_PREPARE_PERSISTENT, &st, nullptr));
    Sentencia nueva(st);
    if (rc != SQLITE_OK) return inesperado(error_sqlite(db, rc));
    guardada = std::move(nueva);
  }
  return Uso(guardada.get());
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
Resultado<Nada> ejecutar(cola_detalle::Estado& estado, sqlite3_stmt* st) {
  const int rc = paso(estado, st);
  if (rc == SQLITE_DONE) return Nada{};
  if (rc == SQLITE_ROW) return inesperado(error_propio("la sentencia devolvio filas inesperadas"));
  return inesperado(error_sqlite(estado.conexion.get(), rc));
}

// One statement with its text parameters, in autocommit mode.
Resultado<Nada> ejecutar_con_textos(cola_detalle::Estado& estado, Consulta consulta,
                                    std::initializer_list<std::string_view> textos) {
  sqlite3* db = estado.conexion.get();
  auto st = sentencia(estado, consulta);
  if (!st) return inesperado(std::move(st).error());
  int indice = 1;
  for (const std::string_view t : textos) {
    if (auto r = enlazar_texto(db, st->get(), indice++, t); !r) return r;
  }
  return ejecutar(estado, st->get());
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
// operation ends. Declare it before the statements it encloses: their uses end first.
class Transaccion {
 public:
  explicit Transaccion(cola_detalle::Estado& estado) : estado_(estado) {}
  Transaccion(const Transaccion&) = delete;
  Transaccion& operator=(const Transaccion&) = delete;
  ~Transaccion() {
    // A failure of the rollback itself is ignored: the error that led here is what counts.
    if (abierta_ && estado_.conexion.get() != nullptr &&
        sqlite3_get_autocommit(estado_.conexion.get()) == 0) {
      if (auto st = sentencia(estado_, Consulta::deshacer)) sqlite3_step(st->get());
    }
  }

  Resultado<Nada> empezar() {
    if (auto r = paso(Consulta::comenzar); !r) return r;
    abierta_ = true;
    return Nada{};
  }

  // A COMMIT that fails leaves the transaction open (a busy database, for one): the error is
  // taken first, then the destructor rolls back.
  Resultado<Nada> confirmar() {
    if (auto r = paso(Consulta::confirmar); !r) return r;
    abierta_ = false;
    return Nada{};
  }

 private:
  Resultado<Nada> paso(Consulta consulta) {
    auto st = sentencia(estado_, consulta);
    if (!st) return inesperado(std::move(st).error());
    return ejecutar(estado_, st->get());
  }

  cola_detalle::Estado& estado_;
  bool abierta_ = false;
};

std::optional<std::int64_t> contar(cola_detalle::Estado& estado, Consulta consulta) {
  auto st = sentencia(estado, consulta);
  if (!st) return std::nullopt;
  if (paso(estado, st->get()) != SQLITE_ROW) return std::nullopt;
  return columna_entero(st->get(), 0);
}

// The kept counter, or the rows counted one by one when it cannot be trusted: its row or one of
// its table's triggers is gone (another connection dropped the table, or removed the counter;
// the next open rebuilds it). None when neither reads.
std::optional<std::int64_t> contar_con_respaldo(cola_detalle::Estado& estado, Consulta contador,
                                                Consulta filas) {
  if (auto n = contar(estado, contador)) return n;
  return contar(estado, filas);
}

constexpr std::string_view kDisparadoresConteos =
    "'eventos_conteo_alta','eventos_conteo_baja','capturas_conteo_alta','capturas_conteo_baja'";

// Whether the file holds the whole counters part: the table, its two rows, the four triggers.
bool conteos_completos(sqlite3* db) {
  const std::string sql =
      "SELECT (SELECT COUNT(*) FROM sqlite_master WHERE type='trigger' AND name IN (" +
      std::string(kDisparadoresConteos) +
      ")) = 4 AND (SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='conteos') "
      "= 1";
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
  Sentencia esquema(st);
  if (st == nullptr || sqlite3_step(st) != SQLITE_ROW || sqlite3_column_int64(st, 0) != 1) return false;
  st = nullptr;
  sqlite3_prepare_v2(
      db, "SELECT COUNT(*) FROM conteos WHERE tabla IN ('eventos','capturas') AND typeof(n)='integer'", -1,
      &st, nullptr);
  Sentencia filas(st);
  return st != nullptr && sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int64(st, 0) == 2;
}

// Why a queue did not open, and whether the file itself is what is wrong with it.
struct FalloApertura {
  ErrorApi error;
  bool danada = false;
};

FalloApertura fallo_sqlite(sqlite3* db, int codigo) {
  return FalloApertura{error_sqlite(db, codigo), codigo_de_danada(codigo)};
}

// Adds (or rebuilds) the counters when the file lacks any part of them, all of it in one
// transaction that no other connection can write through: the counts start from the rows as
// they are and the triggers take over from there.
Esperado<Nada, FalloApertura> asegurar_conteos(sqlite3* db) {
  if (conteos_completos(db)) return Nada{};
  int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return inesperado(fallo_sqlite(db, rc));
  const std::string esquema(ESQUEMA_CONTEOS);
  rc = sqlite3_exec(db, esquema.c_str(), nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    FalloApertura fallo = fallo_sqlite(db, rc);  // before the rollback replaces the message
    if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return inesperado(std::move(fallo));
  }
  return Nada{};
}

bool empieza_por(std::string_view texto, std::string_view prefijo) {
  return texto.substr(0, prefijo.size()) == prefijo;
}

}  // namespace

// --- Opening -------------------------------------------------------------------------------------

namespace {

// The files SQLite may keep beside a database, named after it.
constexpr std::array<std::string_view, 3> kCompanias = {"-wal", "-shm", "-journal"};
// How many names a damaged file may try before it is left where it is.
constexpr int kNombresParaApartar = 1000;

// How every SQLite database file starts.
constexpr std::string_view kCabeceraSqlite{"SQLite format 3\0", 16};

// A folder where the file should be, or a file whose first bytes are not those of every SQLite
// database (an empty file is a new, empty database): the code SQLite fails to open it with. Judged
// before SQLite opens the file, because SQLite deletes the "-wal", "-shm" and "-journal" beside a
// file it finds not to be a database, and those may hold what the file lost. None for anything
// else, a file that cannot be read included: SQLite judges those.
std::optional<int> danada_a_simple_vista(const std::filesystem::path& ruta) {
  std::error_code ec;
  const std::filesystem::file_status estado = std::filesystem::status(ruta, ec);
  if (estado.type() == std::filesystem::file_type::directory) return SQLITE_CANTOPEN;
  if (estado.type() != std::filesystem::file_type::regular) return std::nullopt;
  std::ifstream archivo(ruta, std::ios::binary);
  if (!archivo.is_open()) return std::nullopt;
  std::array<char, kCabeceraSqlite.size()> cabecera{};
  archivo.read(cabecera.data(), static_cast<std::streamsize>(cabecera.size()));
  const auto leidos = static_cast<std::size_t>(archivo.gcount());
  if (leidos > 0 && std::string_view(cabecera.data(), leidos) != kCabeceraSqlite) return SQLITE_NOTADB;
  return std::nullopt;
}

Esperado<std::unique_ptr<cola_detalle::Estado>, FalloApertura> abrir_conexion(
    const std::filesystem::path& ruta) {
  const std::filesystem::path carpeta = ruta.parent_path();
  if (!carpeta.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(carpeta, ec);
    if (ec) return inesperado(FalloApertura{ErrorApi(ErrorApi::Almacenamiento{ec.message()})});
  }

  std::optional<std::string> texto = cola_detalle::ruta_utf8(ruta);
  // The connection accepts URI file names; a path that merely starts like one ("file:...",
  // relative) must still name a file, so it is handed over in its absolute form.
  if (texto && empieza_por(*texto, "file:")) {
    std::error_code ec;
    const std::filesystem::path absoluta = std::filesystem::absolute(ruta, ec);
    if (ec) return inesperado(FalloApertura{ErrorApi(ErrorApi::Almacenamiento{ec.message()})});
    texto = cola_detalle::ruta_utf8(absoluta);
  }
  if (!texto) return inesperado(FalloApertura{error_propio("la ruta de la cola no es texto UTF-8 valido")});
  if (texto->find('\0') != std::string::npos) {
    return inesperado(FalloApertura{error_propio("la ruta de la cola contiene un caracter NUL")});
  }

  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(
      texto->c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
      nullptr);
  // A failed open still hands out a handle that carries the message and must be closed.
  Conexion conexion(db);
  if (rc != SQLITE_OK) return inesperado(fallo_sqlite(db, rc));
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kEsperaOcupadaMs);

  const std::string esquema(ESQUEMA_COLA);
  if (const int r = sqlite3_exec(db, esquema.c_str(), nullptr, nullptr, nullptr); r != SQLITE_OK) {
    return inesperado(fallo_sqlite(db, r));
  }
  if (auto r = asegurar_conteos(db); !r) return inesperado(std::move(r).error());
  return std::make_unique<cola_detalle::Estado>(std::move(conexion), ruta);
}

std::filesystem::path con_sufijo(std::filesystem::path ruta, std::string_view sufijo) {
  ruta += std::string(sufijo);
  return ruta;
}

// Whether anything (a broken link included) goes by that name. A name whose state cannot be
// read counts as taken: nothing is moved onto it.
bool ocupado(const std::filesystem::path& ruta) {
  std::error_code ec;
  const std::filesystem::file_status estado = std::filesystem::symlink_status(ruta, ec);
  // A name that is not there may come with an error code of its own; it is still free.
  return estado.type() != std::filesystem::file_type::not_found;
}

// The first name beside ruta for setting it aside that neither it nor a companion of it would
// find taken.
std::optional<std::filesystem::path> nombre_para_apartar(const std::filesystem::path& ruta,
                                                         std::string_view marca) {
  const std::filesystem::path base = con_sufijo(con_sufijo(ruta, ".danada-"), marca);
  for (int n = 1; n <= kNombresParaApartar; ++n) {
    const std::filesystem::path destino =
        n == 1 ? base : con_sufijo(con_sufijo(base, "-"), std::to_string(n));
    const bool libre = !ocupado(destino) &&
                       std::none_of(kCompanias.begin(), kCompanias.end(),
                                    [&](std::string_view c) { return ocupado(con_sufijo(destino, c)); });
    if (libre) return destino;
  }
  return std::nullopt;
}

std::error_code renombrar_con(const Renombrador& renombrar, const std::filesystem::path& de,
                              const std::filesystem::path& a) {
  if (renombrar) return renombrar(de, a);
  std::error_code ec;
  std::filesystem::rename(de, a, ec);
  return ec;
}

// Renames ruta and each companion it has to destino and the same companion of destino. All of
// them or none: after a failed rename the ones already moved are put back, as far as that works.
bool apartar(const std::filesystem::path& ruta, const std::filesystem::path& destino,
             const Renombrador& renombrar) {
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> pendientes{{ruta, destino}};
  for (const std::string_view compania : kCompanias) {
    std::filesystem::path origen = con_sufijo(ruta, compania);
    if (ocupado(origen)) pendientes.emplace_back(std::move(origen), con_sufijo(destino, compania));
  }
  for (std::size_t i = 0; i < pendientes.size(); ++i) {
    if (!renombrar_con(renombrar, pendientes[i].first, pendientes[i].second)) continue;
    while (i-- > 0) (void)renombrar_con(renombrar, pendientes[i].second, pendientes[i].first);
    return false;
  }
  return true;
}

// Where setting a damaged file aside stopped short: why, and where the file went if it was
// renamed before the new one failed to open.
struct FalloApartar {
  ErrorApi error;
  std::optional<std::filesystem::path> apartada;
};

struct Apartado {
  std::unique_ptr<cola_detalle::Estado> nueva;
  std::filesystem::path apartada;
};

// The one way a damaged file is replaced, at start and while running: the first free name
// beside it, the rename with its companions (skipped when apartada says where it already went),
// then a new queue opened in its place. Nothing may hold the damaged file open, and nothing here
// opens it: SQLite deletes the log beside a file it fails to open, and the log may hold what the
// file lost.
Esperado<Apartado, FalloApartar> apartar_y_abrir(const std::filesystem::path& ruta, std::string_view marca,
                                                 std::optional<std::filesystem::path> apartada,
                                                 const Renombrador& renombrar) {
  if (!apartada) {
    const std::optional<std::filesystem::path> destino = nombre_para_apartar(ruta, marca);
    if (!destino || !apartar(ruta, *destino, renombrar))
      return inesperado(FalloApartar{error_propio(kNoSeAparto), std::nullopt});
    apartada = *destino;
  }
  auto nueva = abrir_conexion(ruta);
  if (!nueva) return inesperado(FalloApartar{std::move(nueva).error().error, std::move(apartada)});
  return Apartado{std::move(nueva).value(), std::move(*apartada)};
}

// Lets the file go: the kept statements are finalised, then the connection is closed without
// copying its log into the file, so that the log stays beside it (and goes aside with it).
void soltar_archivo(cola_detalle::Estado& estado) {
  for (Sentencia& s : estado.sentencias) s = Sentencia();
  if (sqlite3* db = estado.conexion.get())
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  estado.conexion = Conexion();
}

}  // namespace

Resultado<Cola> Cola::abrir(const std::filesystem::path& ruta) {
  auto estado = abrir_conexion(ruta);
  if (!estado) return inesperado(std::move(estado).error().error);
  return Cola(std::move(estado).value());
}

Resultado<ColaAbierta> Cola::abrir_apartando_danada(const std::filesystem::path& ruta, std::string_view marca,
                                                    Renombrador renombrar) {
  std::optional<ErrorApi> error;
  if (const std::optional<int> codigo = danada_a_simple_vista(ruta)) {
    // SQLite's own words for it, without letting SQLite at its companions.
    error = error_sqlite(nullptr, *codigo);
  } else {
    auto primera = abrir_conexion(ruta);
    if (primera) {
      (*primera)->renombrar = std::move(renombrar);
      return ColaAbierta{Cola(std::move(primera).value()), std::nullopt};
    }
    if (!primera.error().danada) return inesperado(std::move(primera).error().error);
    // Its connection is closed by now: nothing of the agent holds the file.
    error = std::move(primera).error().error;
  }
  auto apartado = apartar_y_abrir(ruta, marca, std::nullopt, renombrar);
  if (!apartado) {
    // A file that could not be renamed stays a failure to open, in SQLite's words.
    if (!apartado.error().apartada) return inesperado(std::move(*error));
    return inesperado(std::move(apartado).error().error);
  }
  apartado->nueva->renombrar = std::move(renombrar);
  return ColaAbierta{Cola(std::move(apartado->nueva)), std::move(apartado->apartada)};
}

bool Cola::danada() const { return estado_ && estado_->danada.load(); }

Resultado<std::optional<ColaRepuesta>> Cola::apartar_danada(std::string_view marca) {
  if (!estado_) return inesperado(error_propio(kMotivoCerrada));
  cola_detalle::Estado& e = *estado_;
  if (e.duenio.load(std::memory_order_relaxed) == std::this_thread::get_id())
    return inesperado(error_propio(kMotivoMismoHilo));
  std::filesystem::path ruta;
  std::optional<std::filesystem::path> apartada;
  Renombrador renombrar;
  {
    std::lock_guard<std::mutex> cerrojo(e.mutex);
    if (e.cerrada || e.apartando || !e.danada.load()) return std::optional<ColaRepuesta>();
    e.apartando = true;
    soltar_archivo(e);
    ruta = e.ruta;
    apartada = e.apartada;
    renombrar = e.renombrar;
  }
  auto apartado = apartar_y_abrir(ruta, marca, std::move(apartada), renombrar);
  if (!apartado) {
    std::lock_guard<std::mutex> cerrojo(e.mutex);
    e.apartada = std::move(apartado.error().apartada);
    e.apartando = false;
    e.fin_apartado.notify_all();
    return inesperado(std::move(apartado).error().error);
  }
  return std::optional<ColaRepuesta>(
      ColaRepuesta(&e, std::move(apartado->nueva), std::move(apartado->apartada)));
}

Resultado<std::filesystem::path> Cola::Bloqueo::reponer(ColaRepuesta repuesta) {
  if (estado_ == nullptr) return inesperado(error_propio(motivo_));
  if (repuesta.duena_ != estado_) return inesperado(error_propio("la cola repuesta es de otra cola"));
  cola_detalle::Estado& e = *estado_;
  repuesta.duena_ = nullptr;
  e.apartando = false;
  e.fin_apartado.notify_all();
  if (e.cerrada) return inesperado(error_propio(kMotivoCerrada));
  e.conexion = std::move(repuesta.nueva_->conexion);
  e.vacia = false;
  e.respuestas_en_reposo = 0;
  e.apartada.reset();
  e.dano = nullptr;
  e.danada.store(false);
  return repuesta.apartada_;
}

Resultado<Nada> Cola::cerrar() {
  if (!estado_) return Nada{};
  cola_detalle::Estado& e = *estado_;
  if (e.duenio.load(std::memory_order_relaxed) == std::this_thread::get_id())
    return inesperado(error_propio(kMotivoMismoHilo));
  std::unique_lock<std::mutex> cerrojo(e.mutex);
  // A set-aside under way ends first: its new file is then either in use, and closed here like
  // any, or left unused.
  e.fin_apartado.wait(cerrojo, [&] { return !e.apartando; });
  if (e.cerrada) return Nada{};
  e.cerrada = true;
  sqlite3* db = e.conexion.get();
  if (db == nullptr) return Nada{};
  if (e.danada.load()) {
    // Left as it is, log beside it, for the next start to set aside whole.
    soltar_archivo(e);
    return Nada{};
  }
  for (Sentencia& s : e.sentencias) s = Sentencia();
  // TRUNCATE: every frame goes into the file, which is synced (synchronous=NORMAL syncs at each
  // checkpoint), and the log is emptied; the close then removes it and the shared memory.
  std::optional<ErrorApi> error;
  if (const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
      rc != SQLITE_OK) {
    error = error_sqlite(db, rc);
  }
  e.conexion = Conexion();
  if (error) return inesperado(std::move(*error));
  return Nada{};
}

ColaRepuesta::ColaRepuesta(cola_detalle::Estado* duena, std::unique_ptr<cola_detalle::Estado> nueva,
                           std::filesystem::path apartada)
    : duena_(duena), nueva_(std::move(nueva)), apartada_(std::move(apartada)) {}

ColaRepuesta::ColaRepuesta(ColaRepuesta&& otra) noexcept
    : duena_(std::exchange(otra.duena_, nullptr)),
      nueva_(std::move(otra.nueva_)),
      apartada_(std::move(otra.apartada_)) {}

ColaRepuesta::~ColaRepuesta() {
  if (duena_ == nullptr) return;
  // Unused: the damaged file is aside already, so the next set-aside only opens the new one.
  const auto soltar = [&] {
    duena_->apartada = apartada_;
    duena_->apartando = false;
    duena_->fin_apartado.notify_all();
  };
  // Its queue's lock may be held by this very thread (a guard that refused it): taken again, it
  // would never be granted.
  if (duena_->duenio.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
    soltar();
    return;
  }
  std::lock_guard<std::mutex> cerrojo(duena_->mutex);
  soltar();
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
  estado_->vacia = false;

  Transaccion tx(*estado_);
  if (auto r = tx.empezar(); !r) return r;
  {
    auto insertar = sentencia(*estado_, Consulta::insertar_evento);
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
      if (auto r = ejecutar(*estado_, st); !r) return r;
    }

    auto podar = sentencia(*estado_, Consulta::podar_eventos);
    if (!podar) return inesperado(std::move(podar).error());
    if (auto r = enlazar_entero(db, podar->get(), 1, MAXIMO_EVENTOS_COLA); !r) return r;
    if (auto r = ejecutar(*estado_, podar->get()); !r) return r;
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

  auto st = sentencia(*estado_, Consulta::leer_eventos);
  if (!st) return inesperado(std::move(st).error());
  // SQLite reads a negative LIMIT as no limit at all; "at most limite rows" means none.
  if (auto r = enlazar_entero(db, st->get(), 1, std::max<std::int64_t>(limite, 0)); !r) {
    return inesperado(std::move(r).error());
  }
  int rc = SQLITE_OK;
  while ((rc = paso(*estado_, st->get())) == SQLITE_ROW) {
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

  Transaccion tx(*estado_);
  if (auto r = tx.empezar(); !r) return r;
  {
    auto borrar = sentencia(*estado_, Consulta::borrar_evento);
    if (!borrar) return inesperado(std::move(borrar).error());
    sqlite3_stmt* st = borrar->get();
    for (const std::string& id : ids) {
      sqlite3_reset(st);
      if (auto r = enlazar_texto(db, st, 1, id); !r) return r;
      if (auto r = ejecutar(*estado_, st); !r) return r;
    }
  }
  return tx.confirmar();
}

Resultado<Nada> Cola::Bloqueo::descartar_evento(std::string_view id) {
  if (estado_ == nullptr) return inesperado(error_propio(motivo_));
  return ejecutar_con_textos(*estado_, Consulta::borrar_evento, {id});
}

std::int64_t Cola::Bloqueo::contar_eventos() {
  if (estado_ == nullptr) return 0;
  return contar_con_respaldo(*estado_, Consulta::contar_eventos, Consulta::contar_eventos_filas).value_or(0);
}

Resultado<Nada> Cola::Bloqueo::insertar_captura(const CapturaPendiente& captura) {
  if (estado_ == nullptr) return inesperado(error_propio(motivo_));
  sqlite3* db = estado_->conexion.get();
  estado_->vacia = false;
  auto st = sentencia(*estado_, Consulta::insertar_captura);
  if (!st) return inesperado(std::move(st).error());
  if (auto r = enlazar_texto(db, st->get(), 1, captura.id); !r) return r;
  if (auto r = enlazar_texto(db, st->get(), 2, captura.ruta); !r) return r;
  if (auto r = enlazar_texto(db, st->get(), 3, captura.tomada_en); !r) return r;
  if (auto r = enlazar_entero(db, st->get(), 4, captura.pantalla); !r) return r;
  return ejecutar(*estado_, st->get());
}

std::optional<CapturaPendiente> Cola::Bloqueo::captura_mas_antigua() {
  if (estado_ == nullptr) return std::nullopt;
  auto st = sentencia(*estado_, Consulta::captura_mas_antigua);
  if (!st || paso(*estado_, st->get()) != SQLITE_ROW) return std::nullopt;
  std::optional<std::string> id = columna_texto(st->get(), 0);
  std::optional<std::string> ruta = columna_texto(st->get(), 1);
  std::optional<std::string> tomada_en = columna_texto(st->get(), 2);
  std::optional<std::int64_t> pantalla = columna_entero(st->get(), 3);
  if (!id || !ruta || !tomada_en || !pantalla) return std::nullopt;
  return CapturaPendiente{std::move(*id), std::move(*ruta), std::move(*tomada_en), *pantalla};
}

Resultado<Nada> Cola::Bloqueo::borrar_captura(std::string_view id) {
  if (estado_ == nullptr) return inesperado(error_propio(motivo_));
  return ejecutar_con_textos(*estado_, Consulta::borrar_captura, {id});
}

std::int64_t Cola::Bloqueo::contar_capturas() {
  if (estado_ == nullptr) return 0;
  return contar_con_respaldo(*estado_, Consulta::contar_capturas, Consulta::contar_capturas_filas)
      .value_or(0);
}

std::optional<ConteosCola> Cola::Bloqueo::conteos() {
  if (estado_ == nullptr) return std::nullopt;
  auto st = sentencia(*estado_, Consulta::conteos);
  if (!st || paso(*estado_, st->get()) != SQLITE_ROW) return std::nullopt;
  const auto eventos = columna_entero(st->get(), 0);
  const auto capturas = columna_entero(st->get(), 1);
  if (!eventos || !capturas) return std::nullopt;
  return ConteosCola{*eventos, *capturas};
}

std::optional<ConteosCola> Cola::Bloqueo::conteos_en_reposo() {
  if (estado_ == nullptr) return std::nullopt;
  if (estado_->vacia && ++estado_->respuestas_en_reposo < LECTURAS_EN_REPOSO) return ConteosCola{};
  std::optional<ConteosCola> leidos = conteos();
  estado_->vacia = leidos && *leidos == ConteosCola{};
  estado_->respuestas_en_reposo = 0;
  return leidos;
}

std::optional<std::string> Cola::Bloqueo::leer_kv(std::string_view clave) {
  auto leido = consultar_kv(clave);
  if (!leido) return std::nullopt;
  return std::move(leido).value();
}

Resultado<std::optional<std::string>> Cola::Bloqueo::consultar_kv(std::string_view clave) {
  if (estado_ == nullptr) return inesperado(error_propio(motivo_));
  sqlite3* db = estado_->conexion.get();
  auto st = sentencia(*estado_, Consulta::leer_kv);
  if (!st) return inesperado(std::move(st).error());
  if (auto r = enlazar_texto(db, st->get(), 1, clave); !r) return inesperado(std::move(r).error());
  const int rc = paso(*estado_, st->get());
  if (rc == SQLITE_DONE) return std::optional<std::string>();
  if (rc != SQLITE_ROW) return inesperado(error_sqlite(db, rc));
  return columna_texto(st->get(), 0);
}

Resultado<Nada> Cola::Bloqueo::guardar_kv(std::string_view clave, std::string_view valor) {
  if (estado_ == nullptr) return inesperado(error_propio(motivo_));
  return ejecutar_con_textos(*estado_, Consulta::guardar_kv, {clave, valor});
}

Resultado<Nada> Cola::Bloqueo::borrar_kv(std::string_view clave) {
  if (estado_ == nullptr) return inesperado(error_propio(motivo_));
  return ejecutar_con_textos(*estado_, Consulta::borrar_kv, {clave});
}

Resultado<std::vector<CambioKv>> Cola::Bloqueo::cambiar_kv(const std::vector<CambioKv>& cambios) {
  if (estado_ == nullptr) return inesperado(error_propio(motivo_));
  sqlite3* db = estado_->conexion.get();
  std::vector<CambioKv> deshacer;
  try {
    deshacer.reserve(cambios.size());
  } catch (const std::bad_alloc&) {
    return inesperado(error_propio("memoria insuficiente para cambiar la tabla kv"));
  }

  Transaccion tx(*estado_);
  if (auto r = tx.empezar(); !r) return inesperado(std::move(r).error());
  for (const CambioKv& cambio : cambios) {
    {
      auto leer = sentencia(*estado_, Consulta::leer_kv);
      if (!leer) return inesperado(std::move(leer).error());
      if (auto r = enlazar_texto(db, leer->get(), 1, cambio.clave); !r)
        return inesperado(std::move(r).error());
      const int rc = paso(*estado_, leer->get());
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) return inesperado(error_sqlite(db, rc));
      deshacer.push_back(
          CambioKv{cambio.clave, rc == SQLITE_ROW ? columna_texto(leer->get(), 0) : std::nullopt});
    }
    auto escrito = cambio.valor
                       ? ejecutar_con_textos(*estado_, Consulta::guardar_kv, {cambio.clave, *cambio.valor})
                       : ejecutar_con_textos(*estado_, Consulta::borrar_kv, {cambio.clave});
    if (!escrito) return inesperado(std::move(escrito).error());
  }
  if (auto r = tx.confirmar(); !r) return inesperado(std::move(r).error());
  // Undone last change first, so that a key changed twice ends with the value it had before both.
  std::reverse(deshacer.begin(), deshacer.end());
  return deshacer;
}

Resultado<Nada> Cola::Bloqueo::vaciar() {
  if (estado_ == nullptr) return inesperado(error_propio(motivo_));
  // Two statements in autocommit mode: each commits by itself, and the second does not run
  // when the first fails.
  if (auto r = ejecutar_con_textos(*estado_, Consulta::vaciar_eventos, {}); !r) return r;
  return ejecutar_con_textos(*estado_, Consulta::vaciar_capturas, {});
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
std::optional<ConteosCola> Cola::conteos() { return bloquear().conteos(); }
std::optional<ConteosCola> Cola::conteos_en_reposo() { return bloquear().conteos_en_reposo(); }
std::optional<std::string> Cola::leer_kv(std::string_view clave) { return bloquear().leer_kv(clave); }
Resultado<std::optional<std::string>> Cola::consultar_kv(std::string_view clave) {
  return bloquear().consultar_kv(clave);
}
Resultado<Nada> Cola::guardar_kv(std::string_view clave, std::string_view valor) {
  return bloquear().guardar_kv(clave, valor);
}
Resultado<Nada> Cola::borrar_kv(std::string_view clave) { return bloquear().borrar_kv(clave); }
Resultado<std::vector<CambioKv>> Cola::cambiar_kv(const std::vector<CambioKv>& cambios) {
  return bloquear().cambiar_kv(cambios);
}
Resultado<Nada> Cola::vaciar() { return bloquear().vaciar(); }

}  // namespace agente
