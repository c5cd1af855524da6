// Windows error texts from the system's real message table.
#include <gtest/gtest.h>

#include <string>

#include "win/sistema/error_windows_win.h"
#include "win/sistema/reglas.h"

namespace zelvo {
namespace {

// Wine's and Windows' English messages differ in wording; both end in a full stop followed by
// the line break this code removes.
void es_mensaje_y_codigo(const std::string& texto, const std::string& codigo) {
  const std::string sufijo = " (" + codigo + ")";
  ASSERT_TRUE(texto.ends_with(sufijo)) << texto;
  const std::string mensaje = texto.substr(0, texto.size() - sufijo.size());
  EXPECT_FALSE(mensaje.empty());
  EXPECT_TRUE(mensaje.ends_with(".")) << texto;
  EXPECT_EQ(mensaje.find_first_of("\r\n"), std::string::npos) << texto;
}

TEST(ErrorWindows, CodigosConMensaje) {
  es_mensaje_y_codigo(texto_error_windows(hresult_de_win32(ERROR_ACCESS_DENIED)), "0x80070005");
  es_mensaje_y_codigo(texto_error_windows(hresult_de_win32(ERROR_FILE_NOT_FOUND)), "0x80070002");
  es_mensaje_y_codigo(texto_error_windows(hresult_de_win32(ERROR_NOT_FOUND)), "0x80070490");
  const std::string acceso = texto_error_windows(0x80070005u);
  EXPECT_TRUE(acceso == "Access denied. (0x80070005)" || acceso == "Access is denied. (0x80070005)")
      << acceso;
}

TEST(ErrorWindows, CeroEsElTextoDeExito) { es_mensaje_y_codigo(texto_error_windows(0), "0x00000000"); }

TEST(ErrorWindows, SinMensajeSoloElCodigo) {
  EXPECT_EQ(mensaje_sistema(0x8007FFFFu), std::nullopt);
  EXPECT_EQ(texto_error_windows(0x8007FFFFu), "0x8007FFFF");
}

TEST(ErrorWindows, NtstatusSeBuscaEnNtdll) {
  // The failure bit with the NTSTATUS bit: looked up in ntdll's table under 0xC0000022. Wine's
  // ntdll has no message table, Windows' has: either way the code is shown as given.
  const std::string texto = texto_error_windows(0xD0000022u);
  EXPECT_TRUE(texto == "0xD0000022" || texto.ends_with(" (0xD0000022)")) << texto;
}

TEST(ErrorWindows, UltimoErrorComoHresult) {
  SetLastError(ERROR_NOT_FOUND);
  EXPECT_EQ(hresult_ultimo_error(), 0x80070490u);
  SetLastError(0);
  EXPECT_EQ(hresult_ultimo_error(), 0u);
}

}  // namespace
}  // namespace zelvo
