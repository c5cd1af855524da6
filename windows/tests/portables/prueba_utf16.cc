// The one pair of conversions between the program's UTF-8 and the UTF-16 of Windows.
#include "comun/utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace zelvo {
namespace {

TEST(Utf16, IdaYVueltaSinPerdida) {
  for (const std::string t : {"", "abc", "Sin conexión · 12 pendientes", "Vinculando…", "😀 x"}) {
    EXPECT_EQ(desde_utf16(a_utf16(t)), t);
  }
  EXPECT_EQ(a_utf16("😀"), std::u16string(u"\xD83D\xDE00"));
}

TEST(Utf16, SustitutoSueltoPasaASerReemplazo) {
  EXPECT_EQ(desde_utf16(std::u16string(u"a\xD800"
                                       u"b")),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(desde_utf16(std::u16string(u"\xDC00")), "\xEF\xBF\xBD");
  EXPECT_EQ(desde_utf16(std::u16string(u"x\xD83D")), "x\xEF\xBF\xBD");
}

TEST(Utf16, Utf8InvalidoPasaASerReemplazo) {
  EXPECT_EQ(a_utf16("a\xFF"), std::u16string(u"a\xFFFD"));
  EXPECT_EQ(a_utf16("\xC3"), std::u16string(u"\xFFFD"));
}

TEST(Utf16, HastaNulo) {
  const std::u16string con_nulo(u"ab\0cd", 5);
  EXPECT_EQ(hasta_nulo(con_nulo), std::u16string_view(u"ab"));
  EXPECT_EQ(hasta_nulo(u"abc"), std::u16string_view(u"abc"));
}

}  // namespace
}  // namespace zelvo
