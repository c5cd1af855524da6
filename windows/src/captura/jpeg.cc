#include "captura/jpeg.h"

#include <turbojpeg.h>

#include <memory>

namespace zelvo {

namespace {

// Chroma at half resolution both ways: the usual choice for screen photos at these qualities,
// and the smallest files.
constexpr int kSubmuestreo = TJSAMP_420;

struct LiberarTj {
  void operator()(unsigned char* p) const { tjFree(p); }
};

}  // namespace

CodificadorJpeg::CodificadorJpeg() : tj_(tjInitCompress()) {}

CodificadorJpeg::~CodificadorJpeg() {
  if (tj_) tjDestroy(tj_);
}

agente::Esperado<std::vector<std::uint8_t>, std::string> CodificadorJpeg::codificar(const ImagenRgb& imagen,
                                                                                    int calidad) {
  if (!tj_) return agente::inesperado(std::string("no se pudo iniciar el codificador JPEG"));
  if (imagen.ancho == 0 || imagen.alto == 0 || imagen.ancho > LADO_MAXIMO_CAPTURA ||
      imagen.alto > LADO_MAXIMO_CAPTURA ||
      imagen.pixeles.size() < static_cast<std::size_t>(imagen.ancho) * imagen.alto * 3) {
    return agente::inesperado(std::string("imagen no valida para JPEG"));
  }
  if (calidad < 1 || calidad > 100) return agente::inesperado(std::string("calidad JPEG fuera de rango"));
  unsigned char* buffer = nullptr;
  unsigned long largo = 0;
  const int r =
      tjCompress2(tj_, imagen.pixeles.data(), static_cast<int>(imagen.ancho), 0,
                  static_cast<int>(imagen.alto), TJPF_RGB, &buffer, &largo, kSubmuestreo, calidad, 0);
  std::unique_ptr<unsigned char, LiberarTj> propio(buffer);
  if (r != 0) return agente::inesperado(std::string(tjGetErrorStr2(tj_)));
  return std::vector<std::uint8_t>(buffer, buffer + largo);
}

}  // namespace zelvo
