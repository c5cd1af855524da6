// Server texts as the program shows them: on one line, without characters that cut or reorder
// the text around them, and bounded.
#include "comun/texto_mostrable.h"

#include <gtest/gtest.h>

#include <string>

#include "texto/texto.h"

namespace zelvo {
namespace {

struct Caso {
  const char* nombre;
  std::string texto;
  std::string mostrado;
};

class TextoMostrable : public ::testing::TestWithParam<Caso> {};

TEST_P(TextoMostrable, Tabla) { EXPECT_EQ(texto_mostrable(GetParam().texto, 20), GetParam().mostrado); }

INSTANTIATE_TEST_SUITE_P(
    Tabla, TextoMostrable,
    ::testing::Values(Caso{"SinCambios", "Ana María & Cía.", "Ana María & Cía."}, Caso{"Vacio", "", ""},
                      // What breaks the line reads as a blank.
                      Caso{"SaltosDeLinea", "a\nb\rc\r\nd", "a b c  d"},
                      Caso{"TabYOtrosEspaciosVerticales", "a\tb\vc\fd", "a b c d"},
                      Caso{"SeparadoresUnicode", "a\u0085b\u2028c\u2029d", "a b c d"},
                      // Every other control, NUL included, and the bidirectional controls show as U+FFFD.
                      Caso{"Nulo", std::string("a\0b", 3), "a\uFFFDb"},
                      Caso{"ControlesC0YSupr", "\x01\x1B\x1F\x7F", "\uFFFD\uFFFD\uFFFD\uFFFD"},
                      Caso{"ControlesC1", "a\u0080\u009Fb", "a\uFFFD\uFFFDb"},
                      Caso{"MarcasBidi", "\u200E\u200F\u061C", "\uFFFD\uFFFD\uFFFD"},
                      Caso{"IncrustacionesBidi", "a\u202A\u202B\u202C\u202D\u202Eb",
                           "a\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDb"},
                      Caso{"AislamientosBidi", "\u2066\u2067\u2068\u2069", "\uFFFD\uFFFD\uFFFD\uFFFD"},
                      Caso{"BytesQueNoSonUtf8", "a\xFF\xC3", "a\uFFFD\uFFFD"},
                      // Bounded: up to 20 characters as they are; beyond, 19 and "…".
                      Caso{"JustoEnElLimite", "12345678901234567890", "12345678901234567890"},
                      Caso{"UnoDeMas", "123456789012345678901", "1234567890123456789…"},
                      Caso{"CuentaCaracteresNoBytes", "ñññññññññññññññññññññ", "ñññññññññññññññññññ…"},
                      Caso{"LosReemplazosCuentanComoUno", "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\nx",
                           "                   …"}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST(TextoMostrable, UnTextoEnormeSeCortaSinRecorrerlo) {
  const std::string enorme(8 << 20, '\n');
  const std::string mostrado = texto_mostrable(enorme);
  EXPECT_EQ(agente::contar_caracteres(mostrado), LARGO_MAXIMO_TEXTO);
  EXPECT_TRUE(mostrado.ends_with(PUNTOS_SUSPENSIVOS));
  EXPECT_EQ(mostrado.find('\n'), std::string::npos);
}

TEST(TextoMostrable, LimitesPorClaseDeTexto) {
  EXPECT_EQ(agente::contar_caracteres(texto_mostrable(std::string(1000, 'n'), LARGO_MAXIMO_NOMBRE)), 80u);
  EXPECT_EQ(agente::contar_caracteres(texto_mostrable(std::string(1000, 'c'), LARGO_MAXIMO_CODIGO)), 40u);
  EXPECT_EQ(agente::contar_caracteres(texto_mostrable(std::string(1000, 't'))), 300u);
  EXPECT_EQ(texto_mostrable("abc", 1), "…");
  EXPECT_EQ(texto_mostrable("a", 1), "a");
  EXPECT_EQ(texto_mostrable("abc", 0), "");
}

}  // namespace
}  // namespace zelvo
