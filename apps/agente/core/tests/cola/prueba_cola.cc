// The queue on real SQLite files: schema, each operation, the prune, failures and neutral answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "ayuda_cola.h"
#include "cola/cola.h"
#include "soporte/carpeta_temporal.h"

namespace agente::pruebas {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class PruebaCola : public PruebaConCarpeta {
 protected:
  std::filesystem::path ruta() const { return carpeta() / "cola.sqlite3"; }

  Cola abrir() { return abrir_o_abortar(ruta()); }
};

TEST(EsquemaCola, EsElTextoDeDoceLineas) {
  struct Linea {
    int blancos;
    const char* texto;
  };
  const Linea lineas[] = {
      {0, "PRAGMA journal_mode=WAL;"},
      {13, "PRAGMA synchronous=NORMAL;"},
      {13, "CREATE TABLE IF NOT EXISTS eventos("},
      {15, "seq INTEGER PRIMARY KEY AUTOINCREMENT,"},
      {15, "id TEXT NOT NULL UNIQUE,"},
      {15, "json TEXT NOT NULL);"},
      {13, "CREATE TABLE IF NOT EXISTS capturas("},
      {15, "id TEXT PRIMARY KEY,"},
      {15, "ruta TEXT NOT NULL,"},
      {15, "tomada_en TEXT NOT NULL,"},
      {15, "pantalla INTEGER NOT NULL);"},
      {13, "CREATE TABLE IF NOT EXISTS kv(k TEXT PRIMARY KEY, v TEXT NOT NULL);"},
  };
  std::string esperado;
  for (const Linea& l : lineas) {
    if (!esperado.empty()) esperado += '\n';
    esperado += std::string(l.blancos, ' ') + l.texto;
  }
  EXPECT_EQ(ESQUEMA_COLA.size(), 528u);
  EXPECT_EQ(ESQUEMA_COLA, esperado);
  EXPECT_EQ(MAXIMO_EVENTOS_COLA, 200000);
}

TEST_F(PruebaCola, AbrirCreaLasCarpetasYElEsquemaEnWal) {
  const auto ruta_honda = carpeta() / "a" / "b" / "cola.sqlite3";
  auto cola = Cola::abrir(ruta_honda);
  ASSERT_TRUE(cola) << cola.error().texto();
  ConexionCruda cruda(ruta_honda);
  EXPECT_EQ(cruda.texto("PRAGMA journal_mode"), "wal");
  // The three tables of the queue, and the counters beside them: their table and four triggers.
  EXPECT_EQ(cruda.texto("SELECT group_concat(type || ' ' || name, ',') FROM (SELECT type, name FROM "
                        "sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name)"),
            "table capturas,table conteos,table eventos,table kv,"
            "trigger capturas_conteo_alta,trigger capturas_conteo_baja,"
            "trigger eventos_conteo_alta,trigger eventos_conteo_baja");
  EXPECT_EQ(
      cruda.texto("SELECT group_concat(tabla || '=' || n, ',') FROM (SELECT * FROM conteos ORDER BY tabla)"),
      "capturas=0,eventos=0");
}

// --- The counts ------------------------------------------------------------------------------

// A file as the version before the counters left it: the twelve-line schema alone, with rows.
TEST_F(PruebaCola, UnArchivoSinContadoresSeAbreYCuentaBien) {
  {
    ConexionCruda cruda(ruta());
    cruda.ejecutar(std::string(ESQUEMA_COLA));
    cruda.ejecutar(
        "INSERT INTO eventos(id, json) VALUES ('a', '{}'), ('b', '{}'), ('c', '{}');"
        "DELETE FROM eventos WHERE id = 'b';"
        "INSERT INTO capturas VALUES ('c1', '/c1.jpg', '2024-01-01T00:00:00.000Z', 0);"
        "INSERT INTO kv(k, v) VALUES ('slug', 'muni');");
  }
  Cola cola = abrir();
  EXPECT_EQ(cola.contar_eventos(), 2);
  EXPECT_EQ(cola.contar_capturas(), 1);
  EXPECT_EQ(cola.conteos(), (ConteosCola{2, 1}));
  EXPECT_EQ(cola.leer_kv("slug"), "muni");
  ConexionCruda cruda(ruta());
  EXPECT_EQ(cruda.ids_eventos(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(cruda.entero("SELECT MAX(seq) FROM eventos"), 3);
  ASSERT_TRUE(cola.encolar_eventos({evento_sesion("d")}));
  EXPECT_EQ(cola.contar_eventos(), 3);
}

// The counters move with every write, whoever makes it, in the writer's own transaction.
TEST_F(PruebaCola, LosConteosSiguenCadaEscrituraTambienDeOtraConexion) {
  Cola cola = abrir();
  ConexionCruda cruda(ruta());
  const auto conteos = [&] { return ConteosCola{cola.contar_eventos(), cola.contar_capturas()}; };

  ASSERT_TRUE(cola.encolar_eventos({evento_sesion("a"), evento_sesion("b"), evento_sesion("a")}));
  ASSERT_TRUE(cola.insertar_captura({"c1", "/c1.jpg", "2024-01-01T00:00:00.000Z", 0}));
  ASSERT_TRUE(cola.insertar_captura({"c1", "/c1.jpg", "2024-01-01T00:00:00.000Z", 0}));  // ignored
  EXPECT_EQ(conteos(), (ConteosCola{2, 1}));

  cruda.ejecutar("INSERT INTO eventos(id, json) VALUES ('x', '{}'), ('y', '{}')");
  cruda.ejecutar("INSERT INTO capturas VALUES ('c2', '/c2.jpg', '2024-01-02T00:00:00.000Z', 1)");
  EXPECT_EQ(conteos(), (ConteosCola{4, 2}));
  cruda.ejecutar("BEGIN; DELETE FROM eventos WHERE id IN ('a', 'x'); DELETE FROM capturas; ROLLBACK;");
  EXPECT_EQ(conteos(), (ConteosCola{4, 2}));
  cruda.ejecutar("DELETE FROM eventos WHERE id IN ('a', 'x', 'nadie'); UPDATE eventos SET json = '[]'");
  EXPECT_EQ(conteos(), (ConteosCola{2, 2}));

  ASSERT_TRUE(cola.borrar_eventos({"b", "b", "nadie"}));
  ASSERT_TRUE(cola.descartar_evento("y"));
  ASSERT_TRUE(cola.borrar_captura("c1"));
  EXPECT_EQ(conteos(), (ConteosCola{0, 1}));
  EXPECT_EQ(cola.conteos(), (ConteosCola{0, 1}));

  ASSERT_TRUE(cola.encolar_eventos({evento_sesion("e")}));
  ASSERT_TRUE(cola.vaciar());
  EXPECT_EQ(conteos(), (ConteosCola{0, 0}));
  ASSERT_TRUE(cola.encolar_eventos({evento_sesion("f"), evento_sesion("g")}));
  EXPECT_EQ(cruda.entero("SELECT n FROM conteos WHERE tabla = 'eventos'"), 2);
}

TEST_F(PruebaCola, EnReposoSoloCadaTantasLlamadasSeLeeElArchivo) {
  Cola cola = abrir();
  ConexionCruda cruda(ruta());
  EXPECT_EQ(cola.conteos_en_reposo(), (ConteosCola{0, 0}));  // read: empty
  cruda.ejecutar("INSERT INTO eventos(id, json) VALUES ('otra', '{}')");
  for (int i = 1; i < LECTURAS_EN_REPOSO; ++i) {
    EXPECT_EQ(cola.conteos_en_reposo(), (ConteosCola{0, 0})) << "llamada " << i;
  }
  EXPECT_EQ(cola.conteos_en_reposo(), (ConteosCola{1, 0}));  // read again
  EXPECT_EQ(cola.conteos_en_reposo(), (ConteosCola{1, 0}));  // not empty: read every time
  cruda.ejecutar("DELETE FROM eventos");
  EXPECT_EQ(cola.conteos_en_reposo(), (ConteosCola{0, 0}));

  // What this connection inserts is seen at once.
  ASSERT_TRUE(cola.insertar_captura({"c1", "/c1.jpg", "2024-01-01T00:00:00.000Z", 0}));
  EXPECT_EQ(cola.conteos_en_reposo(), (ConteosCola{0, 1}));
  ASSERT_TRUE(cola.borrar_captura("c1"));
  EXPECT_EQ(cola.conteos_en_reposo(), (ConteosCola{0, 0}));
  ASSERT_TRUE(cola.encolar_eventos({evento_sesion("a")}));
  EXPECT_EQ(cola.conteos_en_reposo(), (ConteosCola{1, 0}));
  // Counters that cannot be trusted are no answer: the caller looks for itself.
  cruda.ejecutar("DROP TRIGGER capturas_conteo_alta");
  EXPECT_EQ(cola.conteos_en_reposo(), std::nullopt);
}

TEST_F(PruebaCola, LosConteosQuedanTrasReabrir) {
  {
    Cola cola = abrir();
    ASSERT_TRUE(cola.encolar_eventos({evento_sesion("a"), evento_sesion("b")}));
    ASSERT_TRUE(cola.insertar_captura({"c1", "/c1.jpg", "2024-01-01T00:00:00.000Z", 0}));
  }
  Cola cola = abrir();
  EXPECT_EQ(cola.conteos(), (ConteosCola{2, 1}));
  EXPECT_EQ(cola.contar_eventos(), 2);
}

// Counters that someone removed or broke are not trusted: the rows are counted one by one until
// the next open rebuilds the counters from them.
TEST_F(PruebaCola, UnContadorQueFaltaNoSeCreeYSeRehaceAlAbrir) {
  struct Caso {
    const char* nombre;
    const char* sql;
  };
  const Caso casos[] = {
      {"sin disparador", "DROP TRIGGER eventos_conteo_baja; DELETE FROM eventos WHERE id = 'a'"},
      {"sin fila", "DELETE FROM conteos WHERE tabla = 'eventos'; DELETE FROM eventos WHERE id = 'a'"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    std::filesystem::remove(ruta());
    {
      Cola cola = abrir();
      ASSERT_TRUE(cola.encolar_eventos({evento_sesion("a"), evento_sesion("b"), evento_sesion("c")}));
      ConexionCruda cruda(ruta());
      cruda.ejecutar(c.sql);
      EXPECT_EQ(cola.contar_eventos(), 2);
      EXPECT_EQ(cola.conteos(), std::nullopt);
    }
    Cola cola = abrir();
    EXPECT_EQ(cola.conteos(), (ConteosCola{2, 0}));
    ConexionCruda cruda(ruta());
    EXPECT_EQ(cruda.entero("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"), 4);
    cruda.ejecutar("DELETE FROM eventos WHERE id = 'b'");
    EXPECT_EQ(cola.contar_eventos(), 1);
  }
}

TEST_F(PruebaCola, EncolaEnOrdenYLeeLosMasAntiguosPrimero) {
  Cola cola = abrir();
  const std::vector<Evento> primera = {evento_sesion("c"), evento_sesion("a"), evento_sesion("b")};
  ASSERT_TRUE(cola.encolar_eventos(primera));
  ASSERT_TRUE(cola.encolar_eventos({evento_sesion("e"), evento_sesion("d")}));

  auto filas = cola.leer_eventos(500);
  ASSERT_TRUE(filas) << filas.error().texto();
  EXPECT_THAT(ids_de(*filas), ElementsAre("c", "a", "b", "e", "d"));
  EXPECT_EQ((*filas)[0].json, primera[0].a_texto());
  EXPECT_EQ(cola.contar_eventos(), 5);

  struct Caso {
    std::int64_t limite;
    std::vector<std::string> ids;
  };
  const Caso casos[] = {{2, {"c", "a"}}, {5, {"c", "a", "b", "e", "d"}}, {0, {}}, {-1, {}}};
  for (const Caso& c : casos) {
    auto r = cola.leer_eventos(c.limite);
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_EQ(ids_de(*r), c.ids) << "limite " << c.limite;
  }
}

TEST_F(PruebaCola, UnIdYaEncoladoSeSaltaYLaPrimeraCopiaQueda) {
  Cola cola = abrir();
  const Evento original = evento_sesion("x", 1);
  ASSERT_TRUE(cola.encolar_eventos({original, evento_sesion("y")}));
  // Repeated in a later call and twice within one call.
  ASSERT_TRUE(cola.encolar_eventos({evento_sesion("z"), evento_sesion("x", 2), evento_sesion("z", 3)}));

  auto filas = cola.leer_eventos(500);
  ASSERT_TRUE(filas);
  EXPECT_THAT(ids_de(*filas), ElementsAre("x", "y", "z"));
  EXPECT_EQ((*filas)[0].json, original.a_texto());
  EXPECT_EQ((*filas)[2].json, evento_sesion("z").a_texto());
}

TEST_F(PruebaCola, UnaListaVaciaNoTomaElBloqueoNiEscribe) {
  Cola cola = abrir();
  // Held by this very thread: anything that asked for the lock would be refused.
  auto bloqueo = cola.bloquear();
  EXPECT_TRUE(cola.encolar_eventos({}));
  EXPECT_TRUE(bloqueo.encolar_eventos({}));
  EXPECT_EQ(bloqueo.contar_eventos(), 0);
}

TEST_F(PruebaCola, LaPodaDejaLosUltimos200000NumerosDeSecuencia) {
  {
    Cola cola = abrir();  // the schema
  }
  {
    ConexionCruda cruda(ruta());
    cruda.ejecutar(
        "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) "
        "INSERT INTO eventos(id, json) SELECT printf('%026d', i), '{}' FROM n; COMMIT;");
  }
  Cola cola = abrir();
  ASSERT_EQ(cola.contar_eventos(), 200000);

  ASSERT_TRUE(cola.encolar_eventos({evento_sesion("nuevo")}));
  ConexionCruda cruda(ruta());
  EXPECT_EQ(cola.contar_eventos(), 200000);
  EXPECT_EQ(cruda.entero("SELECT MIN(seq) FROM eventos"), 2);
  EXPECT_EQ(cruda.texto("SELECT id FROM eventos WHERE seq = 200001"), "nuevo");

  // A row slipped in without a prune; a call of nothing but a duplicate still prunes.
  cruda.ejecutar("INSERT INTO eventos(id, json) VALUES ('sin_poda', '{}')");
  ASSERT_EQ(cola.contar_eventos(), 200001);
  ASSERT_TRUE(cola.encolar_eventos({evento_sesion("nuevo", 9)}));
  EXPECT_EQ(cola.contar_eventos(), 200000);
  EXPECT_EQ(cruda.entero("SELECT MIN(seq) FROM eventos"), 3);
}

TEST_F(PruebaCola, TrasVaciarLaSecuenciaSigueYKvQueda) {
  Cola cola = abrir();
  ASSERT_TRUE(cola.encolar_eventos({evento_sesion("a"), evento_sesion("b"), evento_sesion("c")}));
  ASSERT_TRUE(cola.insertar_captura({"cap", "/c/cap.jpg", "2024-01-01T00:00:00.000Z", 0}));
  ASSERT_TRUE(cola.guardar_kv("slug", "muni"));

  ASSERT_TRUE(cola.vaciar());
  EXPECT_EQ(cola.contar_eventos(), 0);
  EXPECT_EQ(cola.contar_capturas(), 0);
  EXPECT_EQ(cola.leer_kv("slug"), "muni");

  // The same id again is a new row, numbered after every earlier one.
  ASSERT_TRUE(cola.encolar_eventos({evento_sesion("a")}));
  ConexionCruda cruda(ruta());
  EXPECT_EQ(cruda.entero("SELECT seq FROM eventos WHERE id = 'a'"), 4);
}

TEST_F(PruebaCola, BorrarEventosYDescartarUno) {
  Cola cola = abrir();
  ASSERT_TRUE(
      cola.encolar_eventos({evento_sesion("a"), evento_sesion("b"), evento_sesion("c"), evento_sesion("d")}));
  struct Caso {
    std::vector<std::string> ids;
    std::vector<std::string> quedan;
  };
  const Caso casos[] = {
      {{}, {"a", "b", "c", "d"}},
      {{"no-existe", "tampoco"}, {"a", "b", "c", "d"}},
      {{"c", "a", "c"}, {"b", "d"}},
  };
  ConexionCruda cruda(ruta());
  for (const Caso& c : casos) {
    auto r = cola.borrar_eventos(c.ids);
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_EQ(cruda.ids_eventos(), c.quedan);
  }
  ASSERT_TRUE(cola.descartar_evento("d"));
  ASSERT_TRUE(cola.descartar_evento("d"));
  EXPECT_THAT(cruda.ids_eventos(), ElementsAre("b"));
}

// A trigger planted from outside makes one statement in the middle of a call fail.
TEST_F(PruebaCola, UnEncoladoFallidoNoDejaNadaYLiberaElBloqueo) {
  Cola cola = abrir();
  ASSERT_TRUE(cola.encolar_eventos({evento_sesion("previo")}));
  ConexionCruda cruda(ruta());
  cruda.ejecutar(
      "CREATE TRIGGER rechazo BEFORE INSERT ON eventos WHEN NEW.id = 'malo' "
      "BEGIN SELECT RAISE(ABORT, 'evento rechazado'); END;");

  auto r = cola.encolar_eventos({evento_sesion("a"), evento_sesion("malo"), evento_sesion("b")});
  ASSERT_FALSE(r);
  EXPECT_TRUE(es_almacenamiento(r.error(), "evento rechazado"));
  EXPECT_EQ(r.error().texto(), "almacenamiento local: evento rechazado");
  EXPECT_THAT(cruda.ids_eventos(), ElementsAre("previo"));
  EXPECT_EQ(cola.contar_eventos(), 1);  // the counter went back with the rows

  // No transaction was left open and the lock is free, for this thread and for others.
  ASSERT_TRUE(cola.encolar_eventos({evento_sesion("a")}));
  std::thread otro([&] { EXPECT_TRUE(cola.encolar_eventos({evento_sesion("b")})); });
  otro.join();
  EXPECT_THAT(cruda.ids_eventos(), ElementsAre("previo", "a", "b"));
}

TEST_F(PruebaCola, UnBorradoFallidoNoBorraNingunId) {
  Cola cola = abrir();
  ASSERT_TRUE(cola.encolar_eventos({evento_sesion("a"), evento_sesion("b"), evento_sesion("c")}));
  ConexionCruda cruda(ruta());
  cruda.ejecutar(
      "CREATE TRIGGER rechazo BEFORE DELETE ON eventos WHEN OLD.id = 'c' "
      "BEGIN SELECT RAISE(ABORT, 'borrado rechazado'); END;");

  auto r = cola.borrar_eventos({"a", "b", "c"});
  ASSERT_FALSE(r);
  EXPECT_TRUE(es_almacenamiento(r.error(), "borrado rechazado"));
  EXPECT_THAT(cruda.ids_eventos(), ElementsAre("a", "b", "c"));
  EXPECT_TRUE(cola.borrar_eventos({"a"}));
  EXPECT_THAT(cruda.ids_eventos(), ElementsAre("b", "c"));
}

TEST_F(PruebaCola, CapturasLaMasAntiguaPrimero) {
  Cola cola = abrir();
  EXPECT_EQ(cola.captura_mas_antigua(), std::nullopt);
  const CapturaPendiente tarde{"t", "/c/t.jpg", "2024-05-02T10:00:00.000Z", 1};
  const CapturaPendiente temprano{"p", "/c/p.jpg", "2024-05-02T09:59:59.999Z", 7'000'000'000};
  ASSERT_TRUE(cola.insertar_captura(tarde));
  ASSERT_TRUE(cola.insertar_captura(temprano));
  // The same id again is ignored: the first row stays.
  ASSERT_TRUE(cola.insertar_captura({"t", "/otra.jpg", "2000-01-01T00:00:00.000Z", 2}));

  EXPECT_EQ(cola.contar_capturas(), 2);
  EXPECT_EQ(cola.captura_mas_antigua(), temprano);
  ASSERT_TRUE(cola.borrar_captura("p"));
  ASSERT_TRUE(cola.borrar_captura("desconocida"));
  EXPECT_EQ(cola.captura_mas_antigua(), tarde);
  EXPECT_EQ(cola.contar_capturas(), 1);
}

TEST_F(PruebaCola, KvGuardaReemplazaYBorra) {
  Cola cola = abrir();
  EXPECT_EQ(cola.leer_kv("revocado"), std::nullopt);
  ASSERT_TRUE(cola.guardar_kv("revocado", "1"));
  EXPECT_EQ(cola.leer_kv("revocado"), "1");
  ASSERT_TRUE(cola.borrar_kv("revocado"));
  EXPECT_EQ(cola.leer_kv("revocado"), std::nullopt);
  ASSERT_TRUE(cola.borrar_kv("revocado"));

  ConexionCruda cruda(ruta());
  ASSERT_TRUE(cola.guardar_kv("politica", "{\"v\":1}"));
  const std::int64_t fila = cruda.entero("SELECT rowid FROM kv WHERE k = 'politica'");
  ASSERT_TRUE(cola.guardar_kv("politica", "{\"v\":2} ñ"));
  EXPECT_EQ(cola.leer_kv("politica"), "{\"v\":2} ñ");
  // An empty value is a value, not a NULL that the NOT NULL column would refuse.
  ASSERT_TRUE(cola.guardar_kv("aviso_aceptado", std::string_view{}));
  EXPECT_EQ(cola.leer_kv("aviso_aceptado"), "");

  // Replaced in place: one row, which keeps its rowid.
  EXPECT_EQ(cruda.entero("SELECT COUNT(*) FROM kv WHERE k = 'politica'"), 1);
  EXPECT_EQ(cruda.entero("SELECT rowid FROM kv WHERE k = 'politica'"), fila);
}

TEST_F(PruebaCola, CambiarKvDevuelveLoQueLaDejaComoEstaba) {
  Cola cola = abrir();
  ASSERT_TRUE(cola.guardar_kv("revocado", "1"));
  ASSERT_TRUE(cola.guardar_kv("slug", "antes"));

  auto deshacer = cola.cambiar_kv({CambioKv{"revocado", std::nullopt}, CambioKv{"slug", "nuevo"},
                                   CambioKv{"perfil", "{}"}, CambioKv{"slug", "otra vez"}});
  ASSERT_TRUE(deshacer) << deshacer.error().texto();
  EXPECT_EQ(cola.leer_kv("revocado"), std::nullopt);
  EXPECT_EQ(cola.leer_kv("slug"), "otra vez");
  EXPECT_EQ(cola.leer_kv("perfil"), "{}");
  // Last change first: a key changed twice ends with the value it had before both.
  EXPECT_THAT(*deshacer, ElementsAre(CambioKv{"slug", "nuevo"}, CambioKv{"perfil", std::nullopt},
                                     CambioKv{"slug", "antes"}, CambioKv{"revocado", "1"}));

  ASSERT_TRUE(cola.cambiar_kv(*deshacer));
  EXPECT_EQ(cola.leer_kv("revocado"), "1");
  EXPECT_EQ(cola.leer_kv("slug"), "antes");
  EXPECT_EQ(cola.leer_kv("perfil"), std::nullopt);
}

TEST_F(PruebaCola, UnCambiarKvFallidoNoDejaNinguno) {
  Cola cola = abrir();
  ASSERT_TRUE(cola.guardar_kv("slug", "antes"));
  ConexionCruda cruda(ruta());
  cruda.ejecutar(
      "CREATE TRIGGER sin_perfil BEFORE INSERT ON kv WHEN NEW.k = 'perfil' "
      "BEGIN SELECT RAISE(ABORT, 'perfil rechazado'); END");

  auto r = cola.cambiar_kv(
      {CambioKv{"slug", "nuevo"}, CambioKv{"aviso_aceptado", "v1"}, CambioKv{"perfil", "{}"}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(es_almacenamiento(r.error(), "perfil rechazado"));
  EXPECT_EQ(cola.leer_kv("slug"), "antes");
  EXPECT_EQ(cola.leer_kv("aviso_aceptado"), std::nullopt);
  // The lock and the connection are free again.
  ASSERT_TRUE(cola.cambiar_kv({CambioKv{"slug", "despues"}}));
  EXPECT_EQ(cruda.texto("SELECT v FROM kv WHERE k = 'slug'"), "despues");
}

TEST_F(PruebaCola, ReabrirConservaFilasYValores) {
  {
    Cola cola = abrir();
    ASSERT_TRUE(cola.encolar_eventos({evento_sesion("a"), evento_sesion("b")}));
    ASSERT_TRUE(cola.insertar_captura({"cap", "/c/cap.jpg", "2024-01-01T00:00:00.000Z", 3}));
    ASSERT_TRUE(cola.guardar_kv("perfil", "{}"));
  }
  Cola cola = abrir();
  auto filas = cola.leer_eventos(10);
  ASSERT_TRUE(filas);
  EXPECT_THAT(ids_de(*filas), ElementsAre("a", "b"));
  EXPECT_EQ(cola.captura_mas_antigua(),
            (CapturaPendiente{"cap", "/c/cap.jpg", "2024-01-01T00:00:00.000Z", 3}));
  EXPECT_EQ(cola.leer_kv("perfil"), "{}");
}

TEST_F(PruebaCola, UnArchivoQueNoEsSqliteNoAbre) {
  {
    std::ofstream f(ruta(), std::ios::binary);
    for (int i = 0; i < 256; ++i) f << "esto no es una base de datos ";
  }
  auto cola = Cola::abrir(ruta());
  ASSERT_FALSE(cola);
  EXPECT_TRUE(es_almacenamiento(cola.error(), "file is not a database"));
}

// --- A damaged file set aside -------------------------------------------------------------------

class ColaApartada : public PruebaCola {
 protected:
  static constexpr const char* kMarca = "2024-05-06T100000Z";

  std::filesystem::path apartada(std::string_view sufijo = "") const {
    return carpeta() / ("cola.sqlite3.danada-" + std::string(kMarca) + std::string(sufijo));
  }

  void escribir(const std::filesystem::path& ruta, const std::string& contenido) {
    std::ofstream f(ruta, std::ios::binary);
    f << contenido;
  }

  std::string leer(const std::filesystem::path& ruta) const {
    std::ifstream f(ruta, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }

  // Whether the file holds exactly contenido (a log, say: too long to print when it does not).
  ::testing::AssertionResult contiene(const std::filesystem::path& ruta, const std::string& contenido) const {
    const std::string hay = leer(ruta);
    if (hay == contenido) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << ruta << " tiene " << hay.size() << " bytes distintos de los "
                                         << contenido.size() << " esperados";
  }

  // The queue opened in place of the damaged file is a new, working one.
  void nueva_y_vacia(Cola& cola) {
    EXPECT_EQ(cola.leer_kv("slug"), std::nullopt);
    ASSERT_TRUE(cola.guardar_kv("slug", "muni"));
    ASSERT_TRUE(cola.encolar_eventos({evento_sesion("a")}));
    EXPECT_EQ(cola.contar_eventos(), 1);
  }
};

TEST_F(ColaApartada, UnArchivoQueNoEsSqliteSeApartaConSusCompanerosYSeEmpiezaOtra) {
  const std::string basura(8192, 'x');
  escribir(ruta(), basura);
  escribir(carpeta() / "cola.sqlite3-wal", "wal viejo");
  escribir(carpeta() / "cola.sqlite3-shm", "shm viejo");
  escribir(carpeta() / "cola.sqlite3-journal", "diario viejo");
  escribir(carpeta() / "cola.sqlite3.bak", "ajeno");

  auto abierta = Cola::abrir_apartando_danada(ruta(), kMarca);
  ASSERT_TRUE(abierta) << abierta.error().texto();
  EXPECT_EQ(abierta->apartada, apartada());
  // Kept as they were, under the new name; nothing else moved.
  EXPECT_EQ(leer(apartada()), basura);
  EXPECT_EQ(leer(apartada("-wal")), "wal viejo");
  EXPECT_EQ(leer(apartada("-shm")), "shm viejo");
  EXPECT_EQ(leer(apartada("-journal")), "diario viejo");
  EXPECT_FALSE(std::filesystem::exists(carpeta() / "cola.sqlite3-journal"));
  EXPECT_EQ(leer(carpeta() / "cola.sqlite3.bak"), "ajeno");
  nueva_y_vacia(abierta->cola);
}

TEST_F(ColaApartada, UnaCarpetaEnLugarDelArchivoSeAparta) {
  std::filesystem::create_directories(ruta());
  escribir(ruta() / "dentro.txt", "algo");

  auto abierta = Cola::abrir_apartando_danada(ruta(), kMarca);
  ASSERT_TRUE(abierta) << abierta.error().texto();
  EXPECT_EQ(abierta->apartada, apartada());
  EXPECT_EQ(leer(apartada() / "dentro.txt"), "algo");
  EXPECT_TRUE(std::filesystem::is_regular_file(ruta()));
  nueva_y_vacia(abierta->cola);
}

TEST_F(ColaApartada, UnArchivoCorruptoSeAparta) {
  {
    Cola cola = abrir();
    ASSERT_TRUE(cola.encolar_eventos({evento_sesion("a")}));
  }
  // The header survives, the schema page does not.
  {
    std::fstream f(ruta(), std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(100);
    const std::string ceros(3000, '\xff');
    f.write(ceros.data(), static_cast<std::streamsize>(ceros.size()));
  }
  auto directa = Cola::abrir(ruta());
  ASSERT_FALSE(directa);

  auto abierta = Cola::abrir_apartando_danada(ruta(), kMarca);
  ASSERT_TRUE(abierta) << abierta.error().texto();
  EXPECT_EQ(abierta->apartada, apartada());
  nueva_y_vacia(abierta->cola);
}

TEST_F(ColaApartada, UnaColaSanaNoSeToca) {
  {
    Cola cola = abrir();
    ASSERT_TRUE(cola.guardar_kv("slug", "muni"));
  }
  auto abierta = Cola::abrir_apartando_danada(ruta(), kMarca);
  ASSERT_TRUE(abierta) << abierta.error().texto();
  EXPECT_EQ(abierta->apartada, std::nullopt);
  EXPECT_EQ(abierta->cola.leer_kv("slug"), "muni");
  EXPECT_FALSE(std::filesystem::exists(apartada()));
}

TEST_F(ColaApartada, UnNombreOcupadoPasaAlSiguiente) {
  escribir(apartada(), "otra apartada antes");
  escribir(apartada("-2-wal"), "de otra");
  escribir(ruta(), std::string(4096, 'x'));

  auto abierta = Cola::abrir_apartando_danada(ruta(), kMarca);
  ASSERT_TRUE(abierta) << abierta.error().texto();
  EXPECT_EQ(abierta->apartada, apartada("-3"));
  EXPECT_EQ(leer(apartada()), "otra apartada antes");
  EXPECT_EQ(leer(apartada("-3")), std::string(4096, 'x'));
}

// A broken page that the open never reads: found by the first statement that does, noted, and
// the file set aside on request while the queue stays in use.
TEST_F(ColaApartada, UnaPaginaDanadaTrasAbrirSeNotaYSeAparta) {
  {
    Cola cola = abrir();
    ASSERT_TRUE(cola.encolar_eventos({evento_sesion("a"), evento_sesion("b")}));
    ASSERT_TRUE(cola.guardar_kv("slug", "muni"));
  }
  // Page 2 is the root of eventos.
  const std::string antes = leer(ruta());
  {
    std::fstream f(ruta(), std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(4096);
    const std::string basura(4096, '\x5a');
    f.write(basura.data(), static_cast<std::streamsize>(basura.size()));
  }
  auto abierta = Cola::abrir_apartando_danada(ruta(), kMarca);
  ASSERT_TRUE(abierta) << abierta.error().texto();
  EXPECT_EQ(abierta->apartada, std::nullopt);
  Cola& cola = abierta->cola;
  EXPECT_FALSE(cola.danada());
  // What reads elsewhere still answers; the table itself fails, and says why.
  EXPECT_EQ(cola.leer_kv("slug"), "muni");
  EXPECT_FALSE(cola.danada());
  auto leidos = cola.leer_eventos(10);
  ASSERT_FALSE(leidos);
  EXPECT_TRUE(cola.danada());
  EXPECT_FALSE(cola.encolar_eventos({evento_sesion("c")}));

  {
    auto repuesta = cola.apartar_danada(kMarca);
    ASSERT_TRUE(repuesta) << repuesta.error().texto();
    ASSERT_TRUE(*repuesta);
    EXPECT_EQ((*repuesta)->apartada(), apartada());
    // Until the new file is put in use the queue is closed, and still damaged.
    EXPECT_FALSE(cola.guardar_kv("slug", "otra"));
    EXPECT_TRUE(cola.danada());
    auto repuesta_otra_vez = cola.apartar_danada(kMarca);
    ASSERT_TRUE(repuesta_otra_vez);
    EXPECT_FALSE(*repuesta_otra_vez);
    auto puesta = cola.bloquear().reponer(std::move(**repuesta));
    ASSERT_TRUE(puesta) << puesta.error().texto();
    EXPECT_EQ(*puesta, apartada());
  }
  EXPECT_FALSE(cola.danada());
  EXPECT_EQ(leer(apartada()).size(), antes.size());
  nueva_y_vacia(cola);
  ASSERT_TRUE(cola.leer_eventos(10));
  EXPECT_FALSE(cola.danada());
}

// The system's rename, refused while `falla` holds (as Windows refuses to rename a file another
// program holds open), and counted either way.
struct RenombradoDePrueba {
  std::shared_ptr<std::atomic<int>> intentos = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<bool>> falla = std::make_shared<std::atomic<bool>>(true);
  // Runs after a rename that worked.
  std::shared_ptr<std::function<void(const std::filesystem::path&)>> despues =
      std::make_shared<std::function<void(const std::filesystem::path&)>>();

  Renombrador funcion() const {
    return [intentos = intentos, falla = falla, despues = despues](const std::filesystem::path& de,
                                                                   const std::filesystem::path& a) {
      ++*intentos;
      if (falla->load()) return std::make_error_code(std::errc::permission_denied);
      std::error_code ec;
      std::filesystem::rename(de, a, ec);
      if (!ec && *despues) (*despues)(de);
      return ec;
    };
  }
};

// A damaged file that cannot be renamed is never opened again meanwhile: an open that fails
// would delete its log, and with it what the file lost. When the rename works at last, the log
// goes aside with the file and its rows are there.
TEST_F(ColaApartada, UnRenombradoQueFallaNoPierdeElLog) {
  RenombradoDePrueba renombrado;
  auto abierta = Cola::abrir_apartando_danada(ruta(), kMarca, renombrado.funcion());
  ASSERT_TRUE(abierta) << abierta.error().texto();
  Cola& cola = abierta->cola;
  danar_con_log(cola, ruta());
  const auto wal = con_sufijo_de_prueba(ruta(), "-wal");
  const std::string log = leer(wal);
  ASSERT_FALSE(log.empty());

  for (int intento = 0; intento < 2; ++intento) {
    auto repuesta = cola.apartar_danada(kMarca);
    ASSERT_FALSE(repuesta);
    EXPECT_EQ(repuesta.error().texto(), "almacenamiento local: no se pudo apartar la cola danada");
    EXPECT_TRUE(contiene(wal, log));
    EXPECT_TRUE(cola.danada());
    // Meanwhile nothing reads or writes the damaged file, and every operation says what is wrong
    // with it.
    auto escrito = cola.guardar_kv("slug", "otra");
    ASSERT_FALSE(escrito);
    EXPECT_EQ(escrito.error().texto(), "almacenamiento local: database disk image is malformed");
    EXPECT_EQ(cola.contar_eventos(), 0);
  }
  EXPECT_TRUE(contiene(wal, log));

  renombrado.falla->store(false);
  auto repuesta = cola.apartar_danada(kMarca);
  ASSERT_TRUE(repuesta) << repuesta.error().texto();
  ASSERT_TRUE(*repuesta);
  auto puesta = cola.bloquear().reponer(std::move(**repuesta));
  ASSERT_TRUE(puesta) << puesta.error().texto();
  EXPECT_EQ(*puesta, apartada());
  EXPECT_TRUE(contiene(apartada("-wal"), log));
  nueva_y_vacia(cola);
  EXPECT_EQ(slug_de_apartada(apartada()), "en-log");
}

// A new file that does not open in place of the damaged one is tried again alone: the damaged
// file is aside already, and is not renamed twice.
TEST_F(ColaApartada, UnaColaNuevaQueNoAbreSeReintentaSinRenombrarOtraVez) {
  RenombradoDePrueba renombrado;
  renombrado.falla->store(false);
  // Right after the rename, something takes the file's name: a folder, where no queue opens.
  *renombrado.despues = [](const std::filesystem::path& de) {
    if (de.filename() == "cola.sqlite3") std::filesystem::create_directory(de);
  };
  auto abierta = Cola::abrir_apartando_danada(ruta(), kMarca, renombrado.funcion());
  ASSERT_TRUE(abierta) << abierta.error().texto();
  Cola& cola = abierta->cola;
  danar_con_log(cola, ruta());

  auto fallida = cola.apartar_danada(kMarca);
  ASSERT_FALSE(fallida);
  EXPECT_TRUE(std::filesystem::exists(apartada()));
  const int renombrados = renombrado.intentos->load();
  EXPECT_GE(renombrados, 2);  // the file and its log
  EXPECT_TRUE(cola.danada());

  std::filesystem::remove(ruta());
  auto repuesta = cola.apartar_danada(kMarca);
  ASSERT_TRUE(repuesta) << repuesta.error().texto();
  ASSERT_TRUE(*repuesta);
  EXPECT_EQ(renombrado.intentos->load(), renombrados);
  auto puesta = cola.bloquear().reponer(std::move(**repuesta));
  ASSERT_TRUE(puesta) << puesta.error().texto();
  EXPECT_EQ(*puesta, apartada());
  EXPECT_FALSE(cola.danada());
  nueva_y_vacia(cola);
  EXPECT_EQ(slug_de_apartada(apartada()), "en-log");
}

// A new file left unused (its holder gone before putting it in use) is not lost either: the next
// set-aside takes it up without renaming anything.
TEST_F(ColaApartada, UnaColaNuevaSinUsarLaTomaElSiguienteApartado) {
  RenombradoDePrueba renombrado;
  renombrado.falla->store(false);
  auto abierta = Cola::abrir_apartando_danada(ruta(), kMarca, renombrado.funcion());
  ASSERT_TRUE(abierta) << abierta.error().texto();
  Cola& cola = abierta->cola;
  danar_con_log(cola, ruta());
  {
    auto repuesta = cola.apartar_danada(kMarca);
    ASSERT_TRUE(repuesta && *repuesta);
  }
  {
    // Offered to a guard this thread was refused (it holds the lock already): not put in use,
    // and no deadlock letting it go.
    auto repuesta = cola.apartar_danada(kMarca);
    ASSERT_TRUE(repuesta && *repuesta);
    auto bloqueo = cola.bloquear();
    auto rechazado = cola.bloquear();
    ASSERT_FALSE(rechazado.tomado());
    EXPECT_FALSE(rechazado.reponer(std::move(**repuesta)));
  }
  const int renombrados = renombrado.intentos->load();
  auto repuesta = cola.apartar_danada(kMarca);
  ASSERT_TRUE(repuesta) << repuesta.error().texto();
  ASSERT_TRUE(*repuesta);
  EXPECT_EQ(renombrado.intentos->load(), renombrados);
  ASSERT_TRUE(cola.bloquear().reponer(std::move(**repuesta)));
  nueva_y_vacia(cola);
}

// Closing for good: the log goes into the file, and the file alone holds every row.
TEST_F(PruebaCola, CerrarDejaCadaFilaEnElArchivoSolo) {
  Cola cola = abrir();
  std::vector<Evento> eventos;
  for (int i = 0; i < 50; ++i) eventos.push_back(evento_sesion(id_numerado(i)));
  ASSERT_TRUE(cola.encolar_eventos(eventos));
  ASSERT_TRUE(cola.guardar_kv("slug", "muni"));
  ASSERT_GT(tamano(con_sufijo_de_prueba(ruta(), "-wal")), 0);

  ASSERT_TRUE(cola.cerrar());
  EXPECT_FALSE(std::filesystem::exists(con_sufijo_de_prueba(ruta(), "-wal")));
  EXPECT_FALSE(std::filesystem::exists(con_sufijo_de_prueba(ruta(), "-shm")));
  // What still runs finds it closed.
  EXPECT_FALSE(cola.encolar_eventos({evento_sesion("tarde")}));
  EXPECT_EQ(cola.leer_kv("slug"), std::nullopt);
  EXPECT_EQ(cola.contar_eventos(), 0);
  EXPECT_TRUE(cola.cerrar());

  // The file alone, away from anything that could stand beside it.
  const auto sola = carpeta() / "sola" / "cola.sqlite3";
  std::filesystem::create_directories(sola.parent_path());
  std::filesystem::copy_file(ruta(), sola);
  ConexionCruda cruda(sola);
  EXPECT_EQ(cruda.texto("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(cruda.entero("SELECT COUNT(*) FROM eventos"), 50);
  EXPECT_EQ(cruda.texto("SELECT v FROM kv WHERE k = 'slug'"), "muni");
}

// A damaged file is closed as it is: its log stays beside it for the set-aside of the next start.
TEST_F(ColaApartada, CerrarUnaColaDanadaDejaSuLog) {
  Cola cola = abrir();
  danar_con_log(cola, ruta());
  const std::string log = leer(con_sufijo_de_prueba(ruta(), "-wal"));
  ASSERT_TRUE(cola.cerrar());
  EXPECT_TRUE(contiene(con_sufijo_de_prueba(ruta(), "-wal"), log));
  // And nothing sets it aside or opens it any more.
  auto repuesta = cola.apartar_danada(kMarca);
  ASSERT_TRUE(repuesta);
  EXPECT_FALSE(*repuesta);
  EXPECT_FALSE(std::filesystem::exists(apartada()));
}

// A close waits for a set-aside under way on another thread, and what that one opened is then
// closed, not put in use.
TEST_F(ColaApartada, CerrarEsperaAlApartadoEnCurso) {
  RenombradoDePrueba renombrado;
  renombrado.falla->store(false);
  std::mutex mutex;
  std::condition_variable cambio;
  bool renombrando = false;
  bool seguir = false;
  *renombrado.despues = [&](const std::filesystem::path&) {
    std::unique_lock<std::mutex> cerrojo(mutex);
    renombrando = true;
    cambio.notify_all();
    cambio.wait(cerrojo, [&] { return seguir; });
  };
  auto abierta = Cola::abrir_apartando_danada(ruta(), kMarca, renombrado.funcion());
  ASSERT_TRUE(abierta) << abierta.error().texto();
  Cola& cola = abierta->cola;
  danar_con_log(cola, ruta());

  std::optional<ColaRepuesta> repuesta;
  std::thread apartando([&] {
    auto r = cola.apartar_danada(kMarca);
    if (r && *r) repuesta.emplace(std::move(**r));
  });
  {
    std::unique_lock<std::mutex> cerrojo(mutex);
    ASSERT_TRUE(cambio.wait_for(cerrojo, std::chrono::seconds(30), [&] { return renombrando; }));
  }
  std::atomic<bool> cerrada{false};
  std::thread cerrando([&] {
    (void)cola.cerrar();
    cerrada = true;
  });
  {
    std::lock_guard<std::mutex> cerrojo(mutex);
    EXPECT_FALSE(cerrada.load());
    seguir = true;
    cambio.notify_all();
  }
  apartando.join();
  ASSERT_TRUE(repuesta);
  EXPECT_FALSE(cerrada.load());
  auto puesta = cola.bloquear().reponer(std::move(*repuesta));
  cerrando.join();
  ASSERT_TRUE(puesta) << puesta.error().texto();
  EXPECT_TRUE(cerrada.load());
  EXPECT_FALSE(cola.guardar_kv("slug", "otra"));
  EXPECT_FALSE(std::filesystem::exists(con_sufijo_de_prueba(ruta(), "-wal")));
}

// A sound queue is never taken for a damaged one, whatever its statements answer otherwise.
TEST_F(ColaApartada, UnFalloQueNoEsDanoNoSeNota) {
  Cola cola = abrir();
  ConexionCruda otra(ruta());
  otra.ejecutar("DROP TABLE eventos");
  EXPECT_FALSE(cola.leer_eventos(10));
  EXPECT_FALSE(cola.danada());
}

TEST_F(PruebaCola, UnaCarpetaImposibleFallaConElTextoDelSistema) {
  {
    std::ofstream f(carpeta() / "archivo");
    f << "x";
  }
  const auto imposible = carpeta() / "archivo" / "datos" / "cola.sqlite3";
  std::error_code ec;
  std::filesystem::create_directories(imposible.parent_path(), ec);
  ASSERT_TRUE(ec);

  auto cola = Cola::abrir(imposible);
  ASSERT_FALSE(cola);
  EXPECT_TRUE(es_almacenamiento(cola.error(), ec.message()));
  EXPECT_EQ(cola.error().texto(), "almacenamiento local: " + ec.message());
}

TEST_F(PruebaCola, UnaRutaConNulNoAbre) {
  auto cola = Cola::abrir(carpeta() / std::string("co\0la.sqlite3", 13));
  ASSERT_FALSE(cola);
  EXPECT_TRUE(cola.error().es<ErrorApi::Almacenamiento>());
  EXPECT_FALSE(std::filesystem::exists(carpeta() / "co"));
}

// Rows planted from outside with a storage type that the queue never writes.
TEST_F(PruebaCola, UnaColumnaDeOtroTipoEsUnFallo) {
  Cola cola = abrir();
  ConexionCruda cruda(ruta());
  cruda.ejecutar("INSERT INTO eventos(id, json) VALUES ('a', '{}'), ('b', X'7B7D')");
  cruda.ejecutar("INSERT INTO kv(k, v) VALUES ('blob', X'31')");
  // The INTEGER affinity keeps a text that does not read as a number.
  cruda.ejecutar("INSERT INTO capturas VALUES ('c', '/c.jpg', '2024-01-01T00:00:00.000Z', 'uno')");

  auto filas = cola.leer_eventos(10);
  ASSERT_FALSE(filas);
  EXPECT_TRUE(es_almacenamiento(filas.error(), "columna json de tipo inesperado"));
  auto una = cola.leer_eventos(1);  // the good row alone reads
  ASSERT_TRUE(una);
  EXPECT_THAT(ids_de(*una), ElementsAre("a"));
  EXPECT_EQ(cola.leer_kv("blob"), std::nullopt);
  EXPECT_EQ(cola.captura_mas_antigua(), std::nullopt);
  EXPECT_EQ(cola.contar_capturas(), 1);
}

// The statements are kept between operations; none may keep the file's snapshot open after its
// operation returns, or another connection could never complete a checkpoint. Each read here
// leaves its statement before the end of its rows.
TEST_F(PruebaCola, UnaLecturaQueNoLlegaAlFinalNoRetieneLaBase) {
  Cola cola = abrir();
  ConexionCruda cruda(ruta());
  cruda.ejecutar("INSERT INTO eventos(id, json) VALUES ('a', '{}'), ('b', X'7B7D'), ('c', '{}')");
  cruda.ejecutar(
      "INSERT INTO capturas VALUES ('c1', '/c1.jpg', '2024-01-01T00:00:00.000Z', 0), "
      "('c2', '/c2.jpg', '2024-01-02T00:00:00.000Z', 0)");
  ASSERT_TRUE(cola.guardar_kv("slug", "muni"));

  EXPECT_FALSE(cola.leer_eventos(10));  // stops at the blob
  ASSERT_TRUE(cola.leer_eventos(1));    // stops at its limit
  EXPECT_TRUE(cola.captura_mas_antigua());
  EXPECT_EQ(cola.leer_kv("slug"), "muni");
  EXPECT_EQ(cola.contar_eventos(), 3);
  // busy, WAL frames, frames checkpointed: 0 busy means no reader held the file back.
  EXPECT_EQ(cruda.entero("PRAGMA wal_checkpoint(TRUNCATE)"), 0);
}

// Kept statements follow the schema when another connection changes it.
TEST_F(PruebaCola, OtraConexionQueCambiaElEsquemaNoRompeLasSentencias) {
  Cola cola = abrir();
  ASSERT_TRUE(cola.encolar_eventos({evento_sesion("a")}));
  ASSERT_TRUE(cola.guardar_kv("slug", "muni"));
  ASSERT_TRUE(cola.insertar_captura({"c1", "/c1.jpg", "2024-01-01T00:00:00.000Z", 0}));
  ASSERT_TRUE(cola.captura_mas_antigua());
  ConexionCruda cruda(ruta());
  cruda.ejecutar("CREATE INDEX capturas_por_ruta ON capturas(ruta); ALTER TABLE kv ADD COLUMN nota TEXT;");

  ASSERT_TRUE(cola.encolar_eventos({evento_sesion("b")}));
  auto filas = cola.leer_eventos(10);
  ASSERT_TRUE(filas) << filas.error().texto();
  EXPECT_THAT(ids_de(*filas), ElementsAre("a", "b"));
  ASSERT_TRUE(cola.guardar_kv("slug", "otra"));
  EXPECT_EQ(cola.leer_kv("slug"), "otra");
  EXPECT_EQ(cola.captura_mas_antigua()->id, "c1");
}

TEST_F(PruebaCola, SinTablasLasLecturasDanRespuestasNeutras) {
  Cola cola = abrir();
  ASSERT_TRUE(cola.encolar_eventos({evento_sesion("a")}));
  ASSERT_TRUE(cola.insertar_captura({"cap", "/c/cap.jpg", "2024-01-01T00:00:00.000Z", 0}));
  ASSERT_TRUE(cola.guardar_kv("slug", "muni"));
  ConexionCruda cruda(ruta());
  cruda.ejecutar("DROP TABLE eventos; DROP TABLE capturas; DROP TABLE kv;");

  EXPECT_EQ(cola.contar_eventos(), 0);
  EXPECT_EQ(cola.contar_capturas(), 0);
  EXPECT_EQ(cola.leer_kv("slug"), std::nullopt);
  EXPECT_EQ(cola.captura_mas_antigua(), std::nullopt);

  auto filas = cola.leer_eventos(10);
  ASSERT_FALSE(filas);
  EXPECT_TRUE(es_almacenamiento(filas.error(), "no such table: eventos"));
  auto kv = cola.guardar_kv("slug", "otra");
  ASSERT_FALSE(kv);
  EXPECT_TRUE(es_almacenamiento(kv.error(), "no such table: kv"));
  auto vaciar = cola.vaciar();
  ASSERT_FALSE(vaciar);
  EXPECT_TRUE(es_almacenamiento(vaciar.error(), "no such table: eventos"));
}

TEST_F(PruebaCola, OtraConexionQueEscribeHaceEsperarCincoSegundos) {
  Cola cola = abrir();
  ConexionCruda cruda(ruta());
  cruda.ejecutar("BEGIN IMMEDIATE");

  const auto inicio = std::chrono::steady_clock::now();
  auto r = cola.guardar_kv("slug", "muni");
  const auto espera = std::chrono::steady_clock::now() - inicio;
  cruda.ejecutar("ROLLBACK");

  ASSERT_FALSE(r);
  EXPECT_TRUE(es_almacenamiento(r.error(), "database is locked"));
  EXPECT_GE(espera, std::chrono::milliseconds(4900));
  EXPECT_TRUE(cola.guardar_kv("slug", "muni"));
}

TEST_F(PruebaCola, ElMismoHiloNoPuedeTomarElBloqueoDosVeces) {
  Cola cola = abrir();
  ASSERT_TRUE(cola.guardar_kv("slug", "muni"));
  {
    auto bloqueo = cola.bloquear();
    ASSERT_TRUE(bloqueo.tomado());
    EXPECT_FALSE(cola.bloquear().tomado());
    // Refused, not a deadlock.
    auto r = cola.guardar_kv("slug", "otra");
    ASSERT_FALSE(r);
    EXPECT_TRUE(es_almacenamiento(r.error(), "la cola ya esta tomada por este mismo hilo"));
    EXPECT_EQ(cola.leer_kv("slug"), std::nullopt);
    EXPECT_EQ(bloqueo.leer_kv("slug"), "muni");

    // The guard moves with its hold.
    auto movido = std::move(bloqueo);
    EXPECT_TRUE(movido.tomado());
    EXPECT_FALSE(bloqueo.tomado());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(movido.leer_kv("slug"), "muni");
  }
  EXPECT_EQ(cola.leer_kv("slug"), "muni");
}

TEST_F(PruebaCola, UnaColaMovidaYaNoOpera) {
  Cola cola = abrir();
  Cola otra = std::move(cola);
  ASSERT_TRUE(otra.guardar_kv("slug", "muni"));
  auto r = cola.guardar_kv("slug", "x");  // NOLINT(bugprone-use-after-move)
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().es<ErrorApi::Almacenamiento>());
  EXPECT_EQ(cola.contar_eventos(), 0);
  EXPECT_EQ(otra.leer_kv("slug"), "muni");
}

}  // namespace
}  // namespace agente::pruebas
