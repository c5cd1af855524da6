// Runs the C tests of the interface (pruebas_ffi.c) under GoogleTest, each in a fixture with its
// own folder, a fake municipality server and a hand-driven clock, and checks the interface's
// inner parts that a C host cannot reach one by one.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agente/reloj.h"
#include "cola/cola.h"
#include "ffi/ffi.h"
#include "modelo/json.h"
#include "soporte/carpeta_temporal.h"
#include "soporte/servidor_municipal.h"
#include "soporte_ffi.h"

extern "C" {
void prueba_c_ultimo_error_inicial_vacio(void);
void prueba_c_crear_sin_config_no_toca_el_almacen(void);
void prueba_c_crear_con_config_que_no_lee(void);
void prueba_c_crear_con_un_segundo_valor_detras_falla(void);
void prueba_c_crear_sin_una_funcion_del_almacen_falla(void);
void prueba_c_leer_del_almacen(void);
void prueba_c_un_exito_deja_el_ultimo_error(void);
void prueba_c_direccion_no_permitida(void);
void prueba_c_error_con_nul_vuelve_sin_el(void);
void prueba_c_argumentos_nulos(void);
void prueba_c_eventos_de_sesion(void);
void prueba_c_muestras(void);
void prueba_c_muestras_cierran_tramos(void);
void prueba_c_permisos(void);
void prueba_c_estado_en_orden(void);
void prueba_c_vinculacion_completa(void);
void prueba_c_vinculacion_con_almacen_que_no_guarda(void);
void prueba_c_vinculacion_rechazada_y_cancelada(void);
void prueba_c_desvincular_con_almacen_que_no_borra(void);
void prueba_c_capturas(void);
void prueba_c_fallas_internas(void);
void prueba_c_varios_hilos(void);
}

namespace agente::pruebas {
namespace {

class RelojDePrueba final : public Reloj {
 public:
  Instante ahora_utc() const override {
    std::lock_guard<std::mutex> g(mutex_);
    return utc_;
  }
  InstanteMonotono ahora_monotono() const override {
    std::lock_guard<std::mutex> g(mutex_);
    return monotono_;
  }
  void avanzar(std::chrono::milliseconds d) {
    std::lock_guard<std::mutex> g(mutex_);
    utc_ += d;
    monotono_ += d;
  }

 private:
  mutable std::mutex mutex_;
  Instante utc_ = Instante(std::chrono::sys_days(std::chrono::year(2024) / 5 / 6) + std::chrono::hours(10));
  InstanteMonotono monotono_ = InstanteMonotono(std::chrono::hours(1));
};

// What the C side reaches through soporte_ffi.h: the running test's fixture.
struct Contexto {
  ServidorMunicipal* municipal = nullptr;
  std::string config;
  std::string url_api;
  std::string token;
  std::shared_ptr<RelojDePrueba> reloj;
};
Contexto* contexto_actual = nullptr;

class PruebaFfi : public PruebaConCarpeta {
 protected:
  void SetUp() override {
    PruebaConCarpeta::SetUp();
    contexto_.municipal = &municipal_;
    contexto_.url_api = municipal_.url_api();
    contexto_.token = municipal_.emitir_token();
    // What the link behind that token left in the queue, without which it is no link.
    {
      auto cola = Cola::abrir(carpeta() / "datos" / "cola.sqlite3");
      ASSERT_TRUE(cola) << cola.error().texto();
      ASSERT_TRUE(cola->cambiar_kv(
          {{"slug", "municipalidad-demo"},
           {"aviso_aceptado", ""},
           {"perfil",
            R"({"agenteId":"ag-ffi","municipalidad":{"nombre":"Municipalidad Demo","slug":)"
            R"("municipalidad-demo"},"trabajador":{"apellidos":"Soto","email":"","nombres":"Ana"}})"}}));
    }
    contexto_.reloj = std::make_shared<RelojDePrueba>();
    nlohmann::json config = {
        {"urlApi", contexto_.url_api}, {"dirDatos", (carpeta() / "datos").string()},
        {"nombreEquipo", "PC-PRUEBA"}, {"versionAgente", "0.1.0"},
        {"versionSo", "10.0.19045"},   {"plataforma", "windows"},
        {"dominiosSoportados", false},
    };
    contexto_.config = config.dump();
    contexto_actual = &contexto_;
  }
  void TearDown() override {
    contexto_actual = nullptr;
    PruebaConCarpeta::TearDown();
  }

  ServidorMunicipal municipal_;
  Contexto contexto_;
};

#define PRUEBA_C(nombre) \
  TEST_F(PruebaFfi, nombre) { prueba_c_##nombre(); }

// First, so that under one process for all (Windows) no failure has happened yet.
PRUEBA_C(ultimo_error_inicial_vacio)
PRUEBA_C(crear_sin_config_no_toca_el_almacen)
PRUEBA_C(crear_con_config_que_no_lee)
PRUEBA_C(crear_con_un_segundo_valor_detras_falla)
PRUEBA_C(crear_sin_una_funcion_del_almacen_falla)
PRUEBA_C(leer_del_almacen)
PRUEBA_C(un_exito_deja_el_ultimo_error)
PRUEBA_C(direccion_no_permitida)
PRUEBA_C(error_con_nul_vuelve_sin_el)
PRUEBA_C(argumentos_nulos)
PRUEBA_C(eventos_de_sesion)
PRUEBA_C(muestras)
PRUEBA_C(muestras_cierran_tramos)
PRUEBA_C(permisos)
PRUEBA_C(estado_en_orden)
PRUEBA_C(vinculacion_completa)
PRUEBA_C(vinculacion_con_almacen_que_no_guarda)
PRUEBA_C(vinculacion_rechazada_y_cancelada)
PRUEBA_C(desvincular_con_almacen_que_no_borra)
PRUEBA_C(capturas)
PRUEBA_C(fallas_internas)
PRUEBA_C(varios_hilos)

// --- Inner parts ---------------------------------------------------------------------------

TEST(CadenaC, QuitaLosNulYTermina) {
  const std::string con_nul("a\0b\0\0c", 6);
  char* c = ffi::a_cadena_c(con_nul);
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c, "abc");
  std::free(c);
  c = ffi::a_cadena_c("");
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c, "");
  std::free(c);
}

TEST(TextoDesdeC, SoloUtf8) {
  EXPECT_FALSE(ffi::texto_desde_c(nullptr));
  EXPECT_EQ(ffi::texto_desde_c("a\xc3\xb1"), std::optional<std::string_view>("a\xc3\xb1"));
  for (const char* malo : {"\xff", "a\xc3", "\xed\xa0\x80", "\xc0\xaf", "\xf4\x90\x80\x80"}) {
    EXPECT_FALSE(ffi::texto_desde_c(malo)) << malo;
  }
}

TEST(Respuestas, ErrorEnOrdenDeBytesYEscapado) {
  EXPECT_EQ(ffi::respuesta_ok(), R"({"ok":true})");
  EXPECT_EQ(ffi::respuesta_error("a\"b\n"), R"({"error":"a\"b\n","ok":false})");
  EXPECT_EQ(ffi::respuesta_error(std::string("x\0y", 3)), R"({"error":"x\u0000y","ok":false})");
  EXPECT_EQ(ffi::respuesta_error_api(ErrorApi(ErrorApi::Almacenamiento{"disco lleno"})),
            R"({"error":"almacenamiento local: disco lleno","ok":false})");
  EXPECT_EQ(ffi::respuesta_vinculacion(Vinculacion{"ABCD-1234", "https://m.test/v", "2024-05-06T10:10:00Z"}),
            R"({"ok":true,"vinculacion":{"codigoUsuario":"ABCD-1234","expiraEn":"2024-05-06T10:10:00Z",)"
            R"("urlVerificacion":"https://m.test/v"}})");
}

TEST(LeerMuestra, FormasYValores) {
  struct Caso {
    const char* texto;
    std::optional<Muestra> esperada;
  };
  const Caso casos[] = {
      {R"({"app":null,"inactivoSeg":12})", Muestra{std::nullopt, std::nullopt, std::nullopt, 12.0}},
      {R"({})", Muestra{}},
      {R"({"app":{"bundleId":"b","nombre":"n"},"titulo":"t","dominio":"d","inactivoSeg":1.5})",
       Muestra{AppInfo{"b", "n"}, "t", "d", 1.5}},
      {R"([["b","n"],"t",null])", Muestra{AppInfo{"b", "n"}, "t", std::nullopt, 0.0}},
      {R"([null,null,null,-3])", Muestra{std::nullopt, std::nullopt, std::nullopt, -3.0}},
      {R"({"inactivoSeg":null})", std::nullopt},
      {R"({"titulo":"a","titulo":"b"})", std::nullopt},
      {R"({"app":{"bundleId":"b","nombre":"n","nombre":"m"}})", std::nullopt},
      {R"({"app":["b"]})", std::nullopt},
      {R"([null,null])", std::nullopt},
      {R"([null,null,null,1,2])", std::nullopt},
      {R"({} {})", std::nullopt},
      {R"("x")", std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(ffi::leer_muestra(c.texto), c.esperada) << c.texto;
}

struct LlamadasAlmacen {
  int guardados = 0;
  std::string guardado;
};

TEST(AlmacenC, GuardarYBorrarConCodigos) {
  LlamadasAlmacen llamadas;
  AlmacenSeguroC c{};
  c.contexto = &llamadas;
  c.leer = [](void*, std::uint8_t*, std::size_t) -> std::int32_t { return 0; };
  c.guardar = [](void* ctx, const char* token) -> std::int32_t {
    auto* l = static_cast<LlamadasAlmacen*>(ctx);
    ++l->guardados;
    l->guardado = token;
    return l->guardado == "malo" ? -2 : 0;
  };
  c.borrar = [](void*) -> std::int32_t { return -5; };
  ffi::AlmacenC almacen(c);

  // A token with a NUL byte would reach the host cut short: it is refused before the call.
  auto con_nul = almacen.guardar(std::string("ab\0c", 4));
  ASSERT_FALSE(con_nul);
  EXPECT_EQ(con_nul.error(), "nul byte found in provided data at position: 2");
  EXPECT_EQ(llamadas.guardados, 0);

  EXPECT_TRUE(almacen.guardar("tok-1"));
  EXPECT_EQ(llamadas.guardado, "tok-1");
  auto malo = almacen.guardar("malo");
  ASSERT_FALSE(malo);
  EXPECT_EQ(malo.error(), "codigo -2");
  auto borrado = almacen.borrar();
  ASSERT_FALSE(borrado);
  EXPECT_EQ(borrado.error(), "codigo -5");
}

TEST(EstadoJson, NoFinitosYOpcionales) {
  Estado e;
  e.politica.capturasCalidad = std::numeric_limits<float>::infinity();
  e.politica.capturasEscala = 1.0f;
  e.ultimoError = std::string("roto");
  e.permisosFaltantes = {"accesibilidad", "grabacionPantalla"};
  const std::string json = ffi::estado_a_json(e);
  EXPECT_NE(json.find(R"("capturasCalidad":null,"capturasEscala":1.0,)"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("permisosFaltantes":["accesibilidad","grabacionPantalla"],)"), std::string::npos);
  EXPECT_NE(json.find(R"("ultimoError":"roto","ultimoLatido":null,)"), std::string::npos);
}

}  // namespace
}  // namespace agente::pruebas

// --- What the C tests call -------------------------------------------------------------------

using agente::pruebas::contexto_actual;

extern "C" {

void ffi_prueba_fallo(const char* archivo, int linea, const char* mensaje) {
  ADD_FAILURE_AT(archivo, linea) << mensaje;
}

void ffi_prueba_textos_distintos(const char* archivo, int linea, const char* esperado, const char* obtenido) {
  ADD_FAILURE_AT(archivo, linea) << "esperado: " << (esperado ? esperado : "(NULL)") << "\n"
                                 << "obtenido: " << (obtenido ? obtenido : "(NULL)");
}

const char* ffi_prueba_config(void) { return contexto_actual->config.c_str(); }
const char* ffi_prueba_url_api(void) { return contexto_actual->url_api.c_str(); }
const char* ffi_prueba_token(void) { return contexto_actual->token.c_str(); }

int ffi_prueba_aprobar(const char* codigo_usuario) {
  return contexto_actual->municipal->aprobar(codigo_usuario) ? 1 : 0;
}

size_t ffi_prueba_eventos_recibidos(void) { return contexto_actual->municipal->eventos().size(); }
size_t ffi_prueba_capturas_recibidas(void) { return contexto_actual->municipal->capturas().size(); }

ManejadorAgente* ffi_prueba_crear_con_reloj(const char* config, AlmacenSeguroC almacen) {
  agente::OpcionesAgente opciones;
  opciones.reloj = contexto_actual->reloj;
  return agente::ffi::crear_manejador(config, almacen, std::move(opciones));
}

void ffi_prueba_avanzar(int64_t milisegundos) {
  contexto_actual->reloj->avanzar(std::chrono::milliseconds(milisegundos));
}

int32_t ffi_prueba_leer_que_lanza(void*, uint8_t*, size_t) { throw std::runtime_error("falla del almacen"); }
int32_t ffi_prueba_borrar_que_lanza(void*) { throw std::runtime_error("falla del almacen"); }

}  // extern "C"
