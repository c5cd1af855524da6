#pragma once
// JPEG encoding of the scaled captures: baseline JFIF from RGB rows, through TurboJPEG. One
// encoder serves every attempt of one capture; each attempt gets a buffer of its own.

#include <cstdint>
#include <string>
#include <vector>

#include "captura/reduccion.h"
#include "modelo/resultado.h"

namespace zelvo {

class CodificadorJpeg {
 public:
  CodificadorJpeg();
  ~CodificadorJpeg();
  CodificadorJpeg(const CodificadorJpeg&) = delete;
  CodificadorJpeg& operator=(const CodificadorJpeg&) = delete;

  // The JPEG file of imagen at calidad (1 to 100), or the encoder's error text.
  agente::Esperado<std::vector<std::uint8_t>, std::string> codificar(const ImagenRgb& imagen, int calidad);

 private:
  void* tj_;  // tjhandle, null when TurboJPEG could not start
};

}  // namespace zelvo
