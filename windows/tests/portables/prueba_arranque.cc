// Start-up decisions: command line, data directory, API address, build number, configuration.
#include "win/mod/arranque.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zelvo {
namespace {

using std::nullopt;

struct CasoArgumentos {
  const char* nombre;
  std::vector<std::u16string> argumentos;
  ArgumentosPrograma esperado;
};

class Argumentos : public ::testing::TestWithParam<CasoArgumentos> {};

TEST_P(Argumentos, Tabla) { EXPECT_EQ(leer_argumentos(GetParam().argumentos), GetParam().esperado); }

INSTANTIATE_TEST_SUITE_P(
    Tabla, Argumentos,
    ::testing::Values(
        CasoArgumentos{"Ninguno", {}, {nullopt, false}},
        CasoArgumentos{"SlugYEstado", {u"--vincular", u"pruebas", u"--estado"}, {"pruebas", true}},
        CasoArgumentos{"VincularSeguidoDeEstado", {u"--vincular", u"--estado"}, {nullopt, true}},
        CasoArgumentos{"GanaElUltimo", {u"--vincular", u"a", u"--vincular", u"b"}, {"b", false}},
        CasoArgumentos{"VincularAlFinal", {u"--estado", u"--vincular"}, {nullopt, true}},
        CasoArgumentos{"UnGuionEsSlug", {u"--vincular", u"-x"}, {"-x", false}},
        CasoArgumentos{"DosGuionesSolosNoSonSlug", {u"--vincular", u"--"}, {nullopt, false}},
        CasoArgumentos{"GuionesSinMasNoSonSlug", {u"--vincular", u"--otro", u"x"}, {nullopt, false}},
        CasoArgumentos{"MayusculaIgnorada", {u"--Estado", u"--VINCULAR", u"x"}, {nullopt, false}},
        CasoArgumentos{"SlugTomadoNoEsInterruptor", {u"--vincular", u"-", u"--estado"}, {"-", true}},
        CasoArgumentos{
            "SlugNoUnicodeConPerdida", {u"--vincular", std::u16string(u"a\xD800")}, {"a\xEF\xBF\xBD", false}},
        CasoArgumentos{"SlugConAcentoYBlancos", {u"--vincular", u" Muní "}, {" Muní ", false}}),
    [](const auto& info) { return std::string(info.param.nombre); });

struct CasoCarpeta {
  const char* nombre;
  std::optional<std::string> localappdata;
  std::optional<std::string> userprofile;
  std::string esperado;
};

class CarpetaDatos : public ::testing::TestWithParam<CasoCarpeta> {};

TEST_P(CarpetaDatos, Tabla) {
  EXPECT_EQ(carpeta_datos(GetParam().localappdata, GetParam().userprofile), GetParam().esperado);
}

INSTANTIATE_TEST_SUITE_P(
    Tabla, CarpetaDatos,
    ::testing::Values(CasoCarpeta{"DesdeLocalAppData", "C:\\Users\\ana\\AppData\\Local", "C:\\Users\\ana",
                                  "C:\\Users\\ana\\AppData\\Local\\Zelvo Productividad"},
                      CasoCarpeta{"SeparadorFinal", "C:\\Datos\\", nullopt, "C:\\Datos\\Zelvo Productividad"},
                      CasoCarpeta{"SeparadoresFinalesSeQuitanTodos", "C:\\Datos/\\/", nullopt,
                                  "C:\\Datos\\Zelvo Productividad"},
                      // Set but empty counts as unset: never the root of the current drive, shared by every
                      // user of the PC.
                      CasoCarpeta{"LocalAppDataVacioPasaAUserProfile", "", "C:\\Users\\ana",
                                  "C:\\Users\\ana\\AppData\\Local\\Zelvo Productividad"},
                      CasoCarpeta{"AmbosVaciosEsLaCarpetaActual", "", "", ".\\Zelvo Productividad"},
                      CasoCarpeta{"UserProfileVacioEsLaCarpetaActual", nullopt, "", ".\\Zelvo Productividad"},
                      CasoCarpeta{"SoloUserProfileConSeparador", nullopt, "C:\\Users\\ana\\",
                                  "C:\\Users\\ana\\\\AppData\\Local\\Zelvo Productividad"},
                      CasoCarpeta{"SoloUserProfile", nullopt, "D:\\Perfiles\\José",
                                  "D:\\Perfiles\\José\\AppData\\Local\\Zelvo Productividad"},
                      CasoCarpeta{"NingunoEsLaCarpetaActual", nullopt, nullopt, ".\\Zelvo Productividad"}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST(UrlApi, EntornoRecortadoPrimero) {
  EXPECT_EQ(url_api("  http://127.0.0.1:9/api/v1\t", "https://registro/api/v1"), "http://127.0.0.1:9/api/v1");
}

TEST(UrlApi, EntornoEnBlancoDejaElRegistro) {
  EXPECT_EQ(url_api(" \t\u3000", " https://registro.example/api/v1 "), "https://registro.example/api/v1");
}

TEST(UrlApi, AmbosEnBlancoOAusentesDanLaPredeterminada) {
  EXPECT_EQ(url_api("  ", " "), URL_API_PREDETERMINADA);
  EXPECT_EQ(url_api(nullopt, nullopt), URL_API_PREDETERMINADA);
  EXPECT_TRUE(URL_API_PREDETERMINADA.starts_with("https://"));
  EXPECT_TRUE(URL_API_PREDETERMINADA.ends_with("/api/v1"));
}

TEST(UrlApi, NoSeValidaAqui) { EXPECT_EQ(url_api("no es una url", nullopt), "no es una url"); }

struct CasoCompilacion {
  std::optional<std::string> texto;
  std::uint32_t esperado;
};

class Compilacion : public ::testing::TestWithParam<CasoCompilacion> {};

TEST_P(Compilacion, Tabla) { EXPECT_EQ(numero_compilacion(GetParam().texto), GetParam().esperado); }

INSTANTIATE_TEST_SUITE_P(Tabla, Compilacion,
                         ::testing::Values(CasoCompilacion{"19045", 19045}, CasoCompilacion{"+22631", 22631},
                                           CasoCompilacion{"0", 0}, CasoCompilacion{"007", 7},
                                           CasoCompilacion{"4294967295", 4294967295u},
                                           CasoCompilacion{"4294967296", 0},
                                           CasoCompilacion{"99999999999999999999", 0},
                                           CasoCompilacion{" 19045", 0}, CasoCompilacion{"19045 ", 0},
                                           CasoCompilacion{"19045a", 0}, CasoCompilacion{"-1", 0},
                                           CasoCompilacion{"+", 0}, CasoCompilacion{"++1", 0},
                                           CasoCompilacion{"", 0}, CasoCompilacion{nullopt, 0}));

TEST(VersionSo, DiezPuntoCeroYCompilacion) {
  EXPECT_EQ(version_so(19045), "10.0.19045");
  EXPECT_EQ(version_so(0), "10.0.0");
}

TEST(NombreEquipo, EntornoOWindows) {
  EXPECT_EQ(nombre_equipo("PC-ANA"), "PC-ANA");
  EXPECT_EQ(nombre_equipo(""), "");
  EXPECT_EQ(nombre_equipo(nullopt), "Windows");
}

TEST(LeerConfig, MiembrosDelProgramaYTiemposPredeterminados) {
  const auto config = leer_config(
      {"http://127.0.0.1:8080/api/v1", "C:\\Datos\\Zelvo Productividad", "PC-Ñandú", "10.0.19045"});
  ASSERT_TRUE(config.has_value()) << config.error();
  EXPECT_EQ(config->urlApi, "http://127.0.0.1:8080/api/v1");
  EXPECT_EQ(config->dirDatos, "C:\\Datos\\Zelvo Productividad");
  EXPECT_EQ(config->nombreEquipo, "PC-Ñandú");
  EXPECT_EQ(config->versionAgente, "0.1.0");
  EXPECT_EQ(config->versionSo, "10.0.19045");
  EXPECT_EQ(config->plataforma, "windows");
  EXPECT_FALSE(config->dominiosSoportados);
  EXPECT_EQ(config->intervaloLatidoSeg, 60u);
  EXPECT_EQ(config->tickMs, 500u);
  EXPECT_EQ(config->esperaBaseMs, 2000u);
  EXPECT_EQ(config->esperaMaxMs, 300000u);
}

}  // namespace
}  // namespace zelvo
