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
  std::optional<std::string> esperado;
  // What Windows reports as the user's local application-data folder.
  std::optional<std::string> appdata_local = "C:\\Users\\ana\\AppData\\Local";
};

class CarpetaDatos : public ::testing::TestWithParam<CasoCarpeta> {};

TEST_P(CarpetaDatos, Tabla) {
  const CasoCarpeta& c = GetParam();
  EXPECT_EQ(carpeta_datos(c.localappdata, c.userprofile, c.appdata_local), c.esperado);
}

// Where Windows' own folder is what the program ends up with.
constexpr const char* kDeWindows = "C:\\Users\\ana\\AppData\\Local\\Zelvo Productividad";

INSTANTIATE_TEST_SUITE_P(
    Tabla, CarpetaDatos,
    ::testing::Values(
        CasoCarpeta{"DesdeLocalAppData", "C:\\Users\\ana\\AppData\\Local", "C:\\Users\\ana",
                    "C:\\Users\\ana\\AppData\\Local\\Zelvo Productividad"},
        CasoCarpeta{"SeparadorFinal", "C:\\Datos\\", nullopt, "C:\\Datos\\Zelvo Productividad"},
        CasoCarpeta{"SeparadoresFinalesSeQuitanTodos", "C:\\Datos/\\/", nullopt,
                    "C:\\Datos\\Zelvo Productividad"},
        CasoCarpeta{"BarrasNormales", "d:/Perfiles/ana", nullopt, "d:/Perfiles/ana\\Zelvo Productividad"},
        CasoCarpeta{"Unc", "\\\\servidor\\perfiles\\ana", nullopt,
                    "\\\\servidor\\perfiles\\ana\\Zelvo Productividad"},
        CasoCarpeta{"UncRaizDelRecurso", "\\\\servidor\\ana\\", nullopt,
                    "\\\\servidor\\ana\\Zelvo Productividad"},
        // Set but empty counts as unset: never the root of the current drive, shared by every
        // user of the PC.
        CasoCarpeta{"LocalAppDataVacioPasaAUserProfile", "", "C:\\Users\\ana",
                    "C:\\Users\\ana\\AppData\\Local\\Zelvo Productividad"},
        CasoCarpeta{"SoloUserProfileConSeparador", nullopt, "C:\\Users\\ana\\",
                    "C:\\Users\\ana\\\\AppData\\Local\\Zelvo Productividad"},
        CasoCarpeta{"SoloUserProfile", nullopt, "D:\\Perfiles\\José",
                    "D:\\Perfiles\\José\\AppData\\Local\\Zelvo Productividad"},
        // A base that is not an absolute path of its own gives way to the next.
        CasoCarpeta{"UnidadSinRutaPasaAUserProfile", "C:", "D:\\Perfiles\\ana",
                    "D:\\Perfiles\\ana\\AppData\\Local\\Zelvo Productividad"},
        CasoCarpeta{"UnidadSinRutaNiPerfilEsLaDeWindows", "C:", nullopt, kDeWindows},
        CasoCarpeta{"RaizDeUnidad", "C:\\", nullopt, kDeWindows},
        CasoCarpeta{"RaizDeUnidadConBarras", "C:\\\\/", nullopt, kDeWindows},
        CasoCarpeta{"RaizDeLaUnidadActual", "\\", nullopt, kDeWindows},
        CasoCarpeta{"DesdeLaRaizDeLaUnidadActual", "\\Datos\\ana", nullopt, kDeWindows},
        CasoCarpeta{"RelativaALaUnidad", "C:foo", nullopt, kDeWindows},
        CasoCarpeta{"Relativa", "Datos\\ana", nullopt, kDeWindows},
        CasoCarpeta{"Punto", ".", nullopt, kDeWindows},
        CasoCarpeta{"PasoAtras", "C:\\Users\\..", nullopt, kDeWindows},
        CasoCarpeta{"PasoAtrasEnMedio", "C:\\Users\\..\\ana", nullopt, kDeWindows},
        CasoCarpeta{"PasoPunto", "C:\\Users\\.\\ana", nullopt, kDeWindows},
        CasoCarpeta{"FlujoDeArchivo", "C:\\Users\\ana:flujo", nullopt, kDeWindows},
        CasoCarpeta{"UncSinRecurso", "\\\\servidor", nullopt, kDeWindows},
        CasoCarpeta{"UncSinRecursoConBarra", "\\\\servidor\\", nullopt, kDeWindows},
        CasoCarpeta{"UncSinServidor", "\\\\\\recurso\\ana", nullopt, kDeWindows},
        CasoCarpeta{"RutaLiteral", "\\\\?\\C:\\Users\\ana\\AppData\\Local", nullopt, kDeWindows},
        CasoCarpeta{"Dispositivo", "\\\\.\\C:\\Users\\ana", nullopt, kDeWindows},
        CasoCarpeta{"PerfilUnidadSinRuta", nullopt, "C:", kDeWindows},
        CasoCarpeta{"PerfilRaizDeUnidad", "", "C:\\", kDeWindows},
        CasoCarpeta{"PerfilRelativo", "C:", "ana", kDeWindows},
        CasoCarpeta{"AmbosVaciosEsLaDeWindows", "", "", kDeWindows},
        CasoCarpeta{"NingunoEsLaDeWindows", nullopt, nullopt, kDeWindows},
        // Windows' folder is checked like the others.
        CasoCarpeta{"LaDeWindowsRelativa", nullopt, nullopt, nullopt, ".\\AppData"},
        // Without any, no folder at all: never the current directory.
        CasoCarpeta{"AmbosVaciosYSinLaDeWindows", "", "", nullopt, nullopt},
        CasoCarpeta{"UnidadSinRutaYSinLaDeWindows", "C:", nullopt, nullopt, nullopt},
        CasoCarpeta{"NingunoYSinLaDeWindows", nullopt, nullopt, nullopt, nullopt}),
    [](const auto& info) { return std::string(info.param.nombre); });

// The same rule, on its own.
TEST(BaseAbsoluta, Tabla) {
  for (const char* si : {"C:\\x", "z:/x", "C:\\Users\\ana\\", "\\\\s\\r", "//s/r/x", "C:\\\\x", "C:\\x..\\.y",
                         "C:\\Usuarios\\José Ñuñoa"}) {
    EXPECT_TRUE(es_base_absoluta(si)) << si;
  }
  for (const char* no : {"",
                         "C",
                         "C:",
                         "C:\\",
                         "C:/",
                         "1:\\x",
                         "CC:\\x",
                         "C:x",
                         "\\",
                         "\\x",
                         "/x",
                         "x",
                         ".",
                         "..",
                         ".\\x",
                         "C:\\..",
                         "C:\\x\\..\\..",
                         "C:\\x:y",
                         "\\\\s",
                         "\\\\s\\",
                         "\\\\s\\\\r",
                         "\\\\?\\C:\\x",
                         "\\\\.\\C:\\x",
                         "\\??\\C:\\x",
                         "\\\\s\\r:x"}) {
    EXPECT_FALSE(es_base_absoluta(no)) << no;
  }
}

// Without a data directory the agent is not created, and the start-up error says why.
TEST(LeerConfig, SinCarpetaDeDatos) {
  DatosConfig datos{"https://zelvo.example/api/v1", std::nullopt, "PC-1", "10.0.19045"};
  const auto config = leer_config(datos);
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error(), ERROR_SIN_CARPETA_DATOS);
}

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
