#pragma once
// One capture from the policy's numbers to the JPEG files handed to the agent: the scale and
// quality actually used, the per-monitor work (copy, scale, encode with a quality back-off)
// and the rule that a failing monitor costs only itself. The copy and the monitor list come
// from Windows (captura_win.h); everything here is plain C++.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "captura/reduccion.h"
#include "modelo/resultado.h"

namespace agente {
class Agente;
}

namespace zelvo {

// The agent keeps files of at most 2 MiB; this leaves room for the multipart upload.
inline constexpr std::size_t TAMANO_MAXIMO_JPEG = 1'900'000;
// Below this quality a file that is still too big is given up.
inline constexpr int CALIDAD_MINIMA_REINTENTO = 21;
// What the policy's numbers become when they are not numbers.
inline constexpr float ESCALA_POR_DEFECTO = 0.5f;
inline constexpr int CALIDAD_POR_DEFECTO = 60;

inline constexpr std::string_view ERROR_DIMENSIONES_CAPTURA = "dimensiones de captura no validas";
inline constexpr std::string_view ERROR_CAPTURA_DEMASIADO_GRANDE = "la captura supera el tamano maximo";
inline constexpr std::string_view ERROR_COPIA_DEMASIADO_GRANDE =
    "el monitor es demasiado grande para copiarlo";
inline constexpr std::string_view ERROR_COPIA_INCOMPLETA = "la copia del monitor no tiene su tamano";

template <class T>
using ResultadoCaptura = agente::Esperado<T, std::string>;

// What the capture thread receives and owns: its own references to the agent and to the App's
// flag, which it clears when it ends, and the policy's numbers as the snapshot had them.
struct TrabajoCaptura {
  std::shared_ptr<agente::Agente> nucleo;
  std::shared_ptr<std::atomic<bool>> capturando;
  float escala = 0.0f;
  float calidad = 0.0f;
};

// The policy's scale within 0.1 … 1.0; 0.5 when it is not a finite number.
float escala_efectiva(float escala);
// The policy's quality (0 … 1) as a JPEG quality: within 0.05 … 1.0, × 100 in 32-bit floats,
// rounded half away from zero: 5 … 100; 60 when it is not a finite number.
int calidad_efectiva(float calidad);
// The next quality to try after a file came out too big: 75 % of it, truncated; none below 21.
std::optional<int> calidad_siguiente(int calidad);

// Bytes of a w × h copy of 32-bit pixels; none when it would need 2^31 bytes or more, which
// GDI's bitmap sizes cannot describe.
std::optional<std::size_t> bytes_de_copia(std::uint32_t w, std::uint32_t h);

// Encodes an image at one quality (the JPEG encoder, or a test's stand-in).
using CodificarRgb =
    std::function<ResultadoCaptura<std::vector<std::uint8_t>>(const ImagenRgb&, int calidad)>;

// Encodes at calidad and, while the file is 1,900,001 bytes or more, again at each lower
// quality of the back-off; an encoder error ends it at once.
ResultadoCaptura<std::vector<std::uint8_t>> codificar_con_retroceso(const ImagenRgb& imagen, int calidad,
                                                                    const CodificarRgb& codificar);

// A monitor in virtual-screen pixels, as Windows lists it.
struct Rectangulo {
  std::int32_t izquierda = 0, arriba = 0, derecha = 0, abajo = 0;
  bool operator==(const Rectangulo&) const = default;
};

// The BGRA copy of one monitor (w × h × 4 bytes, top-down rows), or why there is none.
using CopiarMonitor = std::function<ResultadoCaptura<std::vector<std::uint8_t>>(const Rectangulo&)>;

struct CapturaCodificada {
  std::int64_t pantalla = 0;  // position in the monitor list, skipped monitors included
  std::vector<std::uint8_t> jpeg;
};

// One monitor of w × h > 0 pixels: its copy, checked, scaled by escala and encoded from
// quality q (both already effective), or why it cannot be had.
ResultadoCaptura<std::vector<std::uint8_t>> capturar_monitor_en_jpeg(const Rectangulo& monitor, float escala,
                                                                     int q, const CopiarMonitor& copiar,
                                                                     const CodificarRgb& codificar);

// Copies, scales and encodes every monitor in order with the policy's escala and calidad
// (made effective here). A monitor that fails is left out and its error dropped; the others go
// on and keep their own position.
std::vector<CapturaCodificada> capturar_monitores(std::span<const Rectangulo> monitores, float escala,
                                                  float calidad, const CopiarMonitor& copiar,
                                                  const CodificarRgb& codificar);

}  // namespace zelvo
