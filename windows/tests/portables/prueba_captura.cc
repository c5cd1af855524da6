// The capture's rules: scale and quality from the policy, the target size, the quality
// back-off, the size limits and the per-monitor loop, with scripted copies and encoders.
#include "captura/captura.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace zelvo {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct CasoTamano {
  const char* nombre;
  std::uint32_t w, h;
  float escala;  // as the policy has it
  std::uint32_t tw, th;
};

class TamanoReducido : public ::testing::TestWithParam<CasoTamano> {};

TEST_P(TamanoReducido, DesdeLaEscalaDeLaPolitica) {
  const CasoTamano& c = GetParam();
  const float e = escala_efectiva(c.escala);
  EXPECT_EQ(lado_reducido(c.w, ANCHO_MINIMO_REDUCIDO, e), c.tw);
  EXPECT_EQ(lado_reducido(c.h, ALTO_MINIMO_REDUCIDO, e), c.th);
}

INSTANTIATE_TEST_SUITE_P(Tabla, TamanoReducido,
                         ::testing::Values(CasoTamano{"mitad", 1920, 1080, 0.5f, 960, 540},
                                           CasoTamano{"decimo_minimos", 1920, 1080, 0.1f, 320, 200},
                                           CasoTamano{"pequeno_no_se_agranda", 300, 150, 0.5f, 300, 150},
                                           CasoTamano{"doble_es_entero", 1920, 1080, 2.0f, 1920, 1080},
                                           CasoTamano{"cero_es_decimo", 1920, 1080, 0.0f, 320, 200},
                                           CasoTamano{"negativa_es_decimo", 1920, 1080, -3.0f, 320, 200},
                                           CasoTamano{"nan_es_mitad", 1920, 1080, kNaN, 960, 540},
                                           CasoTamano{"infinita_es_mitad", 1920, 1080, kInf, 960, 540},
                                           // 641 × 0.5 = 320.5 rounds away from zero.
                                           CasoTamano{"media_hacia_afuera", 641, 401, 0.5f, 321, 201},
                                           CasoTamano{"no_entera", 2560, 1440, 0.37f, 947, 533},
                                           CasoTamano{"un_pixel", 1, 1, 0.1f, 1, 1}),
                         [](const auto& info) { return std::string(info.param.nombre); });

TEST(Captura, LadoReducidoSaturaSinEscalaEfectiva) {
  EXPECT_EQ(lado_reducido(1000, 320, kNaN), 320u);
  EXPECT_EQ(lado_reducido(1000, 320, -1.0f), 320u);
  EXPECT_EQ(lado_reducido(1000, 320, 1e30f), 1000u);
  EXPECT_EQ(lado_reducido(100, 320, 0.0f), 100u);
}

TEST(Captura, CalidadEfectiva) {
  EXPECT_EQ(calidad_efectiva(0.6f), 60);
  EXPECT_EQ(calidad_efectiva(0.125f), 13);
  EXPECT_EQ(calidad_efectiva(0.01f), 5);
  EXPECT_EQ(calidad_efectiva(1.5f), 100);
  EXPECT_EQ(calidad_efectiva(kNaN), 60);
  EXPECT_EQ(calidad_efectiva(-kInf), 60);
  EXPECT_EQ(calidad_efectiva(0.0f), 5);
  EXPECT_EQ(calidad_efectiva(1.0f), 100);
}

std::vector<int> secuencia_desde(int q) {
  std::vector<int> r{q};
  while (const auto s = calidad_siguiente(r.back())) r.push_back(*s);
  return r;
}

TEST(Captura, SecuenciasDelRetroceso) {
  EXPECT_EQ(secuencia_desde(100), (std::vector<int>{100, 75, 56, 42, 31, 23, 17}));
  EXPECT_EQ(secuencia_desde(60), (std::vector<int>{60, 45, 33, 24, 18}));
  EXPECT_EQ(secuencia_desde(22), (std::vector<int>{22, 16}));
  EXPECT_EQ(secuencia_desde(21), (std::vector<int>{21, 15}));
  EXPECT_EQ(secuencia_desde(20), (std::vector<int>{20}));
}

// An encoder whose file sizes the test scripts, by attempt; it records the qualities asked.
struct CodificadorGuionado {
  explicit CodificadorGuionado(std::vector<std::size_t> t, int fallar = -1)
      : tamanos(std::move(t)), fallar_en(fallar) {}
  std::vector<std::size_t> tamanos;  // the last one repeats
  int fallar_en;                     // attempt index that reports an error
  std::vector<int> calidades;
  CodificarRgb funcion() {
    return [this](const ImagenRgb&, int q) -> ResultadoCaptura<Bytes> {
      const int intento = static_cast<int>(calidades.size());
      calidades.push_back(q);
      if (intento == fallar_en) return agente::inesperado(std::string("fallo del codificador"));
      return Bytes(tamanos[std::min<std::size_t>(intento, tamanos.size() - 1)], 0xAB);
    };
  }
};

TEST(Captura, ExactamenteElMaximoSeAceptaDeUna) {
  CodificadorGuionado c({1'900'000});
  const auto r = codificar_con_retroceso(ImagenRgb{}, 60, c.funcion());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), 1'900'000u);
  EXPECT_EQ(c.calidades, (std::vector<int>{60}));
}

TEST(Captura, UnByteMasActivaElRetroceso) {
  CodificadorGuionado c({1'900'001, 700'000});
  const auto r = codificar_con_retroceso(ImagenRgb{}, 60, c.funcion());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), 700'000u);
  EXPECT_EQ(c.calidades, (std::vector<int>{60, 45}));
}

TEST(Captura, SiempreDemasiadoGrande) {
  for (const auto& [desde, esperadas] : std::vector<std::pair<int, std::vector<int>>>{
           {100, {100, 75, 56, 42, 31, 23, 17}}, {60, {60, 45, 33, 24, 18}}, {22, {22, 16}}}) {
    CodificadorGuionado c({2'500'000});
    const auto r = codificar_con_retroceso(ImagenRgb{}, desde, c.funcion());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ERROR_CAPTURA_DEMASIADO_GRANDE);
    EXPECT_EQ(c.calidades, esperadas);
  }
}

TEST(Captura, DesdeVeintidosUnIntentoMasASieciseis) {
  CodificadorGuionado c({1'900'001, 1'900'000});
  const auto r = codificar_con_retroceso(ImagenRgb{}, 22, c.funcion());
  ASSERT_TRUE(r);
  EXPECT_EQ(c.calidades, (std::vector<int>{22, 16}));
}

TEST(Captura, ErrorDelCodificadorTerminaElMonitor) {
  CodificadorGuionado primero({100}, 0);
  EXPECT_FALSE(codificar_con_retroceso(ImagenRgb{}, 60, primero.funcion()));
  EXPECT_EQ(primero.calidades.size(), 1u);
  CodificadorGuionado segundo({3'000'000}, 1);
  const auto r = codificar_con_retroceso(ImagenRgb{}, 60, segundo.funcion());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "fallo del codificador");
  EXPECT_EQ(segundo.calidades, (std::vector<int>{60, 45}));
}

TEST(Captura, BytesDeLaCopia) {
  EXPECT_EQ(bytes_de_copia(1920, 1080), std::optional<std::size_t>(8'294'400));
  EXPECT_EQ(bytes_de_copia(23170, 23170), std::optional<std::size_t>(2'147'395'600));  // just below 2^31
  EXPECT_EQ(bytes_de_copia(32768, 16384), std::nullopt);                               // exactly 2^31
  EXPECT_EQ(bytes_de_copia(65535, 65535), std::nullopt);
}

// Monitor copies made up by the test: a plain grey image of the rectangle's size, or a failure
// for the positions listed.
struct CopiasFalsas {
  CopiasFalsas() = default;
  explicit CopiasFalsas(std::vector<std::size_t> f) : fallan(std::move(f)) {}
  std::vector<std::size_t> fallan;
  std::vector<Rectangulo> pedidas;
  CopiarMonitor funcion() {
    return [this](const Rectangulo& r) -> ResultadoCaptura<Bytes> {
      pedidas.push_back(r);
      for (std::size_t i : fallan) {
        if (pedidas.size() - 1 == i) return agente::inesperado(std::string("BitBlt fallo"));
      }
      const std::size_t w = r.derecha - r.izquierda, h = r.abajo - r.arriba;
      return Bytes(w * h * 4, 0x80);
    };
  }
};

struct TamanoVisto {
  std::uint32_t ancho, alto;
  int calidad;
  bool operator==(const TamanoVisto&) const = default;
};

TEST(CapturarMonitores, ElPrimeroFallaYElSegundoConservaSuPosicion) {
  const std::vector<Rectangulo> monitores{{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}};
  CopiasFalsas copias({0});
  std::vector<TamanoVisto> vistos;
  const CodificarRgb cod = [&](const ImagenRgb& img, int q) -> ResultadoCaptura<Bytes> {
    vistos.push_back({img.ancho, img.alto, q});
    return Bytes{1, 2, 3};
  };
  const auto r = capturar_monitores(monitores, 0.5f, 0.6f, copias.funcion(), cod);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].pantalla, 1);
  EXPECT_EQ(r[0].jpeg, (Bytes{1, 2, 3}));
  EXPECT_EQ(copias.pedidas, monitores);
  EXPECT_EQ(vistos, (std::vector<TamanoVisto>{{640, 512, 60}}));
}

TEST(CapturarMonitores, MonitoresVaciosSeSaltanPeroCuentan) {
  const std::vector<Rectangulo> monitores{{0, 0, 0, 100}, {10, 10, 10, 5}, {0, 0, 400, 300}};
  CopiasFalsas copias;
  const CodificarRgb cod = [](const ImagenRgb&, int) -> ResultadoCaptura<Bytes> { return Bytes{7}; };
  const auto r = capturar_monitores(monitores, kNaN, kNaN, copias.funcion(), cod);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].pantalla, 2);
  EXPECT_EQ(copias.pedidas.size(), 1u);  // the empty ones are never copied
}

TEST(CapturarMonitores, TodosFallanNadaQueGuardar) {
  const std::vector<Rectangulo> monitores{{0, 0, 800, 600}, {800, 0, 1600, 600}};
  CopiasFalsas copias;
  CodificadorGuionado demasiado({2'000'000});
  EXPECT_TRUE(capturar_monitores(monitores, 1.0f, 1.0f, copias.funcion(), demasiado.funcion()).empty());
  EXPECT_EQ(demasiado.calidades,
            (std::vector<int>{100, 75, 56, 42, 31, 23, 17, 100, 75, 56, 42, 31, 23, 17}));
}

TEST(CapturarMonitores, LadoMayorQueElMaximoSeRechazaTrasLaCopia) {
  CopiasFalsas copias;
  int codificadas = 0;
  const CodificarRgb cod = [&](const ImagenRgb&, int) -> ResultadoCaptura<Bytes> {
    ++codificadas;
    return Bytes{1};
  };
  const auto r = capturar_monitor_en_jpeg({0, 0, 65536, 2}, 0.5f, 60, copias.funcion(), cod);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ERROR_DIMENSIONES_CAPTURA);
  EXPECT_EQ(copias.pedidas.size(), 1u);
  EXPECT_EQ(codificadas, 0);
  EXPECT_TRUE(capturar_monitor_en_jpeg({0, 0, 65535, 2}, 0.5f, 60, copias.funcion(), cod));
}

TEST(CapturarMonitores, CopiaDeOtroTamanoSeDescarta) {
  const CopiarMonitor corta = [](const Rectangulo&) -> ResultadoCaptura<Bytes> { return Bytes(10, 0); };
  const CodificarRgb cod = [](const ImagenRgb&, int) -> ResultadoCaptura<Bytes> { return Bytes{1}; };
  const auto r = capturar_monitor_en_jpeg({0, 0, 100, 100}, 0.5f, 60, corta, cod);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ERROR_COPIA_INCOMPLETA);
}

}  // namespace
}  // namespace zelvo
