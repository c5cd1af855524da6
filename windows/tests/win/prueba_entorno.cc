// Environment variables as start-up reads them (COMPUTERNAME, LOCALAPPDATA, ZELVO_API_URL...).
#include <windows.h>
// windows.h first: the shell header builds on it.
#include <shlobj.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "comun/utf16_win.h"
#include "win/mod/arranque_win.h"

namespace zelvo {
namespace {

// Sets a variable of this process for the test's lifetime (null: unset).
class VariableDePrueba {
 public:
  VariableDePrueba(const wchar_t* nombre, const wchar_t* valor) : nombre_(nombre) {
    SetEnvironmentVariableW(nombre_, valor);
  }
  ~VariableDePrueba() { SetEnvironmentVariableW(nombre_, nullptr); }
  VariableDePrueba(const VariableDePrueba&) = delete;
  VariableDePrueba& operator=(const VariableDePrueba&) = delete;

 private:
  const wchar_t* nombre_;
};

TEST(Entorno, AusenteVaciaYConTexto) {
  const VariableDePrueba ausente(L"ZELVO_PRUEBA_AUSENTE", nullptr);
  const VariableDePrueba vacia(L"ZELVO_PRUEBA_VACIA", L"");
  const VariableDePrueba llena(L"ZELVO_PRUEBA_LLENA", L"Equipo-ñ");
  EXPECT_EQ(variable_entorno("ZELVO_PRUEBA_AUSENTE"), std::nullopt);
  // Read right after a variable that is not there: the empty one is still set.
  EXPECT_EQ(variable_entorno("ZELVO_PRUEBA_VACIA"), std::optional<std::string>(""));
  EXPECT_EQ(variable_entorno("ZELVO_PRUEBA_LLENA"), std::optional<std::string>("Equipo-ñ"));
}

// Gives a variable of this process another value (null: unset) and puts the old one back.
class VariableCambiada {
 public:
  VariableCambiada(const wchar_t* nombre, const wchar_t* valor) : nombre_(nombre) {
    const DWORD necesario = GetEnvironmentVariableW(nombre_, nullptr, 0);
    if (necesario > 0) {
      anterior_.emplace(necesario, L'\0');
      anterior_->resize(GetEnvironmentVariableW(nombre_, anterior_->data(), necesario));
    }
    SetEnvironmentVariableW(nombre_, valor);
  }
  ~VariableCambiada() { SetEnvironmentVariableW(nombre_, anterior_ ? anterior_->c_str() : nullptr); }
  VariableCambiada(const VariableCambiada&) = delete;
  VariableCambiada& operator=(const VariableCambiada&) = delete;

 private:
  const wchar_t* nombre_;
  std::optional<std::wstring> anterior_;
};

std::string local_appdata_de_windows() {
  wchar_t ruta[MAX_PATH] = {};
  if (SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, ruta) != S_OK) return {};
  return estrecho(ruta);
}

TEST(CarpetaDatos, LaCarpetaLocalDeWindowsEsAbsoluta) {
  const std::optional<std::string> carpeta = carpeta_appdata_local();
  ASSERT_TRUE(carpeta);
  EXPECT_TRUE(es_base_absoluta(*carpeta)) << *carpeta;
  EXPECT_EQ(*carpeta, local_appdata_de_windows());
}

// A drive with no folder and an empty profile: the data goes to the folder Windows keeps for the
// user, never to the drive's root.
TEST(CarpetaDatos, SinRutaAbsolutaEnElEntornoEsLaDeWindows) {
  const VariableCambiada localappdata(L"LOCALAPPDATA", L"C:");
  const VariableCambiada userprofile(L"USERPROFILE", L"");
  const DatosConfig datos = datos_config();
  ASSERT_TRUE(datos.carpeta_datos);
  EXPECT_EQ(*datos.carpeta_datos, local_appdata_de_windows() + "\\Zelvo Productividad");
}

}  // namespace
}  // namespace zelvo
