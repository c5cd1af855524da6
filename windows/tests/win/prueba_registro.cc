// The registry routines and start at logon against Wine's real registry, with the current
// user's hive redirected to a scratch key for each test.
#include <gtest/gtest.h>

#include <string>

#include "soporte/registro_temporal_win.h"
#include "win/sistema/inicio_automatico_win.h"
#include "win/sistema/registro_win.h"

namespace zelvo {
namespace {

using pruebas::HkcuTemporal;

// The program's settings key; leer_ajuste reads its values from here, as the tests below show.
constexpr const char* CLAVE = "Software\\Veltrane\\ZelvoProductividad";

// Each test constructs its own HkcuTemporal, so tests such as GuardarCreaLaClave can rely on CLAVE
// being absent at the start.
class Registro : public ::testing::Test {
 protected:
  HkcuTemporal hkcu_;
};

TEST_F(Registro, GuardarYLeerTextoConAcentosYFueraDelPlanoBasico) {
  // The emoji lies outside the basic plane and becomes a surrogate pair in UTF-16, so the round
  // trip checks the pairing both ways.
  ASSERT_TRUE(guardar_valor_registro(CLAVE, "ultimoSlug", "muni-ñandú-😀"));
  EXPECT_EQ(leer_valor_registro(HKEY_CURRENT_USER, CLAVE, "ultimoSlug"), "muni-ñandú-😀");
  EXPECT_EQ(leer_ajuste("ultimoSlug"), "muni-ñandú-😀");
}

TEST_F(Registro, SeGuardaComoRegSzConSuNulo) {
  ASSERT_TRUE(guardar_valor_registro(CLAVE, "portalBase", "https://p"));
  const auto crudo = HkcuTemporal::leer_crudo(CLAVE, "portalBase");
  ASSERT_TRUE(crudo);
  EXPECT_EQ(crudo->tipo, static_cast<DWORD>(REG_SZ));
  // The 9 characters plus NUL make 10 units, so 20 bytes are stored.
  EXPECT_EQ(crudo->unidades, std::wstring(L"https://p", 10));  // terminator included
}

TEST_F(Registro, GuardarCreaLaClave) {
  EXPECT_FALSE(HkcuTemporal::existe_clave(CLAVE));
  ASSERT_TRUE(guardar_valor_registro(CLAVE, "apiUrl", "x"));
  EXPECT_TRUE(HkcuTemporal::existe_clave(CLAVE));
}

TEST_F(Registro, AusenteOClaveAusenteEsNinguno) {
  EXPECT_EQ(leer_valor_registro(HKEY_CURRENT_USER, CLAVE, "apiUrl"), std::nullopt);
  EXPECT_EQ(leer_ajuste("apiUrl"), std::nullopt);
  // The key now exists but the value does not, and that gives the same nullopt as a missing key.
  ASSERT_TRUE(guardar_valor_registro(CLAVE, "otro", "x"));
  EXPECT_EQ(leer_ajuste("apiUrl"), std::nullopt);
}

TEST_F(Registro, ValorVacioEsNinguno) {
  // An empty text is stored as its NUL alone: two bytes, read as "", which a setting takes as
  // not set.
  ASSERT_TRUE(guardar_valor_registro(CLAVE, "apiUrl", ""));
  EXPECT_EQ(leer_valor_registro(HKEY_CURRENT_USER, CLAVE, "apiUrl"), "");
  // The raw reader returns "" while leer_ajuste maps empty text to nullopt.
  EXPECT_EQ(leer_ajuste("apiUrl"), std::nullopt);
  // No data at all is no value.
  HkcuTemporal::escribir_crudo(CLAVE, "cero", REG_BINARY, nullptr, 0);
  // Zero bytes of data give nullopt, unlike the 2 bytes of an empty string, which give "".
  EXPECT_EQ(leer_valor_registro(HKEY_CURRENT_USER, CLAVE, "cero"), std::nullopt);
}

TEST_F(Registro, SinNuloFinalSeLeenTodasLasUnidades) {
  const wchar_t datos[] = {L'a', L'b', L'c'};
  HkcuTemporal::escribir_crudo(CLAVE, "sinNulo", REG_SZ, datos, sizeof datos);
  // Six bytes with no terminator are read in full as three units.
  EXPECT_EQ(leer_valor_registro(HKEY_CURRENT_USER, CLAVE, "sinNulo"), "abc");
}

TEST_F(Registro, HastaElPrimerNulo) {
  const wchar_t datos[] = {L'a', L'b', L'\0', L'c', L'\0'};
  HkcuTemporal::escribir_crudo(CLAVE, "multi", REG_MULTI_SZ, datos, sizeof datos);
  // Only the first string of a multi-string survives, because reading stops at the first NUL.
  EXPECT_EQ(leer_valor_registro(HKEY_CURRENT_USER, CLAVE, "multi"), "ab");
}

TEST_F(Registro, CualquierTipoSeLeeComoTexto) {
  const wchar_t expandible[] = L"%TEMP%\\x";
  HkcuTemporal::escribir_crudo(CLAVE, "expandible", REG_EXPAND_SZ, expandible, sizeof expandible);
  EXPECT_EQ(leer_valor_registro(HKEY_CURRENT_USER, CLAVE, "expandible"), "%TEMP%\\x");  // not expanded
  const DWORD numero = 0x00420041;  // "AB" as UTF-16 units
  HkcuTemporal::escribir_crudo(CLAVE, "numero", REG_DWORD, &numero, sizeof numero);
  // The type is ignored. The DWORD's little-endian bytes 41 00 42 00 read as units 0x0041 and
  // 0x0042, "A" and "B".
  EXPECT_EQ(leer_valor_registro(HKEY_CURRENT_USER, CLAVE, "numero"), "AB");
}

TEST_F(Registro, TamanoImparYSustitutosSueltos) {
  const unsigned char impar[] = {'h', 0, 'i', 0, 'x'};
  HkcuTemporal::escribir_crudo(CLAVE, "impar", REG_BINARY, impar, sizeof impar);
  // Five bytes: the two full units give "hi", and the odd last byte still comes out as "x".
  EXPECT_EQ(leer_valor_registro(HKEY_CURRENT_USER, CLAVE, "impar"), "hix");
  const wchar_t roto[] = {L'a', static_cast<wchar_t>(0xD800), L'b', L'\0'};
  HkcuTemporal::escribir_crudo(CLAVE, "roto", REG_SZ, roto, sizeof roto);
  // The lone high surrogate becomes U+FFFD, which is EF BF BD in UTF-8. The literal is split so
  // that "b" is not taken as another hex digit of the escape.
  EXPECT_EQ(leer_valor_registro(HKEY_CURRENT_USER, CLAVE, "roto"),
            "a\xEF\xBF\xBD"
            "b");
}

TEST_F(Registro, UnSoloByteCuentaComoVacio) {
  const unsigned char uno[] = {'x'};
  HkcuTemporal::escribir_crudo(CLAVE, "uno", REG_BINARY, uno, sizeof uno);
  // A single byte counts as no data, unlike the 5-byte odd case above.
  EXPECT_EQ(leer_valor_registro(HKEY_CURRENT_USER, CLAVE, "uno"), std::nullopt);
}

TEST_F(Registro, BorrarQuitaElValorYCreaLaClaveSiFalta) {
  EXPECT_FALSE(HkcuTemporal::existe_clave(CLAVE));
  // Deleting creates the key as a side effect even when nothing was there to delete.
  borrar_valor_registro(CLAVE, "portalBase");  // missing value and key: no failure
  EXPECT_TRUE(HkcuTemporal::existe_clave(CLAVE));
  ASSERT_TRUE(guardar_valor_registro(CLAVE, "portalBase", "https://p"));
  borrar_valor_registro(CLAVE, "portalBase");
  EXPECT_EQ(leer_ajuste("portalBase"), std::nullopt);
}

TEST_F(Registro, NombresSinDistincionDeMayusculas) {
  ASSERT_TRUE(guardar_valor_registro(CLAVE, "apiUrl", "https://a/api/v1"));
  // Registry value names match without regard to case.
  EXPECT_EQ(leer_ajuste("APIURL"), "https://a/api/v1");
}

TEST_F(Registro, LecturaDeHklm) {
  // Wine sets the build number of the Windows version it imitates.
  const auto compilacion = leer_valor_registro(HKEY_LOCAL_MACHINE, CLAVE_VERSION_WINDOWS, VALOR_COMPILACION);
  ASSERT_TRUE(compilacion);
  EXPECT_FALSE(compilacion->empty());
}

// The current user's Run key; inicio_automatico_activo looks at the value named ZelvoProductividad
// under it.
constexpr const char* RUN = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

void escribir_run(const std::string& valor) {
  ASSERT_TRUE(guardar_valor_registro(RUN, "ZelvoProductividad", valor));
}

TEST_F(Registro, RutaDelEjecutable) {
  const std::string ruta = ruta_ejecutable();
  EXPECT_TRUE(ruta.ends_with(".exe")) << ruta;
  // The path carries no quotes, so callers wrap it themselves, as the Run values below do.
  EXPECT_EQ(ruta.find('"'), std::string::npos);
}

TEST_F(Registro, InicioAutomaticoSegunElValorRun) {
  EXPECT_FALSE(inicio_automatico_activo());
  const std::string ruta = ruta_ejecutable();
  escribir_run("\"" + ruta + "\"");
  EXPECT_TRUE(inicio_automatico_activo());
  std::string otra_caja = ruta;
  // An uppercased, unquoted copy still counts as active, so the match ignores both case and
  // surrounding quotes.
  for (char& c : otra_caja) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  escribir_run(otra_caja);
  EXPECT_TRUE(inicio_automatico_activo());
  // Spaces around the quoted path are ignored.
  escribir_run("  \"" + ruta + "\"  ");
  EXPECT_TRUE(inicio_automatico_activo());
  // Any trailing argument makes the value no longer equal to the path alone, so it does not count.
  escribir_run("\"" + ruta + "\" --estado");
  EXPECT_FALSE(inicio_automatico_activo());
  // A quoted path to some other executable does not count.
  escribir_run("\"C:\\otra\\carpeta\\zelvo-productividad.exe\"");
  EXPECT_FALSE(inicio_automatico_activo());
}

}  // namespace
}  // namespace zelvo
