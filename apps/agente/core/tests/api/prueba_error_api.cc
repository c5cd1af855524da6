// ErrorApi's texts, its SQLite conversions, and how an error body is read.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>

#include "api/cliente_api.h"
#include "api/error_api.h"

namespace agente {
namespace {

// One row of the table: nombre becomes the generated test's name through the lambda at the end of
// the instantiation, so each must be unique and made only of letters, digits and underscores;
// texto is the whole expected string, separators included.
struct CasoTexto {
  const char* nombre;
  ErrorApi error;
  std::string texto;
};

// Empty parameterized fixture; each row of the Variantes table runs the single test below once.
class TextoDeError : public ::testing::TestWithParam<CasoTexto> {};

// The comparison is on the full text, so any change to a variant's prefix, its spacing or its ": "
// separator breaks this. For example, Http{409, "DUPLICADO", "ya existe"} must give "la API
// respondio 409 DUPLICADO: ya existe".
TEST_P(TextoDeError, EsElDeSuVariante) { EXPECT_EQ(GetParam().error.texto(), GetParam().texto); }

// Covers every variant, plus the empty and maximal edges: Otro with an empty detail gives an empty
// text, because Otro adds no prefix of its own.
INSTANTIATE_TEST_SUITE_P(
    Variantes, TextoDeError,
    ::testing::Values(CasoTexto{"SinConexion", ErrorApi::SinConexion{"Connection refused"},
                                "sin conexion: Connection refused"},
                      CasoTexto{"Http", ErrorApi::Http{409, "DUPLICADO", "ya existe"},
                                "la API respondio 409 DUPLICADO: ya existe"},
                      // The 500 with an HTML body: empty code and message keep their separators.
                      CasoTexto{"HttpVacio", ErrorApi::Http{500, "", ""}, "la API respondio 500 : "},
                      CasoTexto{"HttpMaximo", ErrorApi::Http{65535, "X", "y"}, "la API respondio 65535 X: y"},
                      CasoTexto{"Revocado", ErrorApi::Revocado{}, "el agente fue revocado"},
                      CasoTexto{"DireccionNoPermitida", ErrorApi::DireccionNoPermitida{"ftp://x"},
                                "direccion no permitida: ftp://x"},
                      CasoTexto{"Almacenamiento", ErrorApi::Almacenamiento{"disk I/O error"},
                                "almacenamiento local: disk I/O error"},
                      CasoTexto{"Otro", ErrorApi::Otro{"captura mayor a 2 MB"}, "captura mayor a 2 MB"},
                      // Details go in unchanged: no trimming, no escaping.
                      CasoTexto{"DetalleIntacto", ErrorApi::SinConexion{" a\tb\nñ "},
                                "sin conexion:  a\tb\nñ "},
                      CasoTexto{"OtroVacio", ErrorApi::Otro{""}, ""}),
    [](const auto& info) { return std::string(info.param.nombre); });

// ErrorApi behaves as a value: reassigning the original to Revocado must leave the earlier copy
// still holding the Http alternative with all three fields.
TEST(ErrorApiValor, LasCopiasSonIndependientes) {
  ErrorApi original = ErrorApi::Http{404, "NO", "nada"};
  ErrorApi copia = original;
  original = ErrorApi::Revocado{};
  ASSERT_TRUE(copia.es<ErrorApi::Http>());
  // como returns something that is dereferenced here, so it is only used after the es check above.
  // The extra parentheses keep the braced Http's commas from splitting the macro's arguments.
  EXPECT_EQ(*copia.como<ErrorApi::Http>(), (ErrorApi::Http{404, "NO", "nada"}));
  EXPECT_NE(copia, original);
}

// --- desde_sqlite -------------------------------------------------------------------------------

struct CerrarDb {
  // Deleter for the connection handle; sqlite3_close on a null pointer is a harmless no-op, so an
  // empty Db can be destroyed too.
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Db = std::unique_ptr<sqlite3, CerrarDb>;

// EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
// Extended result codes are turned on, so later calls on this connection report the extended
// codes.
Db abrir_en_memoria() {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
  sqlite3_extended_result_codes(db, 1);
  return Db(db);
}

// "SELEC 1" is deliberately invalid SQL, so the connection is left holding a syntax error. The
// Almacenamiento detail must be that connection's own message, not a generic description of the
// code.
TEST(DesdeSqlite, TomaElMensajeDeLaConexion) {
  Db db = abrir_en_memoria();
  const int codigo = sqlite3_exec(db.get(), "SELEC 1", nullptr, nullptr, nullptr);
  ASSERT_NE(codigo, SQLITE_OK);
  const ErrorApi error = ErrorApi::desde_sqlite(db.get(), codigo);
  EXPECT_EQ(error, ErrorApi(ErrorApi::Almacenamiento{"near \"SELEC\": syntax error"}));
  EXPECT_EQ(error.texto(), "almacenamiento local: near \"SELEC\": syntax error");
}

// With no connection there is no message to read, so the detail is sqlite3_errstr of the code. The
// second check pins its English wording inside the full text.
TEST(DesdeSqlite, SinConexionDescribeElCodigo) {
  EXPECT_EQ(ErrorApi::desde_sqlite(nullptr, SQLITE_CANTOPEN),
            ErrorApi(ErrorApi::Almacenamiento{sqlite3_errstr(SQLITE_CANTOPEN)}));
  EXPECT_EQ(ErrorApi::desde_sqlite(nullptr, SQLITE_CANTOPEN).texto(),
            "almacenamiento local: unable to open database file");
}

// A connection whose last call succeeded would only say "not an error".
TEST(DesdeSqlite, ConexionSinErrorPropioDescribeElCodigo) {
  // The connection is fresh and its last call succeeded, yet SQLITE_BUSY is passed in: the
  // expected "database is locked" is the code's own description, not the connection's message.
  Db db = abrir_en_memoria();
  EXPECT_EQ(ErrorApi::desde_sqlite(db.get(), SQLITE_BUSY),
            ErrorApi(ErrorApi::Almacenamiento{"database is locked"}));
}

// The string overload wraps a failure found outside SQLite, such as a column of an unexpected
// type, in Almacenamiento without any change.
TEST(DesdeSqlite, UnaFallaPreviaLlevaSuPropiaDescripcion) {
  EXPECT_EQ(ErrorApi::desde_sqlite("columna de tipo inesperado"),
            ErrorApi(ErrorApi::Almacenamiento{"columna de tipo inesperado"}));
}

// --- CuerpoError ----------------------------------------------------------------------------------

struct CasoCuerpo {
  // Also used as the generated test's name.
  const char* nombre;
  const char* json;  // nullptr: the null value of a body that does not parse
  // Built as {code, message}: the SoloCodigo row, {"X", ""}, shows that the code comes first.
  CuerpoError esperado;
};

// Empty parameterized fixture for the table of body shapes below.
class LecturaCuerpoError : public ::testing::TestWithParam<CasoCuerpo> {};

// A null json pointer yields a default-constructed nlohmann::json, which is the null value. Every
// other row is parsed from its text first, so each text in the table must be valid JSON.
TEST_P(LecturaCuerpoError, LeeSoloTextos) {
  const nlohmann::json cuerpo = GetParam().json ? nlohmann::json::parse(GetParam().json) : nlohmann::json();
  EXPECT_EQ(CuerpoError::leer(cuerpo), GetParam().esperado);
}

// Only string values of "code" and "message" inside an object under the exact key "error" are
// taken. Each field is judged on its own: in CodigoObjeto the code is dropped but "m" is kept.
// Anything else, including numbers, null, a text "error", an array at the top level or a key with
// different case, gives empty strings rather than a failure.
INSTANTIATE_TEST_SUITE_P(
    Formas, LecturaCuerpoError,
    ::testing::Values(
        CasoCuerpo{"Completo", R"({"error":{"code":"X","message":"m","detalle":1},"otro":2})", {"X", "m"}},
        CasoCuerpo{"SoloCodigo", R"({"error":{"code":"X"}})", {"X", ""}},
        CasoCuerpo{"ErrorEsTexto", R"({"error":"x"})", {"", ""}},
        CasoCuerpo{"CodigoNumerico", R"({"error":{"code":7}})", {"", ""}},
        CasoCuerpo{"MensajeNulo", R"({"error":{"code":"X","message":null}})", {"X", ""}},
        CasoCuerpo{"CodigoObjeto", R"({"error":{"code":{"a":1},"message":"m"}})", {"", "m"}},
        CasoCuerpo{"SinError", R"({"code":"X","message":"m"})", {"", ""}},
        CasoCuerpo{"Arreglo", R"([{"error":{"code":"X"}}])", {"", ""}},
        CasoCuerpo{"Texto", R"("error")", {"", ""}}, CasoCuerpo{"Nulo", nullptr, {"", ""}},
        CasoCuerpo{"ClaveConOtraCaja", R"({"Error":{"code":"X"}})", {"", ""}}),
    [](const auto& info) { return std::string(info.param.nombre); });

}  // namespace
}  // namespace agente
