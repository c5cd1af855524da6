// Settings and token store rules: the start at logon value, the addresses that open, Windows
// error texts, and the strict UTF-16 reading of what the environment holds.
#include "win/sistema/reglas.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "comun/utf16.h"

namespace zelvo {
namespace {

using std::nullopt;

constexpr const char* RUTA = "C:\\Program Files\\Zelvo\\zelvo-productividad.exe";

struct CasoRun {
  const char* nombre;
  std::string valor;
  bool coincide;
};

class ValorRun : public ::testing::TestWithParam<CasoRun> {};

TEST_P(ValorRun, Tabla) {
  EXPECT_EQ(inicio_automatico_coincide(GetParam().valor, RUTA), GetParam().coincide);
}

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

TEST(ValorRun, SoloLasLetrasAsciiIgnoranMayusculas) {
  EXPECT_TRUE(inicio_automatico_coincide("C:\\Usuarios\\José\\z.exe", "c:\\usuarios\\josé\\Z.EXE"));
  EXPECT_FALSE(inicio_automatico_coincide("C:\\Usuarios\\JOSÉ\\z.exe", "C:\\Usuarios\\JOSé\\z.exe"));
}

TEST(ValorRun, ElValorEscritoCoincideConSuRuta) {
  EXPECT_EQ(valor_inicio_automatico(RUTA), "\"C:\\Program Files\\Zelvo\\zelvo-productividad.exe\"");
  EXPECT_TRUE(inicio_automatico_coincide(valor_inicio_automatico(RUTA), RUTA));
}

TEST(SinComillas, TodasLasDeLosExtremos) {
  EXPECT_EQ(sin_comillas("\"\"a\"b\"\""), "a\"b");
  EXPECT_EQ(sin_comillas("\"\"\""), "");
}

struct CasoUrl {
  const char* nombre;
  std::string url;
  bool abre;
};

class UrlAbrible : public ::testing::TestWithParam<CasoUrl> {};

TEST_P(UrlAbrible, Tabla) { EXPECT_EQ(url_abrible(GetParam().url), GetParam().abre); }

INSTANTIATE_TEST_SUITE_P(
    Tabla, UrlAbrible,
    ::testing::Values(CasoUrl{"Https", "https://portal.example/x", true},
                      CasoUrl{"Http", "http://127.0.0.1:8080/", true},
                      CasoUrl{"EsquemaEnMayusculas", "HTTPS://PORTAL.EXAMPLE", true},
                      CasoUrl{"MezclaDeMayusculas", "hTtP://x", true},
                      CasoUrl{"BlancoDelante", " \t https://portal.example", true},
                      CasoUrl{"BlancoUnicodeDelante", "\u00A0https://portal.example", true},
                      CasoUrl{"Ftp", "ftp://portal.example", false},
                      CasoUrl{"Archivo", "file:///C:/Windows/notepad.exe", false},
                      CasoUrl{"SinBarras", "https:portal.example", false}, CasoUrl{"Vacia", "", false},
                      CasoUrl{"SoloBlancos", "   ", false}, CasoUrl{"SoloEsquema", "http://", true}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST(Hresult, DesdeCodigoWin32) {
  EXPECT_EQ(hresult_de_win32(0), 0u);
  EXPECT_EQ(hresult_de_win32(1168), 0x80070490u);  // ERROR_NOT_FOUND
  EXPECT_EQ(hresult_de_win32(5), 0x80070005u);
  EXPECT_EQ(hresult_de_win32(0x12345678), 0x80075678u);   // only the low 16 bits stay
  EXPECT_EQ(hresult_de_win32(0x80004005u), 0x80004005u);  // already an HRESULT: negative, kept
  EXPECT_EQ(hresult_de_win32(0xFFFFFFFFu), 0xFFFFFFFFu);
  EXPECT_EQ(hresult_de_win32(0x7FFFFFFFu), 0x8007FFFFu);
}

TEST(Hresult, OchoDigitosHexadecimalesEnMayusculas) {
  EXPECT_EQ(hex_hresult(0), "0x00000000");
  EXPECT_EQ(hex_hresult(0x80070490u), "0x80070490");
  EXPECT_EQ(hex_hresult(0xdeadbeefu), "0xDEADBEEF");
}

TEST(TextoErrorWindows, MensajeSinBlancosFinalesYCodigoEntreParentesis) {
  EXPECT_EQ(texto_error_windows("Acceso denegado.\r\n", 0x80070005u), "Acceso denegado. (0x80070005)");
  EXPECT_EQ(texto_error_windows("  a b \t\v\f\r\n ", 1), "  a b (0x00000001)");
}

TEST(TextoErrorWindows, SinMensajeSoloElCodigo) {
  EXPECT_EQ(texto_error_windows(nullopt, 0x8007FFFFu), "0x8007FFFF");
  EXPECT_EQ(texto_error_windows("\r\n", 0x8007FFFFu), "0x8007FFFF");
}

TEST(Utf16Estricto, SustitutoSueltoNoEsUnicode) {
  EXPECT_EQ(desde_utf16_estricto(u"Ana\u00F1"), "Ana\xC3\xB1");
  EXPECT_EQ(desde_utf16_estricto(u"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(desde_utf16_estricto(std::u16string(u"a\xD800")), nullopt);
  EXPECT_EQ(desde_utf16_estricto(std::u16string(u"\xDC00"
                                                u"a")),
            nullopt);
  EXPECT_EQ(desde_utf16_estricto(u""), "");
}

}  // namespace
}  // namespace zelvo
