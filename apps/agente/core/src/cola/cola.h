#pragma once
// The agent's store on disk: one SQLite file, "cola.sqlite3", holding the events and captures
// waiting for upload and the few values that must survive a restart (table kv).
//
// One connection, guarded by one mutex. The connection is reachable only through a `Cola::Bloqueo`:
// every plain operation of `Cola` takes the lock for its own duration, and a caller that must run
// several operations without others in between (the event upload reads a batch and drops rows
// that no longer decode) takes it once with `Cola::bloquear` and calls them on the guard.
//
// The lock is not re-entrant. A thread that already holds it and asks for it again gets a refused
// guard (every operation fails or answers its neutral value) instead of a deadlock.
//
// Every failure is `ErrorApi::Almacenamiento` with SQLite's own message; the counts and the
// optional reads answer 0 or none instead, so a caller cannot tell an empty queue from a broken
// one. Every statement is prepared once, on its first use, and kept with the connection; each
// use resets it, so that none holds a read transaction between operations.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "api/error_api.h"
#include "modelo/evento.h"
#include "modelo/resultado.h"

namespace agente {

// The schema, run as one batch at every open. On an existing file the CREATE statements change
// nothing; journal_mode=WAL is stored in the file, synchronous is per connection.
inline constexpr std::string_view ESQUEMA_COLA =
    "PRAGMA journal_mode=WAL;\n"
    "             PRAGMA synchronous=NORMAL;\n"
    "             CREATE TABLE IF NOT EXISTS eventos(\n"
    "               seq INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "               id TEXT NOT NULL UNIQUE,\n"
    "               json TEXT NOT NULL);\n"
    "             CREATE TABLE IF NOT EXISTS capturas(\n"
    "               id TEXT PRIMARY KEY,\n"
    "               ruta TEXT NOT NULL,\n"
    "               tomada_en TEXT NOT NULL,\n"
    "               pantalla INTEGER NOT NULL);\n"
    "             CREATE TABLE IF NOT EXISTS kv(k TEXT PRIMARY KEY, v TEXT NOT NULL);";

// The counts of eventos and capturas, kept in table conteos by triggers: every insert and delete
// of a row, by this connection or any other, moves its count in the same transaction, so the
// status reads two numbers instead of counting up to 200000 rows every second, and the counts
// survive a restart. Run inside one IMMEDIATE transaction whenever an opened file lacks any part
// of it (a file from before the counters, or one whose counters were removed): it rebuilds them
// from the rows themselves. The tables above are left as they are.
inline constexpr std::string_view ESQUEMA_CONTEOS =
    "CREATE TABLE IF NOT EXISTS conteos(tabla TEXT PRIMARY KEY, n INTEGER NOT NULL);\n"
    "DROP TRIGGER IF EXISTS eventos_conteo_alta;\n"
    "DROP TRIGGER IF EXISTS eventos_conteo_baja;\n"
    "DROP TRIGGER IF EXISTS capturas_conteo_alta;\n"
    "DROP TRIGGER IF EXISTS capturas_conteo_baja;\n"
    "DELETE FROM conteos;\n"
    "INSERT INTO conteos(tabla, n) SELECT 'eventos', COUNT(*) FROM eventos;\n"
    "INSERT INTO conteos(tabla, n) SELECT 'capturas', COUNT(*) FROM capturas;\n"
    "CREATE TRIGGER eventos_conteo_alta AFTER INSERT ON eventos\n"
    "  BEGIN UPDATE conteos SET n = n + 1 WHERE tabla = 'eventos'; END;\n"
    "CREATE TRIGGER eventos_conteo_baja AFTER DELETE ON eventos\n"
    "  BEGIN UPDATE conteos SET n = n - 1 WHERE tabla = 'eventos'; END;\n"
    "CREATE TRIGGER capturas_conteo_alta AFTER INSERT ON capturas\n"
    "  BEGIN UPDATE conteos SET n = n + 1 WHERE tabla = 'capturas'; END;\n"
    "CREATE TRIGGER capturas_conteo_baja AFTER DELETE ON capturas\n"
    "  BEGIN UPDATE conteos SET n = n - 1 WHERE tabla = 'capturas'; END;";

// At rest, the queue found empty is read again only on every this-many-th call of
// `Cola::conteos_en_reposo` (every 5 s at the default tick), unless this connection inserts.
inline constexpr int LECTURAS_EN_REPOSO = 10;

// Every write of events keeps only the rows among the last this many sequence numbers.
inline constexpr std::int64_t MAXIMO_EVENTOS_COLA = 200000;

// One row of eventos as read for upload.
struct FilaEvento {
  std::string id;
  std::string json;
  bool operator==(const FilaEvento&) const = default;
};

// One row of capturas. tomada_en is UTC with three fraction digits and "Z", so text order is
// time order.
struct CapturaPendiente {
  std::string id;
  std::string ruta;
  std::string tomada_en;
  std::int64_t pantalla = 0;
  bool operator==(const CapturaPendiente&) const = default;
};

// One change of the kv table: clave takes valor, or is deleted when valor is none.
struct CambioKv {
  std::string clave;
  std::optional<std::string> valor;
  bool operator==(const CambioKv&) const = default;
};

// What waits for upload: both counts, read together.
struct ConteosCola {
  std::int64_t eventos = 0;
  std::int64_t capturas = 0;
  bool operator==(const ConteosCola&) const = default;
};

namespace cola_detalle {
struct Estado;
}

// Takes one row of eventos (its id and json, valid only during the call) and answers whether
// the read goes on.
using LectorFilas = std::function<bool(std::string_view id, std::string_view json)>;

// A queue opened by `Cola::abrir_apartando_danada`, and where the damaged file it found in its
// place went, if it found one.
struct ColaAbierta;
class ColaRepuesta;

// Renames the file de to a: the system's error, or none when it worked. The queue renames only to
// set a damaged file aside; tests stand one that fails in for the system's.
using Renombrador =
    std::function<std::error_code(const std::filesystem::path& de, const std::filesystem::path& a)>;

class Cola {
 public:
  // The queue's lock, held from construction to destruction. It must be released on the thread
  // that took it. Its operations behave exactly like those of `Cola`, without taking the lock
  // again.
  class Bloqueo {
   public:
    Bloqueo(Bloqueo&& otro) noexcept;
    Bloqueo& operator=(Bloqueo&&) = delete;
    Bloqueo(const Bloqueo&) = delete;
    Bloqueo& operator=(const Bloqueo&) = delete;
    ~Bloqueo();

    // False for a guard that was refused (this thread held the lock already, or the queue was
    // moved from): its operations fail with Almacenamiento or answer their neutral value.
    bool tomado() const { return estado_ != nullptr; }

    Resultado<Nada> encolar_eventos(const std::vector<Evento>& eventos);
    Resultado<std::vector<FilaEvento>> leer_eventos(std::int64_t limite);
    Resultado<Nada> recorrer_eventos(std::int64_t limite, const LectorFilas& tomar);
    Resultado<Nada> borrar_eventos(const std::vector<std::string>& ids);
    Resultado<Nada> descartar_evento(std::string_view id);
    std::int64_t contar_eventos();
    Resultado<Nada> insertar_captura(const CapturaPendiente& captura);
    std::optional<CapturaPendiente> captura_mas_antigua();
    Resultado<Nada> borrar_captura(std::string_view id);
    std::int64_t contar_capturas();
    std::optional<ConteosCola> conteos();
    std::optional<ConteosCola> conteos_en_reposo();
    std::optional<std::string> leer_kv(std::string_view clave);
    Resultado<std::optional<std::string>> consultar_kv(std::string_view clave);
    Resultado<Nada> guardar_kv(std::string_view clave, std::string_view valor);
    Resultado<Nada> borrar_kv(std::string_view clave);
    Resultado<std::vector<CambioKv>> cambiar_kv(const std::vector<CambioKv>& cambios);
    Resultado<Nada> vaciar();

    // Puts the new file of `Cola::apartar_danada` in use in place of the damaged one, which every
    // operation uses from then on, and answers where the damaged file went. Its kv table starts
    // empty: what it is to hold again is the caller's to write, under this same guard, before any
    // other thread sees the new file. Fails, leaving the new file unused, once the queue was closed.
    Resultado<std::filesystem::path> reponer(ColaRepuesta repuesta);

   private:
    friend class Cola;
    Bloqueo(cola_detalle::Estado* estado, std::unique_lock<std::mutex> cerrojo);
    explicit Bloqueo(std::string_view motivo);

    // Null for a refused guard, which then fails with motivo_.
    cola_detalle::Estado* estado_;
    std::unique_lock<std::mutex> cerrojo_;
    std::string_view motivo_;
  };

  // Creates the folder that holds ruta, opens (or creates) the file and applies the schema, then
  // the counters when the file lacks them (ESQUEMA_CONTEOS).
  static Resultado<Cola> abrir(const std::filesystem::path& ruta);
  // The same, except that a damaged file does not keep the queue from opening: one that is not
  // a database (its first bytes say so, or SQLite does), one SQLite finds corrupt, or a folder
  // where the file should be. It is renamed beside itself, to its own name followed by
  // ".danada-" and marca (then "-2", "-3"... should that name be taken), never deleted, and a
  // new queue is opened in its place. Its "-wal", "-shm" and "-journal" companions go with it
  // under the new name: they may hold what the file lost, and left behind, SQLite could replay
  // a stale log into the new file. Every other failure (a folder nobody may write into, a full
  // disk) is abrir's error, and so is a damaged file that cannot be renamed (on Windows, one
  // that another program holds open), which then stays where it is with its companions.
  // Every later set-aside of this queue (`apartar_danada`) renames with renombrar too; none: the
  // system's rename.
  static Resultado<ColaAbierta> abrir_apartando_danada(const std::filesystem::path& ruta,
                                                       std::string_view marca, Renombrador renombrar = {});

  Cola(Cola&&) noexcept;
  Cola& operator=(Cola&&) noexcept;
  ~Cola();

  // Waits for the lock and holds it until the guard goes away.
  [[nodiscard]] Bloqueo bloquear();

  // Whether a statement was answered, since the queue was opened or last replaced, that the file
  // is corrupt or not a database: damage that the open did not see (a broken page of a table is
  // found only when a statement reads it). Such a file fails every statement that touches the
  // broken part, for good; `apartar_danada` replaces it. Takes no lock.
  bool danada() const;

  // For a queue found damaged: lets the file go (without copying its log into it, so that the
  // log stays beside it), sets it aside as `abrir_apartando_danada` does (renamed with its
  // companions to its name, ".danada-", marca...; never deleted) and opens a new, empty queue
  // file in its place, which `Bloqueo::reponer` then puts in use. The lock is held only to let the
  // file go: the rename and the new file's open and schema run with no lock held, and meanwhile
  // every operation fails as on a closed queue (or answers its neutral value) at once.
  //
  // When the file cannot be renamed it stays where it is, its damage still noted, and is not
  // opened again: the next call tries again (an open that fails could delete the log, and with
  // it what the file lost). When the new file does not open, the next call tries the open alone.
  // None when there is nothing to do: the queue is not damaged, another thread is already at it,
  // or it was closed.
  Resultado<std::optional<ColaRepuesta>> apartar_danada(std::string_view marca);

  // Ends the queue's use of its file for good, under its lock (waiting for a set-aside under way
  // to end first): the log is copied into the file, which is flushed to disk, and the connection
  // is closed, so that the file alone holds every row and neither "-wal" nor "-shm" is left. A
  // damaged file is let go as it is, its log beside it. Every later operation fails as on a
  // closed queue, or answers its neutral value. Fails when the log could not be copied (the
  // connection is closed anyway: the log then stays for the next open); a second call does
  // nothing.
  Resultado<Nada> cerrar();

  // One transaction around every event of the call and the prune: all of them or none. An empty
  // list returns at once without taking the lock. A duplicate id is skipped; the first copy stays.
  Resultado<Nada> encolar_eventos(const std::vector<Evento>& eventos);
  // Oldest first, at most limite rows (none for a limit of 0 or less).
  Resultado<std::vector<FilaEvento>> leer_eventos(std::int64_t limite);
  // The same rows, read one at a time and handed to tomar as they are read, until tomar answers
  // false: the rows after that one are never read. Only the row being handed over is held, so
  // a caller that keeps what fits and stops at the first row that does not never holds more.
  Resultado<Nada> recorrer_eventos(std::int64_t limite, const LectorFilas& tomar);
  // One transaction around all ids: on failure none is deleted. Unknown ids are no error.
  Resultado<Nada> borrar_eventos(const std::vector<std::string>& ids);
  Resultado<Nada> descartar_evento(std::string_view id);
  // The kept count (counted row by row should the counter be missing); 0 on any failure.
  std::int64_t contar_eventos();
  Resultado<Nada> insertar_captura(const CapturaPendiente& captura);
  // None when there is none and on any failure; captures taken at the same instant come out in
  // no defined order.
  std::optional<CapturaPendiente> captura_mas_antigua();
  Resultado<Nada> borrar_captura(std::string_view id);
  // 0 on any failure.
  std::int64_t contar_capturas();
  // Both counts from one read of the kept counters; none when they cannot be read, so that a
  // caller that skips work on a zero count can fall back to looking for itself.
  std::optional<ConteosCola> conteos();
  // The same for the sync cycle, which asks on every tick. Once a read found both tables empty,
  // and as long as nothing is inserted through this connection, only every
  // LECTURAS_EN_REPOSO-th call reads the file; the others answer the empty counts from memory.
  // An agent at rest thus reads nothing on most ticks, and rows that another connection inserts
  // are still seen within that many calls.
  std::optional<ConteosCola> conteos_en_reposo();
  // None when the key is absent and on any failure.
  std::optional<std::string> leer_kv(std::string_view clave);
  // The same read for a caller to whom a failure is not an absence: none only when the key is
  // absent (or holds no text, as leer_kv reads it), and the storage error when the read fails.
  Resultado<std::optional<std::string>> consultar_kv(std::string_view clave);
  Resultado<Nada> guardar_kv(std::string_view clave, std::string_view valor);
  Resultado<Nada> borrar_kv(std::string_view clave);
  // Applies every change, in order, in one transaction: all of them or none. Answers the changes
  // that put the table back as it was before the call (each key with the value it had, or none
  // where it was absent), in the order in which they are to be applied. A value that is not text
  // counts as absent, as leer_kv reads it.
  Resultado<std::vector<CambioKv>> cambiar_kv(const std::vector<CambioKv>& cambios);
  // Empties eventos and capturas (each its own commit: a failure may leave the first emptied);
  // kv stays, and seq goes on counting from where it was.
  Resultado<Nada> vaciar();

 private:
  explicit Cola(std::unique_ptr<cola_detalle::Estado> estado);

  std::unique_ptr<cola_detalle::Estado> estado_;
};

struct ColaAbierta {
  Cola cola;
  std::optional<std::filesystem::path> apartada;
};

// A new queue file opened by `Cola::apartar_danada` in place of a damaged one, until
// `Cola::Bloqueo::reponer` puts it in use. One that goes away unused is closed, and the queue's
// next set-aside opens it again. It must not outlive its queue.
class ColaRepuesta {
 public:
  ColaRepuesta(ColaRepuesta&& otra) noexcept;
  ColaRepuesta& operator=(ColaRepuesta&&) = delete;
  ColaRepuesta(const ColaRepuesta&) = delete;
  ColaRepuesta& operator=(const ColaRepuesta&) = delete;
  ~ColaRepuesta();

  // Where the damaged file went.
  const std::filesystem::path& apartada() const { return apartada_; }

 private:
  friend class Cola;
  ColaRepuesta(cola_detalle::Estado* duena, std::unique_ptr<cola_detalle::Estado> nueva,
               std::filesystem::path apartada);

  // The queue it is for; null once put in use or moved from.
  cola_detalle::Estado* duena_;
  std::unique_ptr<cola_detalle::Estado> nueva_;
  std::filesystem::path apartada_;
};

}  // namespace agente
