// Environment variables as start-up reads them (COMPUTERNAME, LOCALAPPDATA, ZELVO_API_URL...).
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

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

}  // namespace
}  // namespace zelvo
