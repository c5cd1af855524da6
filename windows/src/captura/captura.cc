#include "captura/captura.h"

#include <algorithm>
#include <cmath>

namespace zelvo {

namespace {

constexpr float kEscalaMinima = 0.1f, kEscalaMaxima = 1.0f;
constexpr float kCalidadMinima = 0.05f, kCalidadMaxima = 1.0f;
constexpr float kFactorRetroceso = 0.75f;
constexpr std::uint64_t kCopiaMaxima = std::uint64_t{1} << 31;  // bytes; this many is too many

ResultadoCaptura<std::vector<std::uint8_t>> error(std::string_view texto) {
  return agente::inesperado(std::string(texto));
}

}  // namespace

float escala_efectiva(float escala) {
  if (!std::isfinite(escala)) return ESCALA_POR_DEFECTO;
  return std::clamp(escala, kEscalaMinima, kEscalaMaxima);
}

int calidad_efectiva(float calidad) {
  if (!std::isfinite(calidad)) return CALIDAD_POR_DEFECTO;
  const float por_cien = std::clamp(calidad, kCalidadMinima, kCalidadMaxima) * 100.0f;
  return static_cast<int>(std::round(por_cien));
}

std::optional<int> calidad_siguiente(int calidad) {
  if (calidad < CALIDAD_MINIMA_REINTENTO) return std::nullopt;
  return static_cast<int>(static_cast<float>(calidad) * kFactorRetroceso);  // truncated toward zero
}

std::optional<std::size_t> bytes_de_copia(std::uint32_t w, std::uint32_t h) {
  const std::uint64_t bytes = std::uint64_t{w} * h * 4;
  if (bytes >= kCopiaMaxima) return std::nullopt;
  return static_cast<std::size_t>(bytes);
}

ResultadoCaptura<std::vector<std::uint8_t>> codificar_con_retroceso(const ImagenRgb& imagen, int calidad,
                                                                    const CodificarRgb& codificar) {
  for (;;) {
    ResultadoCaptura<std::vector<std::uint8_t>> jpeg = codificar(imagen, calidad);
    if (!jpeg) return jpeg;
    if (jpeg->size() <= TAMANO_MAXIMO_JPEG) return jpeg;
    const std::optional<int> siguiente = calidad_siguiente(calidad);
    if (!siguiente) return error(ERROR_CAPTURA_DEMASIADO_GRANDE);
    calidad = *siguiente;
  }
}

ResultadoCaptura<std::vector<std::uint8_t>> capturar_monitor_en_jpeg(const Rectangulo& monitor, float escala,
                                                                     int q, const CopiarMonitor& copiar,
                                                                     const CodificarRgb& codificar) {
  const std::int64_t w = std::int64_t{monitor.derecha} - monitor.izquierda;
  const std::int64_t h = std::int64_t{monitor.abajo} - monitor.arriba;
  ResultadoCaptura<std::vector<std::uint8_t>> bgra = copiar(monitor);
  if (!bgra) return bgra;
  if (w <= 0 || h <= 0 || w > LADO_MAXIMO_CAPTURA || h > LADO_MAXIMO_CAPTURA) {
    return error(ERROR_DIMENSIONES_CAPTURA);
  }
  const auto ancho = static_cast<std::uint32_t>(w), alto = static_cast<std::uint32_t>(h);
  if (bgra->size() != static_cast<std::size_t>(ancho) * alto * 4) return error(ERROR_COPIA_INCOMPLETA);
  const ImagenRgb rgb = reducir_a_rgb(*bgra, ancho, alto, escala);
  // The copy is no longer needed: give it back before the encoder allocates.
  bgra = std::vector<std::uint8_t>();
  return codificar_con_retroceso(rgb, q, codificar);
}

std::vector<CapturaCodificada> capturar_monitores(std::span<const Rectangulo> monitores, float escala,
                                                  float calidad, const CopiarMonitor& copiar,
                                                  const CodificarRgb& codificar) {
  const float e = escala_efectiva(escala);
  const int q = calidad_efectiva(calidad);
  std::vector<CapturaCodificada> codificadas;
  for (std::size_t pantalla = 0; pantalla < monitores.size(); ++pantalla) {
    const Rectangulo& m = monitores[pantalla];
    if (std::int64_t{m.derecha} - m.izquierda <= 0 || std::int64_t{m.abajo} - m.arriba <= 0) continue;
    // A monitor that fails costs only itself; why is of no use to anyone here.
    ResultadoCaptura<std::vector<std::uint8_t>> jpeg = capturar_monitor_en_jpeg(m, e, q, copiar, codificar);
    if (!jpeg) continue;
    codificadas.push_back(CapturaCodificada{static_cast<std::int64_t>(pantalla), std::move(*jpeg)});
  }
  return codificadas;
}

}  // namespace zelvo
