#include "agente/direccion.h"

#include <gtest/gtest.h>

namespace agente {
namespace {

struct CasoBase {
  std::string url_api;
  std::string base;
};

// What the URL standard makes of http and https addresses, trailing "/" then removed.
TEST(DireccionBaseApi, NormalizaComoElEstandarDeUrl) {
  const CasoBase casos[] = {
      {"https://api.example.com/api/v1", "https://api.example.com/api/v1"},
      // Blanks around it, trailing slashes.
      {"  https://api.example.com/api/v1/  ", "https://api.example.com/api/v1"},
      {"\thttps://api.example.com/api/v1///\r\n", "https://api.example.com/api/v1"},
      {"\xC2\xA0https://x.example/\xE3\x80\x80", "https://x.example"},  // NO-BREAK SPACE, IDEOGRAPHIC SPACE
      {std::string("\x01https://x.example\x1F", 19), "https://x.example"},
      // Scheme and host in lower case; the path keeps its case.
      {"HTTPS://API.Example.COM/Api/V1", "https://api.example.com/Api/V1"},
      {"hTTpS://x.example", "https://x.example"},
      // Ports: the default one drops, leading zeros go, an empty one is none.
      {"https://example.com:443/", "https://example.com"},
      {"https://example.com:0443", "https://example.com"},
      {"https://example.com:/api", "https://example.com/api"},
      {"https://example.com:80/", "https://example.com:80"},
      {"https://example.com:8443/api", "https://example.com:8443/api"},
      {"https://example.com:0", "https://example.com:0"},
      {"https://example.com:65535", "https://example.com:65535"},
      // Slashes: backslashes count as slashes, and any number of them may follow the scheme.
      {"https:\\\\example.com\\api\\v1\\", "https://example.com/api/v1"},
      {"https:example.com/api", "https://example.com/api"},
      {"https:/example.com", "https://example.com"},
      {"https:///example.com//", "https://example.com"},
      // Tabs and line breaks are removed anywhere.
      {"https://exa\tmple.com/a\nb\rc", "https://example.com/abc"},
      // Dot segments.
      {"https://example.com/a/./b/../c", "https://example.com/a/c"},
      {"https://example.com/a/%2e%2E/b/%2E", "https://example.com/b"},
      {"https://example.com/a/b/..", "https://example.com/a"},
      {"https://example.com/../../a", "https://example.com/a"},
      {"https://example.com/a/...", "https://example.com/a/..."},
      // Percent-encoding of path, query and fragment; existing escapes stay.
      {"https://example.com/a b/ñ/%41", "https://example.com/a%20b/%C3%B1/%41"},
      {"https://example.com/{x}^|\"<>`", "https://example.com/%7Bx%7D%5E|%22%3C%3E%60"},
      {"https://example.com/p?q=a b'c\"d{}#f g`'", "https://example.com/p?q=a%20b%27c%22d{}#f%20g%60'"},
      {"https://example.com?a#b", "https://example.com/?a#b"},
      {"https://example.com/x\xFFy", "https://example.com/x%EF%BF%BDy"},
      // Credentials: the last "@" ends them, the first ":" starts the password.
      {"https://user:p@ss:w@example.com/", "https://user:p%40ss%3Aw@example.com"},
      {"https://a b@example.com", "https://a%20b@example.com"},
      // Host names: percent-escapes decoded, lower-cased, "xn--" names kept.
      {"https://EX%41MPLE.com", "https://example.com"},
      {"https://example.com./", "https://example.com."},
      {"https://ex_ample-.com", "https://ex_ample-.com"},
      {"https://XN--NXASMQ6B.example", "https://xn--nxasmq6b.example"},
      {"https://xn--ls8h.example", "https://xn--ls8h.example"},
      // IPv4 in its other forms.
      {"https://192.168.0.1:8443", "https://192.168.0.1:8443"},
      {"https://0300.0250.0.1", "https://192.168.0.1"},
      {"https://0xC0.0xa8.0.0X1", "https://192.168.0.1"},
      {"https://3232235521", "https://192.168.0.1"},
      {"https://192.168.1", "https://192.168.0.1"},
      {"https://192.11010049", "https://192.168.0.1"},
      {"https://0x", "https://0.0.0.0"},
      {"https://1.2.3.4.", "https://1.2.3.4"},
      {"https://%31%32%37.0.0.1", "https://127.0.0.1"},
      {"https://example.0x1g", "https://example.0x1g"},  // "0x1g" is no number: a name
      // IPv6: compressed, lower case, an embedded IPv4 in hexadecimal.
      {"https://[2001:DB8:0:0:0:0:0:1]:8443/", "https://[2001:db8::1]:8443"},
      {"https://[2001:db8::]", "https://[2001:db8::]"},
      {"https://[0:0:0:0:0:0:0:0]", "https://[::]"},
      {"https://[1:0:0:2::3:0]", "https://[1::2:0:0:3:0]"},
      {"https://[1:0::2:0:0:0:3]", "https://[1:0:0:2::3]"},
      {"https://[0001:0002:0003:0004:0005:0006:0007:0008]", "https://[1:2:3:4:5:6:7:8]"},
      {"https://[::ffff:192.168.0.1]", "https://[::ffff:c0a8:1]"},
      {"https://[::1.2.3.4]", "https://[::102:304]"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.url_api);
    auto base = direccion_base_api(c.url_api);
    ASSERT_TRUE(base) << base.error().texto();
    EXPECT_EQ(*base, c.base);
  }
}

TEST(DireccionBaseApi, HttpSoloParaElPropioEquipo) {
  const CasoBase casos[] = {
      {"http://localhost:8000/api/v1/", "http://localhost:8000/api/v1"},
      {"HTTP://LOCALHOST", "http://localhost"},
      {"http://LocalHost:80/", "http://localhost"},
      {"http://%6C%6F%63%61%6C%68%6F%73%74/api", "http://localhost/api"},
      {"http:localhost:3000", "http://localhost:3000"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"http://127.1", "http://127.0.0.1"},
      {"http://0x7f.0.0.1", "http://127.0.0.1"},
      {"http://0177.0.0.1", "http://127.0.0.1"},
      {"http://2130706433/", "http://127.0.0.1"},
      {"http://127.0.0.1./", "http://127.0.0.1"},
      {"http://[::1]:3000/", "http://[::1]:3000"},
      {"http://[0:0:0:0:0:0:0:1]", "http://[::1]"},
      {"http://[::0:0001]", "http://[::1]"},
      {"http://user@[::1]", "http://user@[::1]"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.url_api);
    auto base = direccion_base_api(c.url_api);
    ASSERT_TRUE(base) << base.error().texto();
    EXPECT_EQ(*base, c.base);
  }
}

struct CasoRechazo {
  std::string url_api;
  std::string detalle;
};

TEST(DireccionBaseApi, RechazaConLaDireccionTalComoLlego) {
  const CasoRechazo casos[] = {
      // Scheme or host not allowed.
      {"http://example.com", "http://example.com (se exige HTTPS)"},
      {" http://api.example.com/ ", " http://api.example.com/  (se exige HTTPS)"},
      {"http://localhost.example", "http://localhost.example (se exige HTTPS)"},
      {"http://localhost.", "http://localhost. (se exige HTTPS)"},
      {"http://127.0.0.2", "http://127.0.0.2 (se exige HTTPS)"},
      {"http://0.0.0.0", "http://0.0.0.0 (se exige HTTPS)"},
      {"http://[::2]", "http://[::2] (se exige HTTPS)"},
      {"http://[::ffff:127.0.0.1]", "http://[::ffff:127.0.0.1] (se exige HTTPS)"},
      {"ftp://example.com", "ftp://example.com (se exige HTTPS)"},
      {"ws://localhost", "ws://localhost (se exige HTTPS)"},
      {"file:///C:/datos", "file:///C:/datos (se exige HTTPS)"},
      {"mailto:ana@muni.cl", "mailto:ana@muni.cl (se exige HTTPS)"},
      {"https+x://example.com", "https+x://example.com (se exige HTTPS)"},
      {"localhost:8000", "localhost:8000 (se exige HTTPS)"},
      // No scheme.
      {"", ": relative URL without a base"},
      {"   ", "   : relative URL without a base"},
      {"api.example.com/api/v1", "api.example.com/api/v1: relative URL without a base"},
      {"//api.example.com", "//api.example.com: relative URL without a base"},
      {"/api/v1", "/api/v1: relative URL without a base"},
      {"1https://x", "1https://x: relative URL without a base"},
      {"https", "https: relative URL without a base"},
      {"ht tps://x", "ht tps://x: relative URL without a base"},
      // Empty hosts.
      {"https://", "https://: empty host"},
      {"https:", "https:: empty host"},
      {"https:///", "https:///: empty host"},
      {"https://:443/api", "https://:443/api: empty host"},
      {"https://user@/", "https://user@/: empty host"},
      {"https://user:pw@:443", "https://user:pw@:443: empty host"},
      {"https://?x", "https://?x: empty host"},
      // Ports.
      {"https://example.com:65536", "https://example.com:65536: invalid port number"},
      {"https://example.com:99999999999999999999",
       "https://example.com:99999999999999999999: invalid port number"},
      {"https://example.com:8a", "https://example.com:8a: invalid port number"},
      {"https://example.com:-1", "https://example.com:-1: invalid port number"},
      {"https://example.com: 80", "https://example.com: 80: invalid port number"},
      {"https://example.com:80:80", "https://example.com:80:80: invalid port number"},
      // Characters a host may not hold, written or escaped.
      {"https://exa mple.com", "https://exa mple.com: invalid domain character"},
      {"https://exa%20mple.com", "https://exa%20mple.com: invalid domain character"},
      {"https://a<b.com", "https://a<b.com: invalid domain character"},
      {"https://a^b.com", "https://a^b.com: invalid domain character"},
      {"https://a|b.com", "https://a|b.com: invalid domain character"},
      {"https://a%2Fb.com", "https://a%2Fb.com: invalid domain character"},
      {"https://ex%zzample.com", "https://ex%zzample.com: invalid domain character"},
      {"https://ex%00ample.com", "https://ex%00ample.com: invalid domain character"},
      {"https://a]b.com", "https://a]b.com: invalid domain character"},
      // IPv4 and IPv6.
      {"https://1.2.3.4.5", "https://1.2.3.4.5: invalid IPv4 address"},
      {"https://256.0.0.1", "https://256.0.0.1: invalid IPv4 address"},
      {"https://1.2.3.256", "https://1.2.3.256: invalid IPv4 address"},
      {"https://1.2.65536", "https://1.2.65536: invalid IPv4 address"},
      {"https://4294967296", "https://4294967296: invalid IPv4 address"},
      {"https://0x100000000", "https://0x100000000: invalid IPv4 address"},
      {"https://1.2.3.09", "https://1.2.3.09: invalid IPv4 address"},
      {"https://1..2", "https://1..2: invalid IPv4 address"},
      {"https://foo.0x", "https://foo.0x: invalid IPv4 address"},
      {"https://[::1", "https://[::1: invalid IPv6 address"},
      {"https://[::1]x", "https://[::1]x: invalid IPv6 address"},
      {"https://[]", "https://[]: invalid IPv6 address"},
      {"https://[:1]", "https://[:1]: invalid IPv6 address"},
      {"https://[1:2:3:4:5:6:7:8:9]", "https://[1:2:3:4:5:6:7:8:9]: invalid IPv6 address"},
      {"https://[1:2:3:4:5:6:7]", "https://[1:2:3:4:5:6:7]: invalid IPv6 address"},
      {"https://[::1::]", "https://[::1::]: invalid IPv6 address"},
      {"https://[1:]", "https://[1:]: invalid IPv6 address"},
      {"https://[12345::]", "https://[12345::]: invalid IPv6 address"},
      {"https://[g::]", "https://[g::]: invalid IPv6 address"},
      {"https://[::127.0.0.01]", "https://[::127.0.0.01]: invalid IPv6 address"},
      {"https://[::1.2.3]", "https://[::1.2.3]: invalid IPv6 address"},
      {"https://[::1.2.3.256]", "https://[::1.2.3.256]: invalid IPv6 address"},
      {"https://[1:2:3:4:5:6:7:1.2.3.4]", "https://[1:2:3:4:5:6:7:1.2.3.4]: invalid IPv6 address"},
      {"https://[%3A%3A1]", "https://[%3A%3A1]: invalid IPv6 address"},
      // International names: only their "xn--" form, and a well-formed one.
      {"https://münchen.example",
       "https://münchen.example: international domain names are accepted only in "
       "their xn-- form"},
      {"https://m%C3%BCnchen.example",
       "https://m%C3%BCnchen.example: international domain names are accepted "
       "only in their xn-- form"},
      {"https://ex\xFF"
       "ample.com",
       "https://ex\xFF"
       "ample.com: international domain names are accepted only in "
       "their xn-- form"},
      {"https://xn--.example", "https://xn--.example: invalid international domain name"},
      {"https://xn--abc-.example", "https://xn--abc-.example: invalid international domain name"},
      {"https://xn--a-b_c.example", "https://xn--a-b_c.example: invalid international domain name"},
      {"https://xn--99999999999.example",
       "https://xn--99999999999.example: invalid international domain name"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.url_api);
    auto base = direccion_base_api(c.url_api);
    ASSERT_FALSE(base) << *base;
    const auto* no_permitida = base.error().como<ErrorApi::DireccionNoPermitida>();
    ASSERT_NE(no_permitida, nullptr) << base.error().texto();
    EXPECT_EQ(no_permitida->texto, c.detalle);
  }
}

TEST(DireccionBaseApi, ElTextoDelErrorLlevaElPrefijoDeSuVariante) {
  auto base = direccion_base_api("http://example.com");
  ASSERT_FALSE(base);
  EXPECT_EQ(base.error().texto(), "direccion no permitida: http://example.com (se exige HTTPS)");
}

struct CasoNavegador {
  std::string url;
  std::string abre;
};

// What reaches the browser is the standard's written form, never the text as it came: blanks
// around it gone, and blanks, quotes and every character outside ASCII percent-encoded.
TEST(DireccionNavegador, AbreLaFormaEscritaQueSeReviso) {
  const CasoNavegador casos[] = {
      {"https://portal.muni.test/app/vincular?codigo=WDJB",
       "https://portal.muni.test/app/vincular?codigo=WDJB"},
      {"https://portal.example", "https://portal.example/"},
      {"HTTPS://Portal.Example/Mi-Actividad", "https://portal.example/Mi-Actividad"},
      // White space around it, Unicode's included, is dropped.
      {" \t https://portal.example/x \r\n", "https://portal.example/x"},
      {"\u00A0https://portal.example/x", "https://portal.example/x"},
      {"\u3000https://portal.example/x\u2028\u0085", "https://portal.example/x"},
      // Inside, what a command line would split on comes back percent-encoded.
      {"https://portal.example/a b/\"x\"?q=\"1 2\"&r='3'#f \"g\"",
       "https://portal.example/a%20b/%22x%22?q=%221%202%22&r=%273%27#f%20%22g%22"},
      {"\u00A0https://portal.example/vincular?c=\"--x", "https://portal.example/vincular?c=%22--x"},
      {"https://portal.example/a\u00A0\u2028\u202Eb", "https://portal.example/a%C2%A0%E2%80%A8%E2%80%AEb"},
      {"https://portal.example/año?n=ñ#ü", "https://portal.example/a%C3%B1o?n=%C3%B1#%C3%BC"},
      {"https://portal.example/<x>{y}^`|", "https://portal.example/%3Cx%3E%7By%7D%5E%60|"},
      // Ports, dot segments and host forms as the standard writes them.
      {"https://portal.example:443/x", "https://portal.example/x"},
      {"https://portal.example:8443/x", "https://portal.example:8443/x"},
      {"https://portal.example/a/./b/../c", "https://portal.example/a/c"},
      {"https://EX%41MPLE.com/", "https://example.com/"},
      // Whole escapes stay as they are, in either case.
      {"https://portal.example/%41/%c3%b1?q=%7a%2F#%2f%25",
       "https://portal.example/%41/%c3%b1?q=%7a%2F#%2f%25"},
      {"https://0xC0.0xa8.0.1/", "https://192.168.0.1/"},
      {"https://[2001:DB8::1]/", "https://[2001:db8::1]/"},
      {"https://a`b.example/", "https://a`b.example/"},
      // Plain http only to this PC, as for the API.
      {"http://127.0.0.1:8080/activar", "http://127.0.0.1:8080/activar"},
      {"HTTP://LOCALHOST:80/", "http://localhost/"},
      {"http://127.1/", "http://127.0.0.1/"},
      {"http://[::1]:3000", "http://[::1]:3000/"},
      // Up to 2,048 characters.
      {"https://portal.example/" + std::string(2048 - 23, 'a'),
       "https://portal.example/" + std::string(2048 - 23, 'a')},
      {"  https://portal.example/" + std::string(2048 - 23, 'a') + "  ",
       "https://portal.example/" + std::string(2048 - 23, 'a')},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.url);
    const auto escrita = direccion_navegador(c.url);
    ASSERT_TRUE(escrita) << static_cast<int>(escrita.error());
    EXPECT_EQ(*escrita, c.abre);
    // Checking what is opened again gives the same text.
    EXPECT_EQ(direccion_navegador(*escrita).value_or(""), c.abre);
  }
}

struct CasoNoAbre {
  std::string url;
  RechazoNavegador motivo;
};

TEST(DireccionNavegador, NoAbreYDiceLaRazon) {
  using R = RechazoNavegador;
  const CasoNoAbre casos[] = {
      // Too long, written out or as received (refused before it is read).
      {"https://portal.example/" + std::string(2048 - 22, 'a'), R::demasiado_larga},
      {"https://portal.example/" + std::string(700, '"'), R::demasiado_larga},
      {"https://portal.example/" + std::string(4026, 'a'), R::demasiado_larga},
      {std::string(8193, ' '), R::demasiado_larga},
      {"https://portal.example/" + std::string(1 << 20, 'a'), R::demasiado_larga},
      // No absolute URL with a host.
      {"", R::no_es_url},
      {"   ", R::no_es_url},
      {"portal.example/x", R::no_es_url},
      {"//portal.example", R::no_es_url},
      {"/vincular", R::no_es_url},
      {"https:", R::no_es_url},
      {"https://", R::no_es_url},
      {"http://", R::no_es_url},
      {"https://:443/x", R::no_es_url},
      {"https://?x", R::no_es_url},
      {"https://exa mple.com", R::no_es_url},
      {"https://portal.example:99999/", R::no_es_url},
      {"https://[::1/", R::no_es_url},
      {"https://münchen.example/", R::no_es_url},
      // Another scheme, or http to another PC.
      {"http://portal.example/", R::esquema_no_permitido},
      {"hTtP://x", R::esquema_no_permitido},
      {"http://localhost.example/", R::esquema_no_permitido},
      {"http://127.0.0.2/", R::esquema_no_permitido},
      {"ftp://portal.example", R::esquema_no_permitido},
      {"file:///C:/Windows/notepad.exe", R::esquema_no_permitido},
      {"C:/Windows/notepad.exe", R::esquema_no_permitido},
      {"javascript:alert(1)", R::esquema_no_permitido},
      {"mailto:ana@muni.test", R::esquema_no_permitido},
      {"shell:startup", R::esquema_no_permitido},
      {"ms-settings:privacy", R::esquema_no_permitido},
      // Anything before an "@" in the authority.
      {"https://usuario@portal.example/", R::con_credenciales},
      {"https://usuario:clave@portal.example/", R::con_credenciales},
      {"https://@portal.example/", R::con_credenciales},
      {"https://portal.example@otro.example/", R::con_credenciales},
      {"http://x@127.0.0.1/", R::con_credenciales},
      // What the standard's parser would repair without a word.
      {"https://portal.example/a\tb", R::reparada},
      {"https://portal.example/a\nb", R::reparada},
      {"https://portal.ex\rample/", R::reparada},
      {"https://portal.example/\x01", R::reparada},
      {"\x01https://portal.example/", R::reparada},
      {std::string("https://portal.example/\0x", 25), R::reparada},
      {"https://portal.example/\x7F", R::reparada},
      {"https://portal.example/a\u0085b", R::reparada},
      {"https://portal.example/a\u009Bb", R::reparada},
      {"https://portal.example/\xFF", R::reparada},
      {"https:\\\\portal.example\\x", R::reparada},
      {"https://portal.example\\x", R::reparada},
      {"https://portal.example/x?a=\\b", R::reparada},
      {"\\\\servidor\\recurso", R::reparada},
      {"https:portal.example/", R::reparada},
      {"https:/portal.example/", R::reparada},
      {"https:///portal.example/", R::reparada},
      // A "%" that starts no escape, in the path, the query or the fragment.
      {"https://a.example/%zz", R::reparada},
      {"http://127.0.0.1/vincular?x=%", R::reparada},
      {"https://portal.example/%4", R::reparada},
      {"https://portal.example/a%", R::reparada},
      {"https://portal.example/%4g", R::reparada},
      {"https://portal.example/%%41", R::reparada},
      {"https://portal.example/%\u0661\u0661", R::reparada},
      {"https://portal.example/x?a=%4", R::reparada},
      {"https://portal.example/x?a=%zz&b=1", R::reparada},
      {"https://portal.example/x#%", R::reparada},
      {"https://portal.example/x#%4", R::reparada},
      {"https://portal.example/x#a%zz", R::reparada},
      // A host may keep a double quote, which would end the browser's argument.
      {"https://a\"b.example/", R::caracteres_no_seguros},
      {"https://a%22b.example/", R::caracteres_no_seguros},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.url.substr(0, 80));
    const auto escrita = direccion_navegador(c.url);
    ASSERT_FALSE(escrita) << *escrita;
    EXPECT_EQ(escrita.error(), c.motivo);
  }
}

}  // namespace
}  // namespace agente
