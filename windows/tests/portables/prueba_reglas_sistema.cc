// Settings and token store rules: the start at logon value, what the browser is handed for an
// address, Windows error texts, and the strict UTF-16 reading of what the environment holds.
#include "win/sistema/reglas.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "comun/utf16.h"

namespace zelvo {
namespace {

using std::nullopt;

// The path contains a space, so the value written for it has to be quoted to be read back as a
// single path.
constexpr const char* RUTA = "C:\\Program Files\\Zelvo\\zelvo-productividad.exe";

// One table row: a stored start-at-logon value and whether it should count as naming RUTA.
struct CasoRun {
  const char* nombre;
  std::string valor;
  bool coincide;
};

class ValorRun : public ::testing::TestWithParam<CasoRun> {};

TEST_P(ValorRun, Tabla) {
  EXPECT_EQ(inicio_automatico_coincide(GetParam().valor, RUTA), GetParam().coincide);
}

// Blanks around the value and any number of quote pairs at its ends are ignored, as is ASCII case.
// An argument after the path, another path, an empty value or a blank just inside the quotes makes
// the value not match.
INSTANTIATE_TEST_SUITE_P(
    Tabla, ValorRun,
    ::testing::Values(
        CasoRun{"ElQueEscribeElPrograma", "\"C:\\Program Files\\Zelvo\\zelvo-productividad.exe\"", true},
        CasoRun{"OtraMayuscula", "\"c:\\PROGRAM FILES\\zelvo\\ZELVO-PRODUCTIVIDAD.EXE\"", true},
        CasoRun{"SinComillas", "C:\\Program Files\\Zelvo\\zelvo-productividad.exe", true},
        CasoRun{"BlancosAlrededor", "  \"C:\\Program Files\\Zelvo\\zelvo-productividad.exe\"\t ", true},
        CasoRun{"ComillasRepetidas", "\"\"C:\\Program Files\\Zelvo\\zelvo-productividad.exe\"\"", true},
        CasoRun{"ConArgumento", "\"C:\\Program Files\\Zelvo\\zelvo-productividad.exe\" --estado", false},
        CasoRun{"Movido", "\"C:\\Zelvo\\zelvo-productividad.exe\"", false}, CasoRun{"Vacio", "", false},
        CasoRun{"BlancoDentroDeComillas", "\" C:\\Program Files\\Zelvo\\zelvo-productividad.exe\"", false}),
    [](const auto& info) { return std::string(info.param.nombre); });

// Case folding covers ASCII letters only, so "é" matches itself.
TEST(ValorRun, SoloLasLetrasAsciiIgnoranMayusculas) {
  EXPECT_TRUE(inicio_automatico_coincide("C:\\Usuarios\\José\\z.exe", "c:\\usuarios\\josé\\Z.EXE"));
  // "É" and "é" differ outside ASCII, so these two paths do not match.
  EXPECT_FALSE(inicio_automatico_coincide("C:\\Usuarios\\JOSÉ\\z.exe", "C:\\Usuarios\\JOSé\\z.exe"));
}

// The value the program writes is RUTA wrapped in one pair of quotes. Read back, it must match
// RUTA, or the program would treat its own entry as stale.
TEST(ValorRun, ElValorEscritoCoincideConSuRuta) {
  EXPECT_EQ(valor_inicio_automatico(RUTA), "\"C:\\Program Files\\Zelvo\\zelvo-productividad.exe\"");
  EXPECT_TRUE(inicio_automatico_coincide(valor_inicio_automatico(RUTA), RUTA));
}

// Every quote at either end is stripped while an inner one stays: `""a"b""` gives `a"b`, and three
// quotes alone give an empty string.
TEST(SinComillas, TodasLasDeLosExtremos) {
  EXPECT_EQ(sin_comillas("\"\"a\"b\"\""), "a\"b");
  EXPECT_EQ(sin_comillas("\"\"\""), "");
}

// A row either expects the exact text handed to the shell in abre, or no text and the user-facing
// reason in razon.
struct CasoUrl {
  const char* nombre;
  std::string url;
  // What the shell is handed; none when nothing opens.
  std::optional<std::string> abre;
  // Why not, in the user's words.
  std::string_view razon = {};
};

class UrlParaNavegador : public ::testing::TestWithParam<CasoUrl> {};

TEST_P(UrlParaNavegador, Tabla) {
  const CasoUrl& c = GetParam();
  const auto escrita = url_para_navegador(c.url);
  if (c.abre) {
    // On an unexpected failure the rejection text is printed to show why.
    ASSERT_TRUE(escrita) << escrita.error();
    EXPECT_EQ(*escrita, *c.abre);
  } else {
    // On an unexpected success the produced address is printed.
    ASSERT_FALSE(escrita) << *escrita;
    EXPECT_EQ(escrita.error(), c.razon);
  }
}

// Accepted addresses come back normalized: the scheme is lowercased, a bare host gets a trailing
// slash, and leading blanks, including a no-break space, are dropped. A quote or space in the path
// is percent-escaped. Plain http passes only for 127.0.0.1. A malformed percent escape, a newline,
// a quote in the host or a missing "//" is rejected as disallowed characters.
INSTANTIATE_TEST_SUITE_P(
    Tabla, UrlParaNavegador,
    ::testing::Values(
        CasoUrl{"Https", "https://portal.example/x", "https://portal.example/x"},
        CasoUrl{"HttpDelPropioEquipo", "http://127.0.0.1:8080/", "http://127.0.0.1:8080/"},
        CasoUrl{"EsquemaEnMayusculas", "HTTPS://PORTAL.EXAMPLE", "https://portal.example/"},
        CasoUrl{"BlancoDelante", " \t https://portal.example", "https://portal.example/"},
        CasoUrl{"BlancoUnicodeDelanteYComillaDentro", "\u00A0https://portal.example/a\"b c",
                "https://portal.example/a%22b%20c"},
        CasoUrl{"HttpAOtroEquipo", "hTtP://x", std::nullopt, URL_SIN_HTTPS},
        CasoUrl{"Ftp", "ftp://portal.example", std::nullopt, URL_SIN_HTTPS},
        CasoUrl{"Archivo", "file:///C:/Windows/notepad.exe", std::nullopt, URL_SIN_HTTPS},
        CasoUrl{"SinBarras", "https:portal.example", std::nullopt, URL_CARACTERES_NO_PERMITIDOS},
        CasoUrl{"SaltoDeLineaDentro", "https://portal.example/a\nb", std::nullopt,
                URL_CARACTERES_NO_PERMITIDOS},
        CasoUrl{"ComillaEnElHost", "https://a\"b.example/", std::nullopt, URL_CARACTERES_NO_PERMITIDOS},
        CasoUrl{"PorcientoSinEscape", "https://a.example/%zz", std::nullopt, URL_CARACTERES_NO_PERMITIDOS},
        CasoUrl{"PorcientoConEscape", "https://a.example/%41", "https://a.example/%41"},
        CasoUrl{"ConUsuario", "https://ana@portal.example/", std::nullopt, URL_CON_CREDENCIALES},
        CasoUrl{"Larga", "https://portal.example/" + std::string(2026, 'a'), std::nullopt,
                URL_DEMASIADO_LARGA},
        CasoUrl{"Vacia", "", std::nullopt, URL_NO_VALIDA},
        CasoUrl{"SoloBlancos", "   ", std::nullopt, URL_NO_VALIDA},
        CasoUrl{"SoloEsquema", "http://", std::nullopt, URL_NO_VALIDA}),
    [](const auto& info) { return std::string(info.param.nombre); });

// Each reason of the core's rule has its text; none names the address.
TEST(UrlParaNavegador, UnTextoPorRazon) {
  using R = agente::RechazoNavegador;
  // Each rejection reason maps to a user text. Both reparada and caracteres_no_seguros share the
  // disallowed-characters text.
  EXPECT_EQ(texto_url_rechazada(R::demasiado_larga), URL_DEMASIADO_LARGA);
  EXPECT_EQ(texto_url_rechazada(R::no_es_url), URL_NO_VALIDA);
  EXPECT_EQ(texto_url_rechazada(R::esquema_no_permitido), URL_SIN_HTTPS);
  EXPECT_EQ(texto_url_rechazada(R::con_credenciales), URL_CON_CREDENCIALES);
  EXPECT_EQ(texto_url_rechazada(R::reparada), URL_CARACTERES_NO_PERMITIDOS);
  EXPECT_EQ(texto_url_rechazada(R::caracteres_no_seguros), URL_CARACTERES_NO_PERMITIDOS);
}

// Zero stays zero, and a value with the top bit set is passed through unchanged. Any other value
// keeps its low 16 bits under 0x80070000, for example 1168 = 0x490 giving 0x80070490.
TEST(Hresult, DesdeCodigoWin32) {
  EXPECT_EQ(hresult_de_win32(0), 0u);
  EXPECT_EQ(hresult_de_win32(1168), 0x80070490u);  // ERROR_NOT_FOUND
  EXPECT_EQ(hresult_de_win32(5), 0x80070005u);
  EXPECT_EQ(hresult_de_win32(0x12345678), 0x80075678u);   // only the low 16 bits stay
  EXPECT_EQ(hresult_de_win32(0x80004005u), 0x80004005u);  // already an HRESULT: negative, kept
  EXPECT_EQ(hresult_de_win32(0xFFFFFFFFu), 0xFFFFFFFFu);
  EXPECT_EQ(hresult_de_win32(0x7FFFFFFFu), 0x8007FFFFu);
}

// Output is always "0x" plus eight uppercase hex digits, zero-padded.
TEST(Hresult, OchoDigitosHexadecimalesEnMayusculas) {
  EXPECT_EQ(hex_hresult(0), "0x00000000");
  EXPECT_EQ(hex_hresult(0x80070490u), "0x80070490");
  EXPECT_EQ(hex_hresult(0xdeadbeefu), "0xDEADBEEF");
}

// Trailing whitespace (space, tab, \v, \f, CR, LF) is trimmed while leading blanks stay. The hex
// code is then appended in parentheses.
TEST(TextoErrorWindows, MensajeSinBlancosFinalesYCodigoEntreParentesis) {
  EXPECT_EQ(texto_error_windows("Acceso denegado.\r\n", 0x80070005u), "Acceso denegado. (0x80070005)");
  EXPECT_EQ(texto_error_windows("  a b \t\v\f\r\n ", 1), "  a b (0x00000001)");
}

// A missing message, or one that is only whitespace, yields the bare hex code.
TEST(TextoErrorWindows, SinMensajeSoloElCodigo) {
  EXPECT_EQ(texto_error_windows(nullopt, 0x8007FFFFu), "0x8007FFFF");
  EXPECT_EQ(texto_error_windows("\r\n", 0x8007FFFFu), "0x8007FFFF");
}

// A surrogate pair becomes one four-byte UTF-8 sequence. A lone high or low surrogate makes the
// whole conversion fail instead of being replaced, and empty input gives an empty string.
TEST(Utf16Estricto, SustitutoSueltoNoEsUnicode) {
  EXPECT_EQ(desde_utf16_estricto(u"Ana\u00F1"), "Ana\xC3\xB1");
  EXPECT_EQ(desde_utf16_estricto(u"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(desde_utf16_estricto(std::u16string(u"a\xD800")), nullopt);
  // The literal is split so that "a" is not read as a further hex digit of the \x escape.
  EXPECT_EQ(desde_utf16_estricto(std::u16string(u"\xDC00"
                                                u"a")),
            nullopt);
  EXPECT_EQ(desde_utf16_estricto(u""), "");
}

}  // namespace
}  // namespace zelvo
