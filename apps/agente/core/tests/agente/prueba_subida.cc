// The event upload, driven through whole sync cycles against the fake server: what leaves the
// queue, in which batches, and what stays when the server does not confirm it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "agente/agente_impl.h"
#include "agente/subida_lote.h"
#include "ayuda_agente.h"
#include "soporte/memoria.h"

namespace agente::pruebas {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using json = nlohmann::json;
using namespace std::chrono_literals;

// Exercises the upload phase of the sync cycle. Events are put in the agent's SQLite queue, either
// through the agent or through a raw second connection. A cycle then runs against the fake server,
// and the tests read back the batches posted, the rows left and what the state records. Batches
// are bounded by row count, by the summed size of their stored texts and by LOTES_POR_CICLO passes
// per cycle, and only ids the reply names leave the queue. The fixture answers the policy and
// heartbeat routes, and solo_subida arranges the state so that a cycle only uploads.
const std::string kPolitica(RUTA_POLITICA);
const std::string kLatido(RUTA_LATIDO);
const std::string kEventos(RUTA_EVENTOS);

// Ids that sort as their number does, so queue order is easy to state.
std::string id_evento(std::int64_t n) {
  // Pads the number with zeros to 22 digits after a fixed four-character prefix, so ids all have
  // the same length and compare as strings in numeric order; for example, 7 ends in …0007.
  std::string cifras = std::to_string(n);
  return "01HZ" + std::string(22 - cifras.size(), '0') + cifras;
}

// Half-open range [desde, hasta), matching the events eventos_app builds over the same bounds.
std::vector<std::string> ids_rango(std::int64_t desde, std::int64_t hasta) {
  std::vector<std::string> ids;
  for (std::int64_t n = desde; n < hasta; ++n) ids.push_back(id_evento(n));
  return ids;
}

Evento evento_app(std::int64_t n, std::string titulo = "Informe") {
  // Event n starts n ms after the manual clock's start and lasts 1 s, so a larger n is also a
  // later event.
  const Instante inicio = inicio_reloj_manual() + std::chrono::milliseconds(n);
  return Evento(UsoApp{id_evento(n),
                       inicio,
                       inicio + 1s,
                       {"C:\\Apps\\editor.exe", "Editor"},
                       {std::move(titulo), std::nullopt}});
}

// An event whose stored text is exactly `bytes` long.
Evento evento_de_tamano(std::int64_t n, std::size_t bytes) {
  // Measures the text with an empty title, then pads the title by the difference. bytes must be at
  // least that base size, and each 'x' is assumed to add one byte.
  const std::size_t base = evento_app(n, "").a_texto().size();
  Evento e = evento_app(n, std::string(bytes - base, 'x'));
  EXPECT_EQ(e.a_texto().size(), bytes);
  return e;
}

std::vector<Evento> eventos_app(std::int64_t desde, std::int64_t hasta) {
  std::vector<Evento> eventos;
  for (std::int64_t n = desde; n < hasta; ++n) eventos.push_back(evento_app(n));
  return eventos;
}

void encolar(AgenteImpl& agente, const std::vector<Evento>& eventos) {
  // An ASSERT in a void helper returns only from this helper; the calling test keeps running and
  // records the failure.
  auto r = agente.cola().encolar_eventos(eventos);
  ASSERT_TRUE(r) << r.error().texto();
}

std::vector<std::string> ids_en_cola(AgenteImpl& agente) {
  std::vector<std::string> ids;
  for (const Evento& e : eventos_en_cola(agente)) ids.push_back(e.id());
  return ids;
}

// The ids a batch request carried, in body order. A plain scan rather than a parse: the batches
// of some tests are many and large, and a quoted key inside a text would show up escaped.
std::vector<std::string> ids_del_cuerpo(const Solicitud& s) {
  static constexpr std::string_view kClave = "\"id\":\"";
  std::vector<std::string> ids;
  // Each search resumes just past the previous key, so the ids are collected left to right in body
  // order.
  for (std::size_t i = s.cuerpo.find(kClave); i != std::string::npos; i = s.cuerpo.find(kClave, i)) {
    i += kClave.size();
    const std::size_t fin = s.cuerpo.find('"', i);
    if (fin == std::string::npos) break;
    ids.push_back(s.cuerpo.substr(i, fin - i));
  }
  // A body with no ids that does not start like a batch is reported, so that a request of another
  // kind is not taken for an empty batch.
  if (ids.empty() && s.cuerpo.rfind(R"({"eventos":[)", 0) != 0)
    ADD_FAILURE() << "no es un lote: " << s.cuerpo.substr(0, 200);
  return ids;
}

// Reply naming the given ids under aceptados, which removes them from the queue.
std::string aceptar(const std::vector<std::string>& ids) { return json{{"aceptados", ids}}.dump(); }

// The server every test would like: it stores the whole batch.
Respuesta aceptar_todo(const Solicitud& s) { return Respuesta::json(200, aceptar(ids_del_cuerpo(s))); }

// Builds the error envelope, with code and message nested under "error", whose fields the agent
// copies into ultimo_error.
std::string error_servidor(const std::string& code, const std::string& message) {
  return json{{"error", {{"code", code}, {"message", message}}}}.dump();
}

// A second connection to the agent's queue file, for rows the agent itself never writes.
class ColaCruda {
 public:
  // Opens the queue file by its UTF-8 path. The busy timeout lets this connection wait up to 5 s
  // for the agent's lock instead of failing at once.
  explicit ColaCruda(const std::filesystem::path& ruta) {
    const std::u8string u8 = ruta.u8string();
    if (sqlite3_open(std::string(u8.begin(), u8.end()).c_str(), &db_) != SQLITE_OK)
      ADD_FAILURE() << "no abre " << ruta;
    sqlite3_busy_timeout(db_, 5000);
  }
  ~ColaCruda() { sqlite3_close_v2(db_); }
  ColaCruda(const ColaCruda&) = delete;
  ColaCruda& operator=(const ColaCruda&) = delete;

  void ejecutar(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
      ADD_FAILURE() << sql.substr(0, 120) << ": " << (error ? error : "?");
    sqlite3_free(error);
  }
  // Writes only id and json, binding the text with its length, so empty texts and large or odd
  // content are stored exactly as given.
  void insertar(const std::string& id, const std::string& texto) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, "INSERT INTO eventos(id, json) VALUES (?1, ?2)", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, id.c_str(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, texto.data(), static_cast<int>(texto.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(st) != SQLITE_DONE) ADD_FAILURE() << "insertar " << id << ": " << sqlite3_errmsg(db_);
    sqlite3_finalize(st);
  }
  // Reads the ids back in seq order, which is how the tests state the order rows are kept in.
  std::vector<std::string> ids() {
    std::vector<std::string> ids;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, "SELECT id FROM eventos ORDER BY seq", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
      ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return ids;
  }

 private:
  sqlite3* db_ = nullptr;
};

class SubidaEventos : public PruebaAgente {
 protected:
  SubidaEventos() {
    // Queues one good policy reply and one good heartbeat reply, so most tests only script the
    // events route.
    servidor().responder("GET", kPolitica, Respuesta::json(200, "{}"));
    servidor().responder("POST", kLatido, Respuesta::json(200, "{}"));
  }

  std::filesystem::path archivo_cola() const { return dir_datos() / "cola.sqlite3"; }

  // Turns each POST to the events route, in order, into the list of ids it carried.
  std::vector<std::vector<std::string>> lotes_enviados() const {
    std::vector<std::vector<std::string>> lotes;
    for (const Solicitud& s : solicitudes_a(RUTA_EVENTOS)) lotes.push_back(ids_del_cuerpo(s));
    return lotes;
  }

  // A cycle in which only the upload talks to the server: policy fetched already, heartbeat
  // not due, and a backoff state that only a failure or a success would change.
  void solo_subida(AgenteImpl& agente, std::uint32_t fallos) {
    auto estado = agente.bloquear_estado();
    estado->politica_pendiente = false;
    // The heartbeat is pushed an hour ahead, so this cycle does not send it.
    estado->proximo_latido = reloj().ahora_monotono() + 1h;
    estado->fallos = fallos;
    // The deadline is set 1 s in the past, so the gate is open while fallos keeps the given count.
    // A test can then see whether the cycle reset it or raised it.
    estado->proximo_intento = reloj().ahora_monotono() - 1s;
  }
};

// --- Whole cycles ----------------------------------------------------------------------------------

TEST_F(SubidaEventos, ElPrimerCicloPidePoliticaLuegoLotesYLuegoLatido) {
  servidor().manejar("POST", kEventos, aceptar_todo);
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  const Instante t0 = inicio_reloj_manual();
  // Three kinds of event with a quoted title and a start 1500 µs in. The body shows keys in sorted
  // order, times truncated to milliseconds (".001"), the absent domain as null and the quotes
  // escaped.
  encolar(
      *agente,
      {
          Evento(UsoApp{
              id_evento(1), t0 + 1500us, t0 + 2s, {"C:\\Apps\\x.exe", "X"}, {"Hola \"a\"", std::nullopt}}),
          Evento(Inactividad{id_evento(2), t0 + 2s, t0 + 62s}),
          Evento(Sesion{id_evento(3), TipoEventoSesion::bloqueo, t0 + 62s}),
      });

  agente->ciclo_sincronizacion(false);

  const auto todas = servidor().solicitudes();
  std::vector<std::string> orden;
  for (const Solicitud& s : todas) orden.push_back(s.metodo + " " + s.ruta());
  EXPECT_THAT(orden, ElementsAre("GET " + kPolitica, "POST " + kEventos, "POST " + kLatido));
  ASSERT_EQ(todas.size(), 3u);
  const Solicitud& lote = todas[1];
  EXPECT_EQ(lote.cabeceras.valor("Authorization"), "Agent " + std::string(TOKEN_PRUEBA));
  EXPECT_EQ(lote.cabeceras.valor("Content-Type"), "application/json");
  EXPECT_EQ(
      lote.cuerpo,
      R"({"eventos":[{"app":{"bundleId":"C:\\Apps\\x.exe","nombre":"X"},"fin":"2024-05-06T10:00:02.000Z",)"
      R"("id":"01HZ0000000000000000000001","inicio":"2024-05-06T10:00:00.001Z","tipo":"uso_app",)"
      R"("ventana":{"dominio":null,"titulo":"Hola \"a\""}},)"
      R"({"fin":"2024-05-06T10:01:02.000Z","id":"01HZ0000000000000000000002",)"
      R"("inicio":"2024-05-06T10:00:02.000Z","tipo":"inactividad"},)"
      R"({"en":"2024-05-06T10:01:02.000Z","evento":"bloqueo","id":"01HZ0000000000000000000003","tipo":"sesion"}]})");
  // The heartbeat comes after the upload and counts what is left.
  EXPECT_EQ(json::parse(todas[2].cuerpo).at("pendientesEnCola"), 0);
  // Every id was confirmed, so the queue is empty and the cycle ends with no error and no failure.
  EXPECT_THAT(ids_en_cola(*agente), IsEmpty());
  const auto estado = agente->bloquear_estado();
  EXPECT_TRUE(estado->en_linea);
  EXPECT_EQ(estado->fallos, 0u);
  EXPECT_FALSE(estado->ultimo_error);
}

TEST_F(SubidaEventos, UnaColaVaciaNoEnviaLotesYElCicloSigueConElLatido) {
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  agente->ciclo_sincronizacion(false);
  // With an empty queue no POST goes to the events route, and the heartbeat still goes.
  EXPECT_THAT(solicitudes_a(RUTA_EVENTOS), IsEmpty());
  EXPECT_EQ(solicitudes_a(RUTA_LATIDO).size(), 1u);
}

// The cycle learns what waits from the queue's kept counts. At rest it asks the file only every
// few ticks: what this agent queues goes in the next cycle, rows that another connection adds
// within LECTURAS_EN_REPOSO cycles.
TEST_F(SubidaEventos, EnReposoLoPropioSaleEnElCicloSiguienteYLoAjenoPocoDespues) {
  servidor().manejar("POST", kEventos, aceptar_todo);
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  agente->ciclo_sincronizacion(false);
  EXPECT_THAT(solicitudes_a(RUTA_EVENTOS), IsEmpty());

  // The row is added over a separate connection, so the agent's kept counts do not include it. It
  // shows only when the cycle rereads the file.
  ColaCruda(archivo_cola()).insertar(id_evento(7), evento_app(7).a_texto());
  int ciclos = 0;
  // The bound is one beyond LECTURAS_EN_REPOSO, so an agent that never rereads ends the loop and
  // fails the count check instead of spinning.
  while (lotes_enviados().empty() && ciclos < LECTURAS_EN_REPOSO + 1) {
    solo_subida(*agente, 0);
    agente->ciclo_sincronizacion(false);
    ++ciclos;
  }
  EXPECT_THAT(lotes_enviados(), ElementsAre(ElementsAre(id_evento(7))));
  // The foreign row leaves on exactly the LECTURAS_EN_REPOSO-th idle cycle.
  EXPECT_EQ(ciclos, LECTURAS_EN_REPOSO);

  for (int i = 0; i < 3; ++i) {
    solo_subida(*agente, 0);
    agente->ciclo_sincronizacion(false);
  }
  // An event queued through the agent updates its own counts, so it goes on the very next cycle
  // wherever the reread schedule stands.
  encolar(*agente, {evento_app(8)});
  solo_subida(*agente, 0);
  agente->ciclo_sincronizacion(false);
  EXPECT_THAT(lotes_enviados(), ElementsAre(ElementsAre(id_evento(7)), ElementsAre(id_evento(8))));
  EXPECT_EQ(agente->cola().conteos(), (ConteosCola{0, 0}));
}

TEST_F(SubidaEventos, MilDoscientosEventosSalenEnTresLotesDeUnCiclo) {
  servidor().manejar("POST", kEventos, aceptar_todo);
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  // 1200 rows go as 500, 500 and 200: the cycle keeps starting passes while rows remain.
  encolar(*agente, eventos_app(0, 1200));

  agente->ciclo_sincronizacion(false);

  EXPECT_THAT(lotes_enviados(),
              ElementsAre(ElementsAreArray(ids_rango(0, 500)), ElementsAreArray(ids_rango(500, 1000)),
                          ElementsAreArray(ids_rango(1000, 1200))));
  EXPECT_EQ(solicitudes_a(RUTA_LATIDO).size(), 1u);
  EXPECT_EQ(agente->cola().contar_eventos(), 0);
}

TEST_F(SubidaEventos, UnCicloEnviaComoMuchoCuarentaLotesYElSiguienteElResto) {
  servidor().manejar("POST", kEventos, aceptar_todo);
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  // At 500 per batch, the first LOTES_POR_CICLO passes carry rows 0 to 19999 and leave the last
  // 500 for the next cycle.
  encolar(*agente, eventos_app(0, 20500));

  agente->ciclo_sincronizacion(false);
  const auto primeros = lotes_enviados();
  ASSERT_EQ(primeros.size(), static_cast<std::size_t>(LOTES_POR_CICLO));
  for (std::size_t i = 0; i < primeros.size(); ++i) {
    ASSERT_EQ(primeros[i].size(), 500u);
    EXPECT_EQ(primeros[i].front(), id_evento(static_cast<std::int64_t>(i) * 500));
  }
  // The heartbeat still goes in a cycle that stopped at the pass limit.
  EXPECT_EQ(solicitudes_a(RUTA_LATIDO).size(), 1u);
  EXPECT_THAT(ids_en_cola(*agente), ElementsAreArray(ids_rango(20000, 20500)));

  agente->ciclo_sincronizacion(false);
  const auto todos = lotes_enviados();
  ASSERT_EQ(todos.size(), primeros.size() + 1);
  EXPECT_THAT(todos.back(), ElementsAreArray(ids_rango(20000, 20500)));
  EXPECT_EQ(agente->cola().contar_eventos(), 0);
}

TEST_F(SubidaEventos, LoQueLaRespuestaNoNombraSeReenviaEnLaPasadaSiguiente) {
  // Only the first event of each batch is stored: every pass sends what is left.
  servidor().manejar("POST", kEventos, [](const Solicitud& s) {
    return Respuesta::json(200, aceptar({ids_del_cuerpo(s).front()}));
  });
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  encolar(*agente, eventos_app(0, 45));

  agente->ciclo_sincronizacion(false);

  // Each pass removed only its first id, so pass i starts at event i. After the 40 passes, ids 40
  // to 44 remain.
  const auto lotes = lotes_enviados();
  ASSERT_EQ(lotes.size(), static_cast<std::size_t>(LOTES_POR_CICLO));
  for (std::size_t i = 0; i < lotes.size(); ++i) {
    EXPECT_THAT(lotes[i], ElementsAreArray(ids_rango(static_cast<std::int64_t>(i), 45))) << "lote " << i;
  }
  EXPECT_THAT(ids_en_cola(*agente), ElementsAreArray(ids_rango(40, 45)));
  EXPECT_EQ(solicitudes_a(RUTA_LATIDO).size(), 1u);
  // Partial confirmation counts as success, so fallos stays at 0.
  EXPECT_EQ(agente->bloquear_estado()->fallos, 0u);
}

// --- The size bound --------------------------------------------------------------------------------

TEST_F(SubidaEventos, TextosDe400kBVanDeDosEnDos) {
  servidor().manejar("POST", kEventos, aceptar_todo);
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  std::vector<Evento> grandes;
  // Two 400000-byte texts sum to 800000 and stay under LIMITE_JSON_LOTE, but a third would not, so
  // five rows go as 2, 2 and 1.
  for (int n = 0; n < 5; ++n) grandes.push_back(evento_de_tamano(n, 400'000));
  encolar(*agente, grandes);

  agente->ciclo_sincronizacion(false);

  EXPECT_THAT(lotes_enviados(),
              ElementsAre(ElementsAreArray(ids_rango(0, 2)), ElementsAreArray(ids_rango(2, 4)),
                          ElementsAreArray(ids_rango(4, 5))));
  EXPECT_EQ(agente->cola().contar_eventos(), 0);
}

TEST_F(SubidaEventos, UnEventoMayorQueElLimiteEnCabezaVaSoloEnSuLote) {
  servidor().manejar("POST", kEventos, aceptar_todo);
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  // The head row alone is over the bound and is still sent, by itself, so the rows behind it are
  // not blocked. The three small rows follow in the next pass.
  std::vector<Evento> eventos{evento_de_tamano(0, 1'000'000)};
  for (int n = 1; n < 4; ++n) eventos.push_back(evento_app(n));
  encolar(*agente, eventos);

  agente->ciclo_sincronizacion(false);

  EXPECT_THAT(lotes_enviados(), ElementsAre(ElementsAre(id_evento(0)), ElementsAreArray(ids_rango(1, 4))));
  EXPECT_EQ(agente->cola().contar_eventos(), 0);
}

// A host may pass any application name, so rows can be megabytes long. A pass reads the rows
// one at a time and stops at the first that does not fit: it never holds the EVENTOS_POR_LOTE
// oldest rows at once to send only the first of them.
TEST_F(SubidaEventos, FilasEnormesSeLeenSoloHastaLaQueNoCabe) {
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  // 24 rows of 2 MiB, 48 MiB in all, far more than the memory bound checked below.
  constexpr std::size_t kFila = std::size_t{2} << 20;
  constexpr int kFilas = 24;
  // One at a time, so that the test itself never holds them all either.
  for (int n = 0; n < kFilas; ++n) encolar(*agente, {evento_de_tamano(n, kFila)});

  // Memory growth is measured only around leer_lote, after every row is already stored.
  MedidorMemoria medidor;
  auto lote = leer_lote(agente->cola());
  const std::size_t crecimiento = medidor.crecimiento();

  ASSERT_TRUE(lote) << lote.error().texto();
  ASSERT_EQ(lote->eventos.size(), 1u);
  EXPECT_EQ(lote->eventos[0].id(), id_evento(0));
  // The batch contents are checked before the skip, so systems without a memory reading still
  // verify the one-row result.
  if (!medidor.disponible()) GTEST_SKIP() << "el sistema no dice cuanta memoria usa el proceso";
  // The batch, the row that did not fit and SQLite's own cache: a few rows' worth, not 24.
  EXPECT_LT(crecimiento, 8 * kFila) << "crecio " << (crecimiento >> 20) << " MiB";
}

// Total size of the two stored texts, and the number of batches expected for it.
struct CasoFrontera {
  std::size_t suma;  // bytes of the two stored texts together
  std::size_t lotes;
};

class SubidaFrontera : public SubidaEventos, public ::testing::WithParamInterface<CasoFrontera> {};

TEST_P(SubidaFrontera, DosTextosQueSumanMenosDe900001BytesVanJuntos) {
  servidor().manejar("POST", kEventos, aceptar_todo);
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  // Texts of 1000 and suma − 1000 bytes go together at LIMITE_JSON_LOTE − 1 in total and apart at
  // exactly LIMITE_JSON_LOTE, so the bound is exclusive.
  encolar(*agente, {evento_de_tamano(0, 1000), evento_de_tamano(1, GetParam().suma - 1000)});
  agente->ciclo_sincronizacion(false);
  EXPECT_EQ(lotes_enviados().size(), GetParam().lotes);
  EXPECT_EQ(agente->cola().contar_eventos(), 0);
}

INSTANTIATE_TEST_SUITE_P(Limite, SubidaFrontera,
                         ::testing::Values(CasoFrontera{LIMITE_JSON_LOTE - 1, 1},
                                           CasoFrontera{LIMITE_JSON_LOTE, 2}));

// --- Rows that no longer read --------------------------------------------------------------------------

TEST_F(SubidaEventos, LasFilasIlegiblesSeBorranSinEnviarseYNoCuentanParaElTamano) {
  servidor().manejar("POST", kEventos, aceptar_todo);
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  const std::string ilegibles[] = {
      "no es json",
      "",
      "{}",
      R"({"tipo":"otro","id":"x"})",
      R"({"tipo":"inactividad","id":"x","inicio":"2024-05-06T10:00:00.000Z"})",
      evento_app(900).a_texto() + " x",
      R"({"tipo":"sesion","id":"x","evento":"inicio","en":"ayer"})",
      "[1,2,3]",
      "null",
      // Larger than the whole bound: had its length counted, the batch would be cut here.
      "\"" + std::string(1'000'000, 'a') + "\"",
  };
  std::vector<std::string> legibles;
  {
    ColaCruda cruda(archivo_cola());
    int malos = 0;
    // Rows with n = 2, 5, … 29 (ten of them) take the ten unreadable texts, one each. The other
    // twenty rows are valid.
    for (int n = 0; n < 30; ++n) {
      if (n % 3 == 2) {
        cruda.insertar("malo-" + std::to_string(malos), ilegibles[malos]);
        ++malos;
      } else {
        cruda.insertar(id_evento(n), evento_app(n).a_texto());
        legibles.push_back(id_evento(n));
      }
    }
  }

  agente->ciclo_sincronizacion(false);

  // One batch holding only the readable ids shows the 1 MB bad row was not counted toward the size
  // bound. The empty file shows every bad row was deleted.
  EXPECT_THAT(lotes_enviados(), ElementsAre(ElementsAreArray(legibles)));
  EXPECT_THAT(ColaCruda(archivo_cola()).ids(), IsEmpty());
  // Dropping unreadable rows records no error.
  EXPECT_FALSE(agente->bloquear_estado()->ultimo_error);
}

TEST_F(SubidaEventos, QuinientasFilasIlegiblesEnCabezaSeBorranYElCicloSiguienteEnviaElResto) {
  servidor().manejar("POST", kEventos, aceptar_todo);
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  {
    ColaCruda cruda(archivo_cola());
    // One transaction for all 505 inserts.
    cruda.ejecutar("BEGIN");
    for (int n = 0; n < 500; ++n) cruda.insertar("malo-" + std::to_string(n), "{");
    for (int n = 0; n < 5; ++n) cruda.insertar(id_evento(n), evento_app(n).a_texto());
    cruda.ejecutar("COMMIT");
  }

  // The first pass meets only unreadable rows at the head. It deletes them and sends no batch in
  // this cycle, and the heartbeat still goes.
  agente->ciclo_sincronizacion(false);
  EXPECT_THAT(solicitudes_a(RUTA_EVENTOS), IsEmpty());
  EXPECT_EQ(solicitudes_a(RUTA_LATIDO).size(), 1u);
  EXPECT_THAT(ColaCruda(archivo_cola()).ids(), ElementsAreArray(ids_rango(0, 5)));

  // The next cycle finds the five valid rows at the head and sends them in one batch.
  agente->ciclo_sincronizacion(false);
  EXPECT_THAT(lotes_enviados(), ElementsAre(ElementsAreArray(ids_rango(0, 5))));
  EXPECT_EQ(agente->cola().contar_eventos(), 0);
}

// --- Local storage failures ------------------------------------------------------------------------

struct CasoAlmacen {
  const char* nombre;
  const char* preparar;  // SQL run on the queue file before the cycle
  const char* error;     // ultimo_error afterwards
  // Ids left in the file afterwards, in seq order.
  std::vector<std::string> quedan;
};

class SubidaFallosDeAlmacen : public SubidaEventos, public ::testing::WithParamInterface<CasoAlmacen> {};

TEST_P(SubidaFallosDeAlmacen, TerminanLaFaseSinEsperaYElLatidoSaleIgual) {
  servidor().manejar("POST", kEventos, aceptar_todo);
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  {
    ColaCruda cruda(archivo_cola());
    // A valid row sits between two unreadable ones, so discarding happens before anything could be
    // sent.
    cruda.insertar("malo-1", "{");
    cruda.insertar(id_evento(1), evento_app(1).a_texto());
    cruda.insertar("malo-2", "{");
    // The damage is applied after the inserts, through the same raw connection.
    cruda.ejecutar(GetParam().preparar);
  }

  agente->ciclo_sincronizacion(false);

  // A local storage fault ends only the upload phase. No batch goes, fallos stays 0, the agent
  // stays online and the heartbeat goes.
  EXPECT_THAT(solicitudes_a(RUTA_EVENTOS), IsEmpty());
  EXPECT_EQ(solicitudes_a(RUTA_LATIDO).size(), 1u);
  const auto estado = agente->bloquear_estado();
  EXPECT_EQ(estado->ultimo_error.value_or("(nada)"), GetParam().error);
  EXPECT_EQ(estado->fallos, 0u);
  EXPECT_TRUE(estado->en_linea);
  EXPECT_THAT(ColaCruda(archivo_cola()).ids(), ElementsAreArray(GetParam().quedan));
}

// A non-text json column fails the read before any discard, so all three rows stay. When only
// malo-2's delete is blocked, malo-1 is gone while the valid row waits unsent.
INSTANTIATE_TEST_SUITE_P(
    Casos, SubidaFallosDeAlmacen,
    ::testing::Values(
        CasoAlmacen{"TablaIlegible",
                    "ALTER TABLE eventos RENAME TO otra",
                    "almacenamiento local: no such table: eventos",
                    {}},
        CasoAlmacen{"ColumnaQueNoEsTexto",
                    "UPDATE eventos SET json = x'00' WHERE id = 'malo-2'",
                    "almacenamiento local: columna json de tipo inesperado",
                    {"malo-1", "01HZ0000000000000000000001", "malo-2"}},
        CasoAlmacen{"NingunDescarte",
                    "CREATE TRIGGER t BEFORE DELETE ON eventos BEGIN SELECT RAISE(ABORT, 'no se borra'); END",
                    "almacenamiento local: no se borra",
                    {"malo-1", "01HZ0000000000000000000001", "malo-2"}},
        CasoAlmacen{"ElSegundoDescarte",
                    "CREATE TRIGGER t BEFORE DELETE ON eventos WHEN old.id = 'malo-2' "
                    "BEGIN SELECT RAISE(ABORT, 'no se borra'); END",
                    "almacenamiento local: no se borra",
                    {"01HZ0000000000000000000001", "malo-2"}}),
    [](const auto& info) { return std::string(info.param.nombre); });

struct CasoBorrado {
  const char* nombre;
  std::function<Respuesta(const Solicitud&)> responder;
};

class SubidaBorradoFallido : public SubidaEventos, public ::testing::WithParamInterface<CasoBorrado> {};

// A confirmed batch (or one refused for its content) that cannot leave the queue would be read
// and sent again at once, as often as the cycle allows: the failure ends the cycle, shows, and
// waits out the backoff. Nothing is lost.
TEST_P(SubidaBorradoFallido, TerminaElCicloMuestraElErrorYEsperaSinPerderNada) {
  servidor().manejar("POST", kEventos, GetParam().responder);
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  encolar(*agente, eventos_app(0, 3));
  solo_subida(*agente, 0);
  // The trigger is added after queuing, so only the deletion that follows the server's reply
  // fails.
  ColaCruda(archivo_cola())
      .ejecutar("CREATE TRIGGER t BEFORE DELETE ON eventos BEGIN SELECT RAISE(ABORT, 'no se borra'); END");

  agente->ciclo_sincronizacion(false);

  EXPECT_EQ(lotes_enviados().size(), 1u);
  EXPECT_THAT(ids_en_cola(*agente), ElementsAreArray(ids_rango(0, 3)));
  {
    const auto estado = agente->bloquear_estado();
    EXPECT_EQ(estado->ultimo_error.value_or(""), "almacenamiento local: no se borra");
    EXPECT_EQ(estado->fallos, 1u);
    // First failure: a 2 s wait from now, as for a server error.
    EXPECT_EQ(estado->proximo_intento, reloj().ahora_monotono() + 2s);
  }

  // Nothing until the backoff has passed; then the batch goes again and leaves the queue
  // (confirmed, or refused again and dropped).
  agente->ciclo_sincronizacion(false);
  EXPECT_EQ(lotes_enviados().size(), 1u);
  // The trigger goes before the deadline, so the resend can delete the rows.
  ColaCruda(archivo_cola()).ejecutar("DROP TRIGGER t");
  reloj().avanzar(2s);
  agente->ciclo_sincronizacion(false);
  EXPECT_EQ(lotes_enviados().size(), 2u);
  EXPECT_EQ(agente->cola().contar_eventos(), 0);
}

INSTANTIATE_TEST_SUITE_P(Casos, SubidaBorradoFallido,
                         ::testing::Values(CasoBorrado{"Confirmado", aceptar_todo},
                                           CasoBorrado{"Rechazado422",
                                                       [](const Solicitud&) {
                                                         return Respuesta::json(422,
                                                                                error_servidor("X", "m"));
                                                       }}),
                         [](const auto& info) { return std::string(info.param.nombre); });

// --- Refusals and replies ---------------------------------------------------------------------------

struct CasoEstado {
  int estado;
  bool descarta;
};

class SubidaRespuestaDeError : public SubidaEventos, public ::testing::WithParamInterface<CasoEstado> {};

TEST_P(SubidaRespuestaDeError, Un4xxDefinitivoDescartaElLoteYLosDemasEsperan) {
  const int estado = GetParam().estado;
  servidor().responder("POST", kEventos, Respuesta::json(estado, error_servidor("X", "m")));
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  // 600 rows make two batches, of 500 and 100.
  encolar(*agente, eventos_app(0, 600));
  // fallos starts at 3, so one more failure gives 4 and a wait of 2 s × 2^3 = 16 s.
  solo_subida(*agente, 3);
  const InstanteMonotono intento_antes = agente->bloquear_estado()->proximo_intento;

  agente->ciclo_sincronizacion(false);

  const auto s = agente->bloquear_estado();
  if (GetParam().descarta) {
    // Both batches went and both were dropped, with no backoff.
    EXPECT_EQ(solicitudes_a(RUTA_EVENTOS).size(), 2u);
    EXPECT_EQ(agente->cola().contar_eventos(), 0);
    EXPECT_EQ(s->ultimo_error.value_or(""), "lote descartado (" + std::to_string(estado) + " X): m");
    // A discarded batch counts as no failure: fallos and the deadline stay as solo_subida set
    // them.
    EXPECT_EQ(s->fallos, 3u);
    EXPECT_EQ(s->proximo_intento, intento_antes);
  } else {
    // Any other status stops after the first batch, keeps all 600 rows and backs off.
    EXPECT_EQ(solicitudes_a(RUTA_EVENTOS).size(), 1u);
    EXPECT_EQ(agente->cola().contar_eventos(), 600);
    EXPECT_EQ(s->ultimo_error.value_or(""), "la API respondio " + std::to_string(estado) + " X: m");
    EXPECT_EQ(s->fallos, 4u);
    EXPECT_EQ(s->proximo_intento, reloj().ahora_monotono() + 16s);
  }
}

// Only a refusal of the batch's content drops it. A 401 that is no revocation, a 403 or a 404
// (a reverse proxy changed, a redeploy, a server restored from backup) or a 407 from a proxy say
// nothing about the events, which must survive them.
INSTANTIATE_TEST_SUITE_P(Estados, SubidaRespuestaDeError,
                         ::testing::Values(CasoEstado{400, true}, CasoEstado{413, true},
                                           CasoEstado{422, true}, CasoEstado{401, false},
                                           CasoEstado{402, false}, CasoEstado{403, false},
                                           CasoEstado{404, false}, CasoEstado{405, false},
                                           CasoEstado{407, false}, CasoEstado{408, false},
                                           CasoEstado{409, false}, CasoEstado{410, false},
                                           CasoEstado{429, false}, CasoEstado{499, false},
                                           CasoEstado{500, false}, CasoEstado{503, false}),
                         [](const auto& info) { return std::to_string(info.param.estado); });

TEST_F(SubidaEventos, Un422DescartaElLoteYElCicloSigueConElLatido) {
  servidor().responder("POST", kEventos,
                       Respuesta::json(422, error_servidor("LOTE_INVALIDO", "fecha fuera de rango")));
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  encolar(*agente, eventos_app(0, 3));

  agente->ciclo_sincronizacion(false);

  // A discard lets the cycle go on to the heartbeat, and the server's code and message are kept in
  // ultimo_error.
  EXPECT_EQ(solicitudes_a(RUTA_EVENTOS).size(), 1u);
  EXPECT_EQ(solicitudes_a(RUTA_LATIDO).size(), 1u);
  EXPECT_EQ(agente->cola().contar_eventos(), 0);
  EXPECT_EQ(agente->bloquear_estado()->ultimo_error.value_or(""),
            "lote descartado (422 LOTE_INVALIDO): fecha fuera de rango");
}

TEST_F(SubidaEventos, RechazadosYDuplicadosSalenDeLaColaComoLosAceptados) {
  // The first reply names ids 0 to 3 across the three lists, with 0 in two of them. Every named id
  // leaves the queue; id 4 goes in the next pass, to the handler.
  servidor().responder("POST", kEventos,
                       Respuesta::json(200, json{{"aceptados", {id_evento(0)}},
                                                 {"duplicados", {id_evento(1), id_evento(0)}},
                                                 {"rechazados",
                                                  {{{"id", id_evento(2)}, {"code", "A"}, {"message", "ma"}},
                                                   {{"id", id_evento(3)}, {"code", "B"}, {"message", "mb"}}}}}
                                                .dump()));
  servidor().manejar("POST", kEventos, aceptar_todo);
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  encolar(*agente, eventos_app(0, 5));
  solo_subida(*agente, 2);

  agente->ciclo_sincronizacion(false);

  // What no list named went again in the next pass of the same cycle.
  EXPECT_THAT(lotes_enviados(), ElementsAre(ElementsAreArray(ids_rango(0, 5)), ElementsAre(id_evento(4))));
  EXPECT_EQ(agente->cola().contar_eventos(), 0);
  const auto estado = agente->bloquear_estado();
  // Of the two rejections, the later one's code and message remain in ultimo_error.
  EXPECT_EQ(estado->ultimo_error.value_or(""), "evento rechazado B: mb");
  // The reply counts as success, so the fallos of 2 set by solo_subida drops to 0.
  EXPECT_EQ(estado->fallos, 0u);
  EXPECT_TRUE(estado->en_linea);
}

TEST_F(SubidaEventos, UnIdQueElLoteNoLlevabaSeBorraIgual) {
  // The reply also names event 500, which this batch did not carry: the server has it, so it
  // leaves the queue unsent.
  servidor().responder("POST", kEventos, Respuesta::json(200, aceptar({id_evento(0), id_evento(500)})));
  servidor().manejar("POST", kEventos, aceptar_todo);
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  // 501 rows: the first batch carries 0 to 499, and its reply also deletes 500. The second pass
  // therefore carries 1 to 499.
  encolar(*agente, eventos_app(0, 501));

  agente->ciclo_sincronizacion(false);

  const auto lotes = lotes_enviados();
  ASSERT_EQ(lotes.size(), 2u);
  EXPECT_THAT(lotes[1], ElementsAreArray(ids_rango(1, 500)));
  EXPECT_EQ(agente->cola().contar_eventos(), 0);
}

TEST_F(SubidaEventos, UnaRespuestaQueSoloNombraIdsAjenosCuentaComoExito) {
  servidor().responder("POST", kEventos, Respuesta::json(200, aceptar({id_evento(77), "otro"})));
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  encolar(*agente, eventos_app(0, 3));
  // The size bound keeps event 77 out of the batch.
  encolar(*agente, {evento_de_tamano(77, LIMITE_JSON_LOTE - 1)});
  solo_subida(*agente, 0);

  agente->ciclo_sincronizacion(false);

  // Only the first batch is checked. A reply whose aceptados names nothing from it still counts as
  // success, unlike "{}" or unrelated members.
  ASSERT_GE(lotes_enviados().size(), 1u);
  EXPECT_THAT(lotes_enviados()[0], ElementsAreArray(ids_rango(0, 3)));
  const auto estado = agente->bloquear_estado();
  EXPECT_EQ(estado->fallos, 0u);
  EXPECT_TRUE(estado->en_linea);
  EXPECT_FALSE(estado->ultimo_error.has_value());
}

struct CasoRespuesta {
  const char* nombre;
  int estado;
  const char* cuerpo;
  const char* error;
};

class SubidaRespuestaIlegible : public SubidaEventos, public ::testing::WithParamInterface<CasoRespuesta> {};

TEST_P(SubidaRespuestaIlegible, NoBorraNadaEsperaYTerminaElCiclo) {
  servidor().responder("POST", kEventos, Respuesta::json(GetParam().estado, GetParam().cuerpo));
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  encolar(*agente, eventos_app(0, 3));

  agente->ciclo_sincronizacion(false);

  EXPECT_EQ(solicitudes_a(RUTA_EVENTOS).size(), 1u);
  // An unreadable reply ends the whole cycle before the heartbeat, unlike a discard or a local
  // storage fault.
  EXPECT_THAT(solicitudes_a(RUTA_LATIDO), IsEmpty());
  EXPECT_THAT(ids_en_cola(*agente), ElementsAreArray(ids_rango(0, 3)));
  const auto estado = agente->bloquear_estado();
  EXPECT_EQ(estado->ultimo_error.value_or(""), GetParam().error);
  EXPECT_EQ(estado->fallos, 1u);
  // One failure: the 2 s base wait from now, with all three rows still queued.
  EXPECT_EQ(estado->proximo_intento, reloj().ahora_monotono() + 2s);
}

// An empty or non-JSON body reads as null. A non-string id and a rejection without id give type
// and field errors. An object with none of the known lists reports that nothing was confirmed.
INSTANTIATE_TEST_SUITE_P(
    Casos, SubidaRespuestaIlegible,
    ::testing::Values(
        CasoRespuesta{"Vacia", 200, "",
                      "respuesta inesperada: invalid type: null, expected struct RespuestaEventos"},
        CasoRespuesta{"SinContenido", 204, "",
                      "respuesta inesperada: invalid type: null, expected struct RespuestaEventos"},
        CasoRespuesta{"NoJson", 200, "<html>ok</html>",
                      "respuesta inesperada: invalid type: null, expected struct RespuestaEventos"},
        CasoRespuesta{"Numero", 200, R"({"aceptados":[5]})",
                      "respuesta inesperada: invalid type: integer `5`, expected a string"},
        CasoRespuesta{"RechazadoSinId", 200,
                      R"({"aceptados":["01HZ0000000000000000000000"],"rechazados":[{}]})",
                      "respuesta inesperada: missing field `id`"},
        CasoRespuesta{"ObjetoVacio", 200, "{}", "la API no confirmo ningun evento"},
        CasoRespuesta{"SoloMiembrosAjenos", 200, R"({"ok":true,"ids":["01HZ0000000000000000000000"]})",
                      "la API no confirmo ningun evento"}),
    [](const auto& info) { return std::string(info.param.nombre); });

// --- Revocation ------------------------------------------------------------------------------------

class SubidaRevocacion : public SubidaEventos, public ::testing::WithParamInterface<bool> {};

TEST_P(SubidaRevocacion, VaciaLaColaYTrasReiniciarNoSeEnviaNada) {
  // True runs the case where the store cannot delete the token.
  const bool borrar_falla = GetParam();
  servidor().manejar("POST", kEventos, aceptar_todo);
  servidor().responder("POST", kEventos, Respuesta::json(401, error_servidor("AGENTE_REVOCADO", "revocado")));
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  if (borrar_falla) almacen().fallar_borrar("almacen bloqueado");
  encolar(*agente, eventos_app(0, 1200));

  agente->ciclo_sincronizacion(false);

  // Two batch POSTs go out before the revocation stops the cycle. The wipe then empties the queue,
  // including rows never confirmed.
  EXPECT_EQ(solicitudes_a(RUTA_EVENTOS).size(), 2u);
  EXPECT_THAT(solicitudes_a(RUTA_LATIDO), IsEmpty());
  EXPECT_EQ(almacen().borrados(), 1);
  EXPECT_EQ(agente->cola().contar_eventos(), 0);
  EXPECT_EQ(agente->cola().leer_kv("revocado").value_or(""), "1");
  {
    const auto estado = agente->bloquear_estado();
    EXPECT_FALSE(estado->token);
    EXPECT_TRUE(estado->revocado);
    // A revocation leaves ultimo_error empty.
    EXPECT_FALSE(estado->ultimo_error);
  }
  agente.reset();

  // A new run on the same folder and store: with or without a token left, nothing goes out.
  const std::size_t antes = servidor().numero_solicitudes();
  // crear, on the same folder and store, so any token can only come from what the store kept.
  auto reiniciado = crear();
  ASSERT_TRUE(reiniciado);
  // The token survives only if the delete failed. Either way, the revocado mark keeps both cycles
  // silent and the three new rows stay queued.
  EXPECT_EQ(reiniciado->bloquear_estado()->token.has_value(), borrar_falla);
  EXPECT_TRUE(reiniciado->bloquear_estado()->revocado);
  encolar(*reiniciado, eventos_app(5000, 5003));
  reiniciado->ciclo_sincronizacion(false);
  reiniciado->ciclo_sincronizacion(true);
  EXPECT_EQ(servidor().numero_solicitudes(), antes);
  EXPECT_EQ(reiniciado->cola().contar_eventos(), 3);
}

INSTANTIATE_TEST_SUITE_P(Almacen, SubidaRevocacion, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "BorrarFalla" : "BorrarFunciona"; });

// --- Reliability -----------------------------------------------------------------------------------

struct CasoFalla {
  const char* nombre;
  std::function<Respuesta(const Solicitud&)> responder;
  const char* inicio_error;
  bool en_linea;
};

class SubidaServidorQueFalla : public SubidaEventos, public ::testing::WithParamInterface<CasoFalla> {};

TEST_P(SubidaServidorQueFalla, NingunEventoSinConfirmarSePierdeYElTokenSoloVaAlServidor) {
  // Failing until the test says otherwise: curl itself sends a request again when a reused
  // connection closes before any reply, and that attempt must fail too.
  std::atomic<bool> sano{false};
  servidor().manejar("POST", kEventos, [&sano, falla = GetParam().responder](const Solicitud& s) {
    return sano ? aceptar_todo(s) : falla(s);
  });
  OpcionesAgente op = opciones();
  // Short header and body timeouts turn the 5 s delayed reply into a lost connection well within
  // the test.
  op.ajustes_api->espera_cabeceras = 300ms;
  op.ajustes_api->espera_cuerpo = 300ms;
  almacen().fijar_token(std::string(TOKEN_PRUEBA));
  plantar_vinculo(dir_datos());
  // Built by hand so that the shortened timeouts in op reach the agent.
  auto creado = AgenteImpl::crear(config_base(), almacen().crear(), op);
  ASSERT_TRUE(creado) << creado.error().texto();
  auto agente = std::move(creado).value();
  encolar(*agente, eventos_app(0, 1200));

  agente->ciclo_sincronizacion(false);
  const std::size_t fallidas = solicitudes_a(RUTA_EVENTOS).size();
  // The attempt count can be above one, so later batches are counted from this number on.
  EXPECT_GE(fallidas, 1u);
  EXPECT_EQ(agente->cola().contar_eventos(), 1200);
  {
    const auto estado = agente->bloquear_estado();
    EXPECT_THAT(estado->ultimo_error.value_or(""), StartsWith(GetParam().inicio_error));
    // en_linea is cleared only by the connection-level cases; a 500 or a garbage reply keeps it
    // set.
    EXPECT_EQ(estado->en_linea, GetParam().en_linea);
    EXPECT_EQ(estado->fallos, 1u);
  }

  // Nothing more until the backoff has passed; then everything goes.
  agente->ciclo_sincronizacion(false);
  // A second cycle before the 2 s wait has passed sends nothing more.
  EXPECT_EQ(solicitudes_a(RUTA_EVENTOS).size(), fallidas);
  sano = true;
  reloj().avanzar(2s);
  agente->ciclo_sincronizacion(false);

  // Every event went out again after the failure, and only then left the queue.
  const auto lotes = lotes_enviados();
  std::set<std::string> reenviados;
  // Only batches after the failed ones are gathered, and together they must cover all 1200 ids.
  for (std::size_t i = fallidas; i < lotes.size(); ++i) reenviados.insert(lotes[i].begin(), lotes[i].end());
  const std::vector<std::string> todos = ids_rango(0, 1200);
  EXPECT_EQ(reenviados, std::set<std::string>(todos.begin(), todos.end()));
  EXPECT_EQ(agente->cola().contar_eventos(), 0);
  // Every request this server saw, including resends, carried the token.
  for (const Solicitud& s : servidor().solicitudes()) {
    EXPECT_EQ(s.cabeceras.valor("Authorization"), "Agent " + std::string(TOKEN_PRUEBA)) << s.ruta();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fallas, SubidaServidorQueFalla,
    ::testing::Values(
        CasoFalla{"Error500",
                  [](const Solicitud&) { return Respuesta::json(500, error_servidor("INTERNO", "caido")); },
                  "la API respondio 500 INTERNO: caido", true},
        CasoFalla{"SinRespuestaATiempo", [](const Solicitud& s) { return aceptar_todo(s).con_retraso(5s); },
                  "sin conexion: ", false},
        CasoFalla{"Basura", [](const Solicitud&) { return Respuesta::texto(200, "\x01\x02 basura"); },
                  "respuesta inesperada: invalid type: null", true},
        CasoFalla{"ConexionCortadaEnElCuerpo",
                  [](const Solicitud& s) { return Respuesta::cortada(200, aceptar(ids_del_cuerpo(s)), 10); },
                  "sin conexion: ", false},
        CasoFalla{"ConexionCerradaSinRespuesta", [](const Solicitud&) { return Respuesta::cierre(); },
                  "sin conexion: ", false}),
    [](const auto& info) { return std::string(info.param.nombre); });

class SubidaRedireccion : public SubidaEventos, public ::testing::WithParamInterface<int> {};

TEST_P(SubidaRedireccion, ElTokenNoSigueAOtroOrigen) {
  // A second fake server, with its own url, acts as a different origin.
  ServidorFalso otro;
  otro.manejar_resto(aceptar_todo);
  // 307 and 308 keep the POST method and body. The batch must reach the other server, but without
  // the Authorization header.
  servidor().responder("POST", kEventos, Respuesta::redireccion(GetParam(), otro.url(RUTA_EVENTOS)));
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  encolar(*agente, eventos_app(0, 3));

  agente->ciclo_sincronizacion(false);

  ASSERT_GE(otro.numero_solicitudes(), 1u);
  for (const Solicitud& s : otro.solicitudes()) {
    EXPECT_FALSE(s.cabeceras.contiene("Authorization")) << s.metodo << " " << s.ruta();
  }
  otro.detener();
}

INSTANTIATE_TEST_SUITE_P(Estados, SubidaRedireccion, ::testing::Values(307, 308));

// --- Locks -----------------------------------------------------------------------------------------

TEST_F(SubidaEventos, NingunCerrojoSeTieneMientrasElLoteEstaEnCamino) {
  // The first batch's reply is held until liberar_retenidas; the handler answers any later batch.
  servidor().responder("POST", kEventos, Respuesta::retenida(Respuesta::json(200, aceptar(ids_rango(0, 3)))));
  servidor().manejar("POST", kEventos, aceptar_todo);
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  encolar(*agente, eventos_app(0, 3));

  std::thread ciclo([&] { agente->ciclo_sincronizacion(false); });
  // Two requests, the policy GET then the held batch POST, which now blocks the cycle thread.
  const bool llego = servidor().esperar_solicitudes(2);  // the policy, then the held batch
  EXPECT_TRUE(llego);
  // Both locks are free: the state can be read and a new event queued while the batch waits.
  auto tomado = std::async(std::launch::async, [&] {
    { auto estado = agente->bloquear_estado(); }
    return agente->cola().encolar_eventos({evento_app(3)});
  });
  // The 10 s bound turns a held lock into a failure instead of a hang. Releasing the reply
  // afterwards lets the cycle thread finish, so join returns.
  const bool libre = tomado.wait_for(10s) == std::future_status::ready;
  EXPECT_TRUE(libre) << "un cerrojo quedo tomado durante la solicitud";
  servidor().liberar_retenidas();
  ciclo.join();
  ASSERT_TRUE(tomado.get());

  // The new event was simply a newer row: the next pass of the same cycle took it.
  EXPECT_THAT(lotes_enviados(), ElementsAre(ElementsAreArray(ids_rango(0, 3)), ElementsAre(id_evento(3))));
  EXPECT_EQ(agente->cola().contar_eventos(), 0);
}

}  // namespace
}  // namespace agente::pruebas
