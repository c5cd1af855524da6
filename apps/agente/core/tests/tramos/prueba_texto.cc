#include "texto/texto.h"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <string>
#include <string_view>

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

}  // namespace
}  // namespace agente
