// Agente::nuevo: the address rule, the failures of each step, and the restore of what the
// previous run left in the token store and the kv table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "agente/agente_impl.h"
#include "ayuda_agente.h"
#include "cola/cola.h"

namespace agente::pruebas {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class CreacionAgente : public PruebaAgente {
 protected:
  // Writes kv rows into the queue file before the agent opens it.
  void plantar_kv(std::initializer_list<std::pair<std::string, std::string>> filas) {
    auto cola = Cola::abrir(dir_datos() / "cola.sqlite3");
    ASSERT_TRUE(cola) << cola.error().texto();
    for (const auto& [clave, valor] : filas) ASSERT_TRUE(cola->guardar_kv(clave, valor));
  }
};

TEST_F(CreacionAgente, LaDireccionSeRecortaYPierdeLasBarrasFinales) {
  Config config = config_base();
  config.urlApi = std::string("  ").append(servidor().url_base()).append("/api/v1///  ");
  auto agente = crear_vinculado(config);
  ASSERT_TRUE(agente);
  EXPECT_EQ(agente->api().base(), servidor().url_base().append("/api/v1"));
}

TEST_F(CreacionAgente, HttpFueraDelEquipoLocalSeRechazaConLaDireccionTalCual) {
  Config config = config_base();
  config.urlApi = " http://ejemplo.org/api ";
  auto agente = AgenteImpl::crear(config, almacen().crear(), opciones());
  ASSERT_FALSE(agente);
  EXPECT_EQ(agente.error(),
            ErrorApi(ErrorApi::DireccionNoPermitida{" http://ejemplo.org/api  (se exige HTTPS)"}));
  // Refused before anything else: no folder, no token read.
  EXPECT_FALSE(std::filesystem::exists(dir_datos()));
  EXPECT_EQ(almacen().lecturas(), 0);
}

TEST_F(CreacionAgente, UnaLecturaFallidaDelAlmacenFallaTrasCrearCarpetaYCola) {
  almacen().fallar_leer("credencial ilegible");
  auto agente = AgenteImpl::crear(config_base(), almacen().crear(), opciones());
  ASSERT_FALSE(agente);
  EXPECT_EQ(agente.error(), ErrorApi(ErrorApi::Almacenamiento{"credencial ilegible"}));
  EXPECT_TRUE(std::filesystem::exists(dir_datos() / "cola.sqlite3"));
}

TEST_F(CreacionAgente, UnaCarpetaDeDatosImposibleEsAlmacenamientoConElTextoDelSistema) {
  {
    std::ofstream f(carpeta() / "archivo");
    f << "x";
  }
  const auto imposible = carpeta() / "archivo" / "datos";
  std::error_code ec;
  std::filesystem::create_directories(imposible, ec);
  ASSERT_TRUE(ec);

  Config config = config_base();
  const std::u8string ruta = imposible.u8string();
  config.dirDatos = std::string(ruta.begin(), ruta.end());
  auto agente = AgenteImpl::crear(config, almacen().crear(), opciones());
  ASSERT_FALSE(agente);
  EXPECT_EQ(agente.error(), ErrorApi(ErrorApi::Almacenamiento{ec.message()}));
}

TEST_F(CreacionAgente, SinNadaGuardadoArrancaDesvinculadoConLosValoresIniciales) {
  auto agente = crear();
  ASSERT_TRUE(agente);
  EXPECT_FALSE(agente->en_marcha());
  auto estado = agente->bloquear_estado();
  EXPECT_FALSE(estado->token);
  EXPECT_EQ(estado->politica, Politica::por_defecto());
  EXPECT_FALSE(estado->agente_id);
  EXPECT_FALSE(estado->trabajador);
  EXPECT_FALSE(estado->municipalidad);
  EXPECT_FALSE(estado->slug);
  EXPECT_FALSE(estado->ultimo_error);
  EXPECT_EQ(estado->proximo_intento, reloj().ahora_monotono());
  EXPECT_EQ(estado->proximo_latido, reloj().ahora_monotono());
  EXPECT_EQ(estado->fallos, 0u);
  EXPECT_FALSE(estado->ultimo_latido);
  EXPECT_FALSE(estado->ultima_captura);
  EXPECT_FALSE(estado->ultimo_intento_captura);
  EXPECT_EQ(estado->permisos, Permisos{});
  EXPECT_FALSE(estado->en_linea);
  EXPECT_FALSE(estado->revocado);
  EXPECT_TRUE(estado->politica_pendiente);
  EXPECT_FALSE(estado->sesion_iniciada);
  EXPECT_FALSE(estado->dominios_soportados);  // from the configuration
  EXPECT_EQ(estado->tramos.reanudado_en(), inicio_reloj_manual());
}

TEST_F(CreacionAgente, RestauraTokenPoliticaPerfilSlugYRevocado) {
  Politica guardada = politica_version(7);
  guardada.inactividadUmbralSeg = 120;
  plantar_kv({{"politica", guardada.a_texto()},
              {"perfil", R"({"agenteId":"ag-1","municipalidad":{"nombre":"Pruebas","slug":"pruebas"},)"
                         R"("trabajador":{"apellidos":"Soto","email":"","nombres":"Ana"}})"},
              {"slug", "pruebas"},
              {"revocado", ""}});
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  auto estado = agente->bloquear_estado();
  EXPECT_EQ(estado->token, std::string(TOKEN_PRUEBA));
  EXPECT_EQ(estado->politica, guardada);
  EXPECT_EQ(estado->tramos.umbral_inactividad_seg(), 120u);
  EXPECT_EQ(estado->agente_id, "ag-1");
  EXPECT_EQ(estado->trabajador, (Trabajador{"Ana", "Soto", ""}));
  EXPECT_EQ(estado->municipalidad, (Municipalidad{"pruebas", "Pruebas"}));
  EXPECT_EQ(estado->slug, "pruebas");
  // A row with any value, even empty, marks the agent revoked despite its token.
  EXPECT_TRUE(estado->revocado);
}

TEST_F(CreacionAgente, UnaPoliticaIlegibleRestauraLaDeDefectoSinQuejarse) {
  plantar_kv({{"politica", "{\"version\":\"siete\"}"}});
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  auto estado = agente->bloquear_estado();
  EXPECT_EQ(estado->token, std::string(TOKEN_PRUEBA));
  EXPECT_EQ(estado->politica, Politica::por_defecto());
  EXPECT_TRUE(estado->trabajador);
  EXPECT_FALSE(estado->ultimo_error);
}

// An identity that does not restore whole is a link that lost its values: no token is kept for
// it (the cases of kv rows that are not there or do not read are in prueba_cola_danada.cc). The
// row stays, for the next link to compare with its own worker.
TEST_F(CreacionAgente, UnTrabajadorIncompletoEsUnVinculoPerdido) {
  const std::string perfil = R"({"agenteId":"ag-2","municipalidad":{"nombre":"Pruebas","slug":"pruebas"},)"
                             R"("trabajador":{"nombres":"Ana"}})";
  plantar_kv({{"perfil", perfil}});
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  EXPECT_EQ(agente->estado().fase, FaseAgente::no_vinculado);
  EXPECT_EQ(almacen().token(), std::nullopt);
  auto estado = agente->bloquear_estado();
  EXPECT_FALSE(estado->agente_id);
  EXPECT_FALSE(estado->municipalidad);
  EXPECT_EQ(agente->cola().leer_kv("perfil"), perfil);
}

// The credential removed behind the agent's back (cmdkey /delete) while the data folder stays:
// the PC is not linked, and the name of whoever used it before must not show.
TEST_F(CreacionAgente, SinTokenNoRestauraLaIdentidadPeroConservaElPerfil) {
  const std::string perfil = R"({"agenteId":"ag-1","municipalidad":{"nombre":"Pruebas","slug":"pruebas"},)"
                             R"("trabajador":{"apellidos":"Soto","email":"","nombres":"Ana"}})";
  plantar_kv({{"perfil", perfil}, {"slug", "pruebas"}});
  auto agente = crear();
  ASSERT_TRUE(agente);
  const Estado estado = agente->estado();
  EXPECT_EQ(estado.fase, FaseAgente::no_vinculado);
  EXPECT_FALSE(estado.trabajador);
  EXPECT_FALSE(estado.municipalidad);
  EXPECT_FALSE(agente->bloquear_estado()->agente_id);
  // Kept for the next link, which compares it with its own worker.
  EXPECT_EQ(agente->cola().leer_kv("perfil"), perfil);
  EXPECT_EQ(almacen().borrados(), 0);
}

struct CasoTokenGuardado {
  const char* nombre;
  std::string token;
  bool utilizable;
};

void PrintTo(const CasoTokenGuardado& caso, std::ostream* os) { *os << caso.nombre; }

class CreacionTokenGuardado : public CreacionAgente,
                              public ::testing::WithParamInterface<CasoTokenGuardado> {};

// A stored token is judged as the server's is at enrolment: one that could never be sent counts
// as none and is deleted, so that the employee can link the PC again.
TEST_P(CreacionTokenGuardado, UnoQueNoSePuedeEnviarCuentaComoNingunoYSeBorra) {
  const CasoTokenGuardado& caso = GetParam();
  plantar_kv({{"perfil", R"({"agenteId":"ag-1","municipalidad":{"nombre":"Pruebas","slug":"pruebas"},)"
                         R"("trabajador":{"apellidos":"Soto","email":"","nombres":"Ana"}})"}});
  plantar_vinculo(dir_datos());
  almacen().fijar_token(caso.token);
  auto agente = crear();
  ASSERT_TRUE(agente);
  const Estado estado = agente->estado();
  if (caso.utilizable) {
    EXPECT_EQ(agente->bloquear_estado()->token, caso.token);
    EXPECT_EQ(estado.fase, FaseAgente::vinculado);
    EXPECT_EQ(estado.trabajador, (Trabajador{"Ana", "Soto", ""}));
    EXPECT_EQ(almacen().borrados(), 0);
    EXPECT_EQ(almacen().token(), caso.token);
  } else {
    EXPECT_FALSE(agente->bloquear_estado()->token);
    EXPECT_EQ(estado.fase, FaseAgente::no_vinculado);
    EXPECT_FALSE(estado.trabajador);
    EXPECT_EQ(almacen().borrados(), 1);
    EXPECT_FALSE(almacen().token());
    // Nothing goes out with it.
    agente->ciclo_sincronizacion(true);
    EXPECT_EQ(servidor().numero_solicitudes(), 0u);
  }
}

std::string token_de_4096() {
  std::string token = "a b\t~!";
  return token.append(4096 - token.size(), 'z');
}

INSTANTIATE_TEST_SUITE_P(Casos, CreacionTokenGuardado,
                         ::testing::Values(CasoTokenGuardado{"vacio", "", false},
                                           CasoTokenGuardado{"de4097Bytes", std::string(4097, 't'), false},
                                           CasoTokenGuardado{"conNul", std::string("tok\0en", 6), false},
                                           CasoTokenGuardado{"conSaltoDeLinea", "tok\r\nX-Otra: 1", false},
                                           CasoTokenGuardado{"noAscii", "tok\xc3\xb1", false},
                                           CasoTokenGuardado{"noUtf8", "tok\xff\xfe", false},
                                           CasoTokenGuardado{"blancoAlPrincipio", " tok", false},
                                           CasoTokenGuardado{"tabuladorAlFinal", "tok\t", false},
                                           CasoTokenGuardado{"normal", std::string(TOKEN_PRUEBA), true},
                                           CasoTokenGuardado{"de4096ConBlancosDentro", token_de_4096(),
                                                             true}),
                         [](const auto& info) { return std::string(info.param.nombre); });

TEST_F(CreacionAgente, UnTokenInutilizableQueNoSeBorraIgualNoVincula) {
  almacen().fijar_token("");
  almacen().fallar_borrar("credencial bloqueada");
  auto agente = crear();
  ASSERT_TRUE(agente);
  EXPECT_EQ(almacen().borrados(), 1);
  EXPECT_EQ(agente->estado().fase, FaseAgente::no_vinculado);
  EXPECT_FALSE(agente->estado().ultimoError);
}

// A capture the previous run was stopped while writing: a picture of the screen nothing would
// ever upload or delete. Only the names the agent gives such files go.
TEST_F(CreacionAgente, LosArchivosDeCapturasAMediasSeBorranAlArrancar) {
  const auto capturas = dir_datos() / "capturas";
  std::filesystem::create_directories(capturas / "01HZ0000000000000000000003.jpg.tmp");
  const std::string a_medias = "01HZ0000000000000000000001.jpg.tmp";
  // Names that are not the agent's; the one in lower case has its own id, since on Windows it
  // would otherwise name the same file.
  const std::vector<std::string> ajenos = {"01hz0000000000000000000009.jpg.tmp",
                                           "01HZ000000000000000000001.jpg.tmp",
                                           "01HZ0000000000000000000001.jpg.tmp.bak",
                                           "otro.jpg.tmp",
                                           "notas.tmp",
                                           "notas.txt"};
  for (const std::string& nombre : ajenos) std::ofstream(capturas / nombre) << "ajeno";
  std::ofstream(capturas / a_medias) << "la mitad de una captura";
  // One capture waiting for upload, whose file stays, and one file whose row is gone.
  {
    auto cola = Cola::abrir(dir_datos() / "cola.sqlite3");
    ASSERT_TRUE(cola);
    const std::u8string ruta = (capturas / "01HZ0000000000000000000002.jpg").u8string();
    ASSERT_TRUE(cola->insertar_captura(CapturaPendiente{
        "01HZ0000000000000000000002", std::string(ruta.begin(), ruta.end()), "2024-05-06T09:00:00.000Z", 0}));
  }
  std::ofstream(capturas / "01HZ0000000000000000000002.jpg") << "pendiente";
  std::ofstream(capturas / "01HZ0000000000000000000004.jpg") << "sin fila";

  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  EXPECT_FALSE(std::filesystem::exists(capturas / a_medias));
  for (const std::string& nombre : ajenos) EXPECT_TRUE(std::filesystem::exists(capturas / nombre)) << nombre;
  EXPECT_TRUE(std::filesystem::is_directory(capturas / "01HZ0000000000000000000003.jpg.tmp"));
  EXPECT_TRUE(std::filesystem::exists(capturas / "01HZ0000000000000000000002.jpg"));
  // While a row waits, no file whose row is gone can be told apart from one owed an upload.
  EXPECT_TRUE(std::filesystem::exists(capturas / "01HZ0000000000000000000004.jpg"));
}

// --- A damaged queue file ---------------------------------------------------------------------

struct CasoColaDanada {
  const char* nombre;
  std::function<void(const std::filesystem::path&)> danar;
};

void PrintTo(const CasoColaDanada& caso, std::ostream* os) { *os << caso.nombre; }

class CreacionColaDanada : public CreacionAgente, public ::testing::WithParamInterface<CasoColaDanada> {};

TEST_P(CreacionColaDanada, SeApartaSeEmpiezaOtraYSeAvisaUnaVez) {
  std::filesystem::create_directories(dir_datos());
  GetParam().danar(dir_datos() / "cola.sqlite3");
  std::ofstream(dir_datos() / "cola.sqlite3-wal", std::ios::binary) << "un registro viejo";
  const std::string apartada = "cola.sqlite3.danada-2024-05-06T100000Z";

  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  // The link's values went aside with the file: the stored token is no link any more.
  EXPECT_EQ(agente->aviso_inicio(), "la cola local estaba danada: se aparto como " + apartada +
                                        " y se empezo una cola nueva; este equipo quedo sin vincular: "
                                        "vinculalo otra vez");
  // Through the host's face too, and on every call until the agent goes.
  const std::shared_ptr<Agente> anfitrion = agente;
  EXPECT_EQ(anfitrion->aviso_inicio(), agente->aviso_inicio());
  EXPECT_TRUE(std::filesystem::exists(dir_datos() / apartada));
  EXPECT_TRUE(std::filesystem::exists(dir_datos() / (apartada + "-wal")));
  EXPECT_EQ(agente->estado().fase, FaseAgente::no_vinculado);
  EXPECT_EQ(almacen().token(), std::nullopt);
  agente->registrar_inicio_sesion();
  EXPECT_EQ(agente->cola().contar_eventos(), 0);
  agente.reset();

  // The next start finds a sound queue: nothing to say.
  reloj().avanzar(std::chrono::hours(1));
  auto otra = crear();
  ASSERT_TRUE(otra);
  EXPECT_EQ(otra->aviso_inicio(), std::nullopt);
  EXPECT_TRUE(std::filesystem::exists(dir_datos() / "cola.sqlite3"));
}

INSTANTIATE_TEST_SUITE_P(Casos, CreacionColaDanada,
                         ::testing::Values(CasoColaDanada{"noEsUnaBase",
                                                          [](const std::filesystem::path& ruta) {
                                                            std::ofstream f(ruta, std::ios::binary);
                                                            f << std::string(8192, 'x');
                                                          }},
                                           CasoColaDanada{"esUnaCarpeta",
                                                          [](const std::filesystem::path& ruta) {
                                                            std::filesystem::create_directories(ruta /
                                                                                                "dentro");
                                                          }}),
                         [](const auto& info) { return std::string(info.param.nombre); });

TEST_F(CreacionAgente, SinColaDanadaNoHayAviso) {
  auto agente = crear();
  ASSERT_TRUE(agente);
  EXPECT_EQ(agente->aviso_inicio(), std::nullopt);
}

TEST_F(CreacionAgente, CrearSoloLeeLaTablaKv) {
  plantar_kv({{"slug", "pruebas"}});
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  EXPECT_EQ(agente->cola().contar_eventos(), 0);
  EXPECT_EQ(agente->cola().leer_kv("politica"), std::nullopt);
  EXPECT_EQ(agente->cola().leer_kv("revocado"), std::nullopt);
  EXPECT_EQ(almacen().guardados(), 0);
  EXPECT_EQ(servidor().numero_solicitudes(), 0u);
}

}  // namespace
}  // namespace agente::pruebas
