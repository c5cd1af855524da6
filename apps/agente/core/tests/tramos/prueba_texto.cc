#include "texto/texto.h"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace agente {
namespace {

bool es_utf8_valido(std::string_view texto) {
  for (std::size_t pos = 0; pos < texto.size();) {
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(texto.data() + pos),
                                                static_cast<utf8proc_ssize_t>(texto.size() - pos), &cp);
    if (n <= 0) return false;
    pos += static_cast<std::size_t>(n);
  }
  return true;
}

TEST(TextoEspacios, SonExactamenteLosDeWhiteSpace) {
  const char32_t blancos[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,  0x1680,
                              0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t c : blancos) EXPECT_TRUE(es_espacio_blanco(c)) << std::hex << static_cast<unsigned>(c);
  // Zero-width and format characters look blank but are not White_Space; U+180E stopped being
  // a space in Unicode 6.3; U+001C–001F are separators, not spaces.
  const char32_t otros[] = {0x08,   0x0E,   0x1C,   0x1F,   0x21,   0x84, 0xA1,
                            0x180E, 0x1FFF, 0x200B, 0x2060, 0xFEFF, U'a'};
  for (char32_t c : otros) EXPECT_FALSE(es_espacio_blanco(c)) << std::hex << static_cast<unsigned>(c);
}

struct CasoTexto {
  const char* nombre;
  std::string entrada;
  std::string esperado;
};

class TextoRecortar : public ::testing::TestWithParam<CasoTexto> {};

TEST_P(TextoRecortar, QuitaWhiteSpaceEnLosExtremos) {
  EXPECT_EQ(recortar_espacios(GetParam().entrada), GetParam().esperado);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, TextoRecortar,
    ::testing::Values(CasoTexto{"vacio", "", ""}, CasoTexto{"ascii", "  Hola mundo \t", "Hola mundo"},
                      CasoTexto{"controles", "\t\n\v\f\r x \r\n", "x"},
                      CasoTexto{"unicode", "\u3000\u00A0\u2007Correo \u2003 privado\u205F\u0085",
                                "Correo \u2003 privado"},
                      CasoTexto{"solo_blancos", "\u2028\u2029\u1680\u202F \u0085", ""},
                      CasoTexto{"ancho_cero_no_es_blanco", "\u200Bx\u200B", "\u200Bx\u200B"},
                      CasoTexto{"invalido_no_es_blanco", " \xFF x \xC3 ", "\xFF x \xC3"},
                      CasoTexto{"continuacion_suelta_al_final", "x \x80", "x \x80"},
                      CasoTexto{"blanco_tras_invalido", "x\xF0\u2028", "x\xF0"},
                      CasoTexto{"continuacion_tras_valido", "xÀ\x80 ", "xÀ\x80"},
                      CasoTexto{"sin_cambios", "a", "a"}),
    [](const auto& info) { return std::string(info.param.nombre); });

struct CasoVisible {
  const char* nombre;
  std::string texto;
  bool sin_nada;
};

class TextoSinNadaVisible : public ::testing::TestWithParam<CasoVisible> {};

TEST_P(TextoSinNadaVisible, SoloLoQueNoSeDibuja) {
  EXPECT_EQ(sin_nada_visible(GetParam().texto), GetParam().sin_nada);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, TextoSinNadaVisible,
    ::testing::Values(
        CasoVisible{"vacio", "", true}, CasoVisible{"blancos", " \t\u3000\u00A0", true},
        CasoVisible{"ancho_cero", "\u200B", true},
        CasoVisible{"formato", "\u2060\uFEFF\u200E\u202E\u00AD\u061C", true},
        CasoVisible{"formato_y_blancos", " \u200B \u2060 ", true},
        CasoVisible{"etiqueta", "\U000E0041", true},
        // Default ignorable code points of other categories draw nothing either.
        CasoVisible{"relleno_hangul", "\u3164", true}, CasoVisible{"rellenos_jamo", "\u115F\u1160", true},
        CasoVisible{"relleno_medio_ancho", "\uFFA0", true}, CasoVisible{"union_de_grafemas", "\u034F", true},
        CasoVisible{"selector_de_variante", "\uFE0F \U000E0100", true},
        CasoVisible{"braille_en_blanco", "\u2800\u2800", true},
        CasoVisible{"mezcla_de_invisibles", " \u3164\u2800\u200B\uFE0F ", true},
        CasoVisible{"letra_entre_rellenos", "\u3164a\u2800", false},
        CasoVisible{"braille_con_puntos", "\u2801", false}, CasoVisible{"letra_hangul", "\u314F", false},
        CasoVisible{"letra_entre_invisibles", "\u200Ba\u200B", false}, CasoVisible{"arroba", "@", false},
        CasoVisible{"invalido", " \xFF ", false},
        // A combining mark alone is no format character: it shows.
        CasoVisible{"marca_sola", "\u0301", false}),
    [](const auto& info) { return std::string(info.param.nombre); });

class TextoMinusculas : public ::testing::TestWithParam<CasoTexto> {};

TEST_P(TextoMinusculas, MinusculasCompletasDeUnicode) {
  const std::string salida = a_minusculas(GetParam().entrada);
  EXPECT_EQ(salida, GetParam().esperado);
  EXPECT_TRUE(es_utf8_valido(salida));
}

INSTANTIATE_TEST_SUITE_P(
    Casos, TextoMinusculas,
    ::testing::Values(CasoTexto{"ascii", "WWW.Municipio.CL", "www.municipio.cl"},
                      CasoTexto{"acentos", "ÁÉÍÓÚ ÑANDÚ Ü", "áéíóú ñandú ü"},
                      // The full mapping: one character becomes two.
                      CasoTexto{"i_con_punto", "\u0130STANBUL", "i\u0307stanbul"},
                      CasoTexto{"titulo_y_simbolos", "\u01C5 \u212A \u1E9E \u2160 \u24B6",
                                "\u01C6 k \u00DF \u2170 \u24D0"},
                      // Final sigma: a cased letter before it and none after it, case-ignorable characters
                      // skipped on both sides.
                      CasoTexto{"sigma_final", "ΟΔΥΣΣΕΥΣ", "οδυσσευς"}, CasoTexto{"sigma_sola", "Σ", "σ"},
                      CasoTexto{"sigma_antes_de_blanco", "ΑΣ Α", "ας α"},
                      CasoTexto{"sigma_tras_digito", "1Σ", "1σ"},
                      CasoTexto{"sigma_con_apostrofo_despues", "ΑΣ'", "ας'"},
                      CasoTexto{"sigma_con_ignorables_antes", "Α'\u0301Σ", "α'\u0301ς"},
                      CasoTexto{"sigma_seguida_tras_punto", "ΣΑΣ.GR", "σασ.gr"},
                      CasoTexto{"sigma_tras_ordinal", "\u00AAΣ", "\u00AAς"},
                      CasoTexto{"sigma_final_en_dominio", "ΣΑΣ-1", "σας-1"},
                      // Each invalid byte stands for one U+FFFD.
                      CasoTexto{"invalido",
                                "A\xFF"
                                "B\xC3",
                                "a\uFFFDb\uFFFD"},
                      CasoTexto{"truncado", "\xE2\x82", "\uFFFD\uFFFD"},
                      CasoTexto{"sustituto_codificado", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
                      CasoTexto{"sobrelargo", "\xC0\xAF", "\uFFFD\uFFFD"},
                      CasoTexto{"sigma_tras_invalido", "\xFFΣ", "\uFFFDσ"}),
    [](const auto& info) { return std::string(info.param.nombre); });

struct CasoCorte {
  const char* nombre;
  std::string entrada;
  std::size_t n;
  std::string esperado;
  std::size_t caracteres;  // contar_caracteres(entrada)
};

class TextoCorte : public ::testing::TestWithParam<CasoCorte> {};

TEST_P(TextoCorte, CortaYCuentaValoresEscalares) {
  const CasoCorte& caso = GetParam();
  const std::string salida = primeros_caracteres(caso.entrada, caso.n);
  EXPECT_EQ(salida, caso.esperado);
  EXPECT_TRUE(es_utf8_valido(salida));
  EXPECT_EQ(contar_caracteres(caso.entrada), caso.caracteres);
}

INSTANTIATE_TEST_SUITE_P(Casos, TextoCorte,
                         ::testing::Values(CasoCorte{"vacio", "", 3, "", 0},
                                           CasoCorte{"cero", "abc", 0, "", 3},
                                           CasoCorte{"mas_que_el_texto", "abc", 10, "abc", 3},
                                           CasoCorte{"dos_bytes", "añb", 2, "añ", 3},
                                           CasoCorte{"cuatro_bytes", "\U0001F600x", 1, "\U0001F600", 2},
                                           // A combining mark is a character of its own.
                                           CasoCorte{"marca_combinante", "e\u0301x", 1, "e", 3},
                                           CasoCorte{"invalido_al_inicio",
                                                     "\xFF"
                                                     "ab",
                                                     2, "\uFFFDa", 3},
                                           CasoCorte{"truncado_al_final", "a\xE2\x82", 5, "a\uFFFD\uFFFD", 3},
                                           CasoCorte{"invalido_tras_el_corte", "ab\xFF", 2, "ab", 3}),
                         [](const auto& info) { return std::string(info.param.nombre); });

TEST(TextoCorte, TextoLargoNoPartidoEnNingunLimite) {
  std::string texto;
  for (int i = 0; i < 200; ++i) texto += "ñ\U0001F600a";
  for (std::size_t n : {0u, 1u, 2u, 3u, 299u, 300u, 301u, 600u, 1000u}) {
    const std::string corte = primeros_caracteres(texto, n);
    EXPECT_EQ(contar_caracteres(corte), std::min<std::size_t>(n, 600)) << n;
    EXPECT_EQ(texto.compare(0, corte.size(), corte), 0) << n;
    EXPECT_TRUE(es_utf8_valido(corte)) << n;
  }
}

// --- UTF-8 -----------------------------------------------------------------------------------
// One reader serves callers with different needs: the text helpers and the Windows program's
// UTF-16 conversion take each invalid byte as one U+FFFD, the JSON writer copies valid runs and
// replaces the rest, the JSON reader and the C interface only ask where the first invalid byte
// stands.

constexpr char32_t R = CARACTER_DE_REEMPLAZO;
using Leido = std::tuple<char32_t, std::size_t, bool>;  // cp, largo, valido

struct CasoUtf8 {
  const char* nombre;
  std::string entrada;
  std::vector<Leido> caracteres;
  std::optional<std::size_t> primer_invalido;
};

class TextoUtf8 : public ::testing::TestWithParam<CasoUtf8> {};

TEST_P(TextoUtf8, CadaByteInvalidoEsUnReemplazoDeUnByte) {
  const CasoUtf8& caso = GetParam();
  std::vector<Leido> leidos;
  for (std::size_t pos = 0; pos < caso.entrada.size();) {
    const CaracterUtf8 c = leer_utf8(caso.entrada, pos);
    leidos.emplace_back(c.cp, c.largo, c.valido);
    pos += c.largo;
  }
  EXPECT_EQ(leidos, caso.caracteres);
  EXPECT_EQ(primer_byte_invalido(caso.entrada), caso.primer_invalido);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, TextoUtf8,
    ::testing::Values(
        CasoUtf8{
            "ascii_con_nul", std::string("a\0\x7F", 3), {{U'a', 1, true}, {0, 1, true}, {0x7F, 1, true}}, {}},
        CasoUtf8{"limites_de_dos_bytes", "\xC2\x80\xDF\xBF", {{0x80, 2, true}, {0x7FF, 2, true}}, {}},
        CasoUtf8{
            "limites_de_tres_bytes", "\xE0\xA0\x80\xEF\xBF\xBF", {{0x800, 3, true}, {0xFFFF, 3, true}}, {}},
        CasoUtf8{
            "junto_a_los_sustitutos", "\xED\x9F\xBF\xEE\x80\x80", {{0xD7FF, 3, true}, {0xE000, 3, true}}, {}},
        CasoUtf8{"limites_de_cuatro_bytes",
                 "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
                 {{0x10000, 4, true}, {0x10FFFF, 4, true}},
                 {}},
        CasoUtf8{"continuacion_suelta",
                 "a\x80"
                 "b",
                 {{U'a', 1, true}, {R, 1, false}, {U'b', 1, true}},
                 1},
        CasoUtf8{"sobrelargo_de_dos",
                 "\xC0\xAF\xC1\xBF",
                 {{R, 1, false}, {R, 1, false}, {R, 1, false}, {R, 1, false}},
                 0},
        CasoUtf8{"sobrelargo_de_tres", "\xE0\x9F\xBF", {{R, 1, false}, {R, 1, false}, {R, 1, false}}, 0},
        CasoUtf8{"sobrelargo_de_cuatro",
                 "\xF0\x8F\xBF\xBF",
                 {{R, 1, false}, {R, 1, false}, {R, 1, false}, {R, 1, false}},
                 0},
        CasoUtf8{"sustituto_codificado", "\xED\xA0\x80", {{R, 1, false}, {R, 1, false}, {R, 1, false}}, 0},
        CasoUtf8{"mas_alla_de_10FFFF",
                 "\xF4\x90\x80\x80",
                 {{R, 1, false}, {R, 1, false}, {R, 1, false}, {R, 1, false}},
                 0},
        CasoUtf8{"bytes_que_nada_empiezan",
                 "\xF5\xF8\xFE\xFF",
                 {{R, 1, false}, {R, 1, false}, {R, 1, false}, {R, 1, false}},
                 0},
        CasoUtf8{"truncado_al_final", "x\xE2\x82", {{U'x', 1, true}, {R, 1, false}, {R, 1, false}}, 1},
        CasoUtf8{"truncado_antes_de_ascii",
                 "\xF0\x9F\x98"
                 "a",
                 {{R, 1, false}, {R, 1, false}, {R, 1, false}, {U'a', 1, true}},
                 0},
        CasoUtf8{"invalido_tras_valido", "ñ\xFF", {{0xF1, 2, true}, {R, 1, false}}, 2}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST(TextoUtf8, CadaValorEscalarVaYVuelve) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c == 0xD800) c = 0xE000;
    std::string escrito;
    agregar_utf8(escrito, c);
    const std::size_t largo = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    const CaracterUtf8 leido = leer_utf8(escrito, 0);
    if (escrito.size() != largo || leido.cp != c || leido.largo != largo || !leido.valido ||
        primer_byte_invalido(escrito)) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c);
      return;
    }
  }
}

// Whether texto starts with the bytes that the writer makes of some scalar value: the value is
// taken from the bits that the lead byte's form leaves free and written again.
bool empieza_con_un_caracter(std::string_view texto) {
  const auto b0 = static_cast<unsigned char>(texto[0]);
  const std::size_t largo = b0 < 0x80             ? 1
                            : (b0 & 0xE0) == 0xC0 ? 2
                            : (b0 & 0xF0) == 0xE0 ? 3
                            : (b0 & 0xF8) == 0xF0 ? 4
                                                  : 0;
  if (largo == 0 || texto.size() < largo) return false;
  constexpr unsigned char kLibres[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t c = b0 & kLibres[largo];
  for (std::size_t k = 1; k < largo; ++k) c = (c << 6) | (static_cast<unsigned char>(texto[k]) & 0x3F);
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  std::string escrito;
  agregar_utf8(escrito, c);
  return texto.substr(0, largo) == escrito;
}

// Whatever the bytes, a character is read exactly where the writer's bytes of it stand: no
// overlong form, encoded surrogate, value beyond U+10FFFF or cut sequence passes for one.
TEST(TextoUtf8, SoloLoQueElEscritorEscribeSeLeeComoCaracter) {
  const auto comprobar = [](const std::string& texto) {
    const CaracterUtf8 c = leer_utf8(texto, 0);
    bool bien = false;
    if (c.valido) {
      // What was read is a scalar value, and its bytes are the ones the writer makes of it.
      std::string escrito;
      agregar_utf8(escrito, c.cp);
      bien = c.cp <= 0x10FFFF && (c.cp < 0xD800 || c.cp > 0xDFFF) && escrito.size() == c.largo &&
             texto.compare(0, c.largo, escrito) == 0;
    } else {
      bien = !empieza_con_un_caracter(texto) && c.largo == 1 && c.cp == R;
    }
    if (!bien) ADD_FAILURE() << ::testing::PrintToString(texto);
    return bien;
  };
  // Every text of one and two bytes; three-byte texts behind the lead bytes at the edges of the
  // forms; four-byte ones behind every four-byte lead with the continuation bytes at the edges.
  for (unsigned a = 0; a < 256; ++a) {
    if (!comprobar(std::string(1, static_cast<char>(a)))) return;
    for (unsigned b = 0; b < 256; ++b) {
      if (!comprobar({static_cast<char>(a), static_cast<char>(b)})) return;
    }
  }
  for (const unsigned a : {0x80u, 0xC2u, 0xDFu, 0xE0u, 0xE1u, 0xEDu, 0xEEu, 0xEFu, 0xF0u, 0xF4u}) {
    for (unsigned b = 0; b < 256; ++b) {
      for (unsigned c = 0; c < 256; ++c) {
        if (!comprobar({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)})) return;
      }
    }
  }
  constexpr unsigned char kBordes[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  for (unsigned a = 0xF0; a <= 0xF7; ++a) {
    for (const unsigned char b : kBordes) {
      for (const unsigned char c : kBordes) {
        for (const unsigned char d : kBordes) {
          if (!comprobar(
                  {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)}))
            return;
        }
      }
    }
  }
}

// --- ASCII letter case -----------------------------------------------------------------------
// Header names, URL schemes, dot segments and executable paths are compared ignoring case in
// ASCII only; no locale and no Unicode folding may make two other characters equal.

struct CasoSinCaso {
  const char* nombre;
  std::string a;
  std::string b;
  bool iguales;
};

class TextoSinCasoAscii : public ::testing::TestWithParam<CasoSinCaso> {};

TEST_P(TextoSinCasoAscii, SoloLasLetrasAsciiSePliegan) {
  const CasoSinCaso& caso = GetParam();
  EXPECT_EQ(iguales_sin_caso_ascii(caso.a, caso.b), caso.iguales);
  EXPECT_EQ(iguales_sin_caso_ascii(caso.b, caso.a), caso.iguales);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, TextoSinCasoAscii,
    ::testing::Values(CasoSinCaso{"vacios", "", "", true},
                      CasoSinCaso{"cabecera", "AUTHORIZATION", "Authorization", true},
                      CasoSinCaso{"cabecera_distinta", "Authorisation", "Authorization", false},
                      CasoSinCaso{"esquema", "HTTPS://", "https://", true},
                      CasoSinCaso{"prefijo_no_basta", "https:/", "https://", false},
                      CasoSinCaso{"ruta", "C:\\Program Files\\Zelvo\\App.EXE",
                                  "c:\\program files\\zelvo\\app.exe", true},
                      CasoSinCaso{"utf8_no_se_pliega", "C:\\Ñandú\\app.exe", "c:\\ñandú\\app.exe", false},
                      CasoSinCaso{"latin1_no_se_pliega", "\xC4", "\xE4", false},
                      CasoSinCaso{"signos_a_32_de_distancia", "@[\\]^_", "`{|}~\x7F", false},
                      CasoSinCaso{"punto_codificado", "%2E", "%2e", true}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST(TextoSinCasoAscii, PuntosDeCodigoContraAscii) {
  EXPECT_TRUE(iguales_sin_caso_ascii(U"%2E", "%2e"));
  EXPECT_TRUE(iguales_sin_caso_ascii(U".%2E", ".%2e"));
  EXPECT_TRUE(iguales_sin_caso_ascii(U"", ""));
  EXPECT_FALSE(iguales_sin_caso_ascii(U"%2e", "%2e%2e"));
  // KELVIN SIGN and LATIN CAPITAL LETTER I WITH DOT ABOVE fold to k and i in Unicode, not here.
  EXPECT_FALSE(iguales_sin_caso_ascii(U"\u212A", "k"));
  EXPECT_FALSE(iguales_sin_caso_ascii(U"\u0130", "i"));
  EXPECT_FALSE(iguales_sin_caso_ascii(U"%2\u0130", "%2i"));
}

}  // namespace
}  // namespace agente
