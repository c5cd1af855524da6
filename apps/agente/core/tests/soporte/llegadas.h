// What arrives at a ServidorMunicipal, one readable line per arrival, for a person watching a
// demonstration or a soak run: events (kind, application, title, duration), heartbeats
// (estado, pendientes, permisos), captures (pantalla, size, tomadaEn) and the steps of a link.
//
//   ServidorMunicipal municipal;
//   Llegadas llegadas(municipal, stdout);   // "10:02:03 event     uso_app ..." as they come
#pragma once

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

#include "soporte/servidor_municipal.h"

namespace agente::pruebas {

// The lines, without the time of arrival in front.
std::string linea_evento(const EventoRecibido& evento);
std::string linea_latido(const LatidoRecibido& latido);
std::string linea_captura(const CapturaRecibida& captura);
// One step of a link, for each state the code reaches.
std::string linea_vinculacion(const VinculacionEmitida& vinculacion);

// Width and height from a JPEG's frame header; none when the bytes do not hold one.
std::optional<std::pair<int, int>> dimensiones_jpeg(std::string_view jpeg);

// Writes a line, with the local time of arrival in front, for everything that reaches the
// server from now on, on a thread of its own; flushed line by line.
class Llegadas {
 public:
  Llegadas(const ServidorMunicipal& servidor, std::FILE* salida);
  // Writes what arrived since the last pass, then stops.
  ~Llegadas();
  Llegadas(const Llegadas&) = delete;
  Llegadas& operator=(const Llegadas&) = delete;

 private:
  void vigilar();
  void pasada(bool esperar);

  const ServidorMunicipal& servidor_;
  std::FILE* salida_;
  std::size_t eventos_ = 0;
  std::size_t latidos_ = 0;
  std::size_t capturas_ = 0;
  std::map<std::string, EstadoCodigo> codigos_;  // by user code: the last state written
  std::atomic<bool> fin_{false};
  std::thread hilo_;
};

}  // namespace agente::pruebas
