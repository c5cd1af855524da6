// Agente::nuevo: the address rule, the failures of each step, and the restore of what the
// previous run left in the token store and the kv table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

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

TEST_F(CreacionAgente, FilasIlegiblesRestauranAusenteOPorDefectoSinQuejarse) {
  plantar_kv({{"politica", "{\"version\":\"siete\"}"}, {"perfil", "no es json"}});
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  auto estado = agente->bloquear_estado();
  EXPECT_EQ(estado->token, std::string(TOKEN_PRUEBA));
  EXPECT_EQ(estado->politica, Politica::por_defecto());
  EXPECT_FALSE(estado->agente_id);
  EXPECT_FALSE(estado->trabajador);
  EXPECT_FALSE(estado->ultimo_error);
}

TEST_F(CreacionAgente, UnTrabajadorIncompletoDejaElRestoDelPerfil) {
  plantar_kv({{"perfil", R"({"agenteId":"ag-2","municipalidad":{"nombre":"Pruebas","slug":"pruebas"},)"
                         R"("trabajador":{"nombres":"Ana"}})"}});
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  auto estado = agente->bloquear_estado();
  EXPECT_EQ(estado->agente_id, "ag-2");
  EXPECT_FALSE(estado->trabajador);
  EXPECT_EQ(estado->municipalidad, (Municipalidad{"pruebas", "Pruebas"}));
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
