// utf8proc gives the Unicode case mapping the core needs (domains are lower-cased in full).
#include <gtest/gtest.h>
#include <utf8proc.h>

#include <string>

namespace {

std::string minusculas(const std::string& texto) {
  std::string salida;
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(texto.data());
  utf8proc_ssize_t resto = static_cast<utf8proc_ssize_t>(texto.size());
  while (resto > 0) {
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(p, resto, &cp);
    if (n <= 0) return "<invalido>";
    utf8proc_uint8_t buf[4];
    const utf8proc_ssize_t m = utf8proc_encode_char(utf8proc_tolower(cp), buf);
    salida.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(m));
    p += n;
    resto -= n;
  }
  return salida;
}

TEST(Utf8proc, PasaAMinusculas) {
  EXPECT_EQ(minusculas("ÁÉÍÓÚ"), "áéíóú");
  EXPECT_EQ(minusculas("ÑANDÚ.CL"), "ñandú.cl");
  EXPECT_EQ(minusculas("ΣΑΣ"), "σασ");
}

TEST(Utf8proc, RechazaUtf8Invalido) { EXPECT_EQ(minusculas("a\xC3"), "<invalido>"); }

TEST(Utf8proc, ConoceLosEspaciosDeUnicode) {
  // U+3000 IDEOGRAPHIC SPACE is White_Space; the category tells it.
  EXPECT_EQ(utf8proc_category(0x3000), UTF8PROC_CATEGORY_ZS);
  EXPECT_EQ(utf8proc_category(U'a'), UTF8PROC_CATEGORY_LL);
}

}  // namespace
