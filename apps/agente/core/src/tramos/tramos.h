#pragma once
// The segment builder: turns the host's samples and the session events into application
// segments, idle periods and session events. Every instant is passed in by the caller, who
// reads the clock before taking the lock under which these operations run.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "modelo/evento.h"
#include "modelo/politica.h"
#include "modelo/tiempo.h"
#include "tramos/filtro_titulos.h"
#include "tramos/muestra.h"

namespace agente {

// A segment or idle period shorter than this yields no event when it is closed.
inline constexpr std::chrono::milliseconds DURACION_MINIMA_TRAMO_MS{500};
// An unchanged segment this old is closed and opened again.
inline constexpr std::chrono::seconds DURACION_MAXIMA_TRAMO_SEG{300};
// An idle period this old is closed and opened again.
inline constexpr std::chrono::seconds DURACION_MAXIMA_INACTIVIDAD_SEG{3600};
// A wall clock that moved this much more (or less) than the monotonic clock between two
// readings was set: the span between them cannot be trusted as working time.
inline constexpr std::chrono::seconds TOLERANCIA_SALTO_RELOJ{5};
// Characters kept of a title and of a domain.
inline constexpr std::size_t LARGO_MAXIMO_TITULO = 300;
inline constexpr std::size_t LARGO_MAXIMO_DOMINIO = 253;

// The open application segment.
struct TramoApp {
  AppInfo app;
  std::optional<std::string> titulo;   // filtered
  std::optional<std::string> dominio;  // normalised
  Instante inicio;
  bool operator==(const TramoApp&) const = default;
};

class Tramos {
 public:
  // An empty builder: no segment, no idle period, no flag set, resumed at ahora.
  static Tramos nuevo(const Politica& politica, Instante ahora);
  // The same with the policy's title rules already compiled (FiltroTitulos::desde_politica).
  static Tramos nuevo(const Politica& politica, FiltroTitulos filtro, Instante ahora);

  // The events one sample yields: at most an Inactividad followed by a UsoApp. A locked,
  // suspended or paused builder ignores samples.
  std::vector<Evento> procesar_muestra(const Muestra& muestra, Instante ahora);
  // The events one session event yields: [UsoApp?, Inactividad?, Sesion].
  std::vector<Evento> evento_sesion(TipoEventoSesion tipo, Instante en);
  // Closes the open segment at en (never before its start); none when there is none or it
  // lasted less than DURACION_MINIMA_TRAMO_MS.
  std::optional<UsoApp> cerrar_tramo(Instante en);
  // The same for the open idle period.
  std::optional<Inactividad> cerrar_inactividad(Instante en);
  // Closes the open segment at ahora and applies the policy's idle threshold and title rules.
  // An open idle period, the flags and the resume instant stay.
  std::optional<UsoApp> cambiar_politica(const Politica& politica, Instante ahora);
  // The same with the new policy's title rules already compiled, so that the caller can compile
  // them before it takes the lock this runs under.
  std::optional<UsoApp> cambiar_politica(const Politica& politica, FiltroTitulos filtro, Instante ahora);

  // Takes the wall clock's and the monotonic clock's readings of one moment, before the
  // operation read at that moment. When the wall clock advanced more than TOLERANCIA_SALTO_RELOJ
  // more or less than the monotonic one since the last reading, it was set meanwhile: the open
  // segment and idle period close at the last reading's wall time, the last instant both
  // clocks agree on, and recording resumes at ahora. The events closed, [UsoApp?, Inactividad?].
  std::vector<Evento> comprobar_reloj(Instante ahora, std::chrono::steady_clock::time_point monotono);

  // A sample's title and what a filter made of it, worked out with no lock held: searching a
  // new title can take a while with many patterns.
  struct TituloFiltrado {
    std::optional<std::string> recibido;
    std::optional<std::string> filtrado;
    FiltroTitulos filtro;  // the rules it was filtered with
  };
  // Whether processing this sample now would search its title: an active sample with an
  // application, while recording, whose title is not the last one seen under the rules in force.
  bool buscaria_titulo(const Muestra& muestra) const;
  // Takes a title filtered outside the lock, so that the next sample carrying it is not
  // searched again here; ignored when the rules changed meanwhile.
  void recordar_titulo(TituloFiltrado titulo);

  const FiltroTitulos& filtro() const { return filtro_; }
  const std::optional<TramoApp>& actual() const { return actual_; }
  std::uint64_t umbral_inactividad_seg() const { return umbral_inactividad_seg_; }
  // The session start or the last resume: nothing idle, nor a segment after idleness, starts
  // before it.
  Instante reanudado_en() const { return reanudado_en_; }
  const std::optional<Instante>& inactivo_desde() const { return inactivo_desde_; }
  bool bloqueado() const { return bloqueado_; }
  bool suspendido() const { return suspendido_; }
  bool pausado() const { return pausado_; }

 private:
  Tramos(FiltroTitulos filtro, std::uint64_t umbral_inactividad_seg, Instante ahora);

  // A title or domain as the host gave it, with what the filter made of it. Consecutive
  // samples nearly always repeat the same texts, so an unchanged one is neither trimmed nor
  // matched again; the result depends on nothing else but the filter.
  struct TextoFiltrado {
    std::optional<std::string> recibido;
    std::optional<std::string> filtrado;
  };
  const std::optional<std::string>& titulo_filtrado(const std::optional<std::string>& titulo);
  const std::optional<std::string>& dominio_filtrado(const std::optional<std::string>& dominio);
  void cerrar_todo(std::vector<Evento>& eventos, Instante en);
  // The sample's seconds without input as the builder counts them (negative and NaN are 0).
  static double segundos_inactivo(const Muestra& muestra);

  FiltroTitulos filtro_;
  std::optional<TramoApp> actual_;
  std::uint64_t umbral_inactividad_seg_;
  Instante reanudado_en_;
  std::optional<Instante> inactivo_desde_;
  bool bloqueado_ = false;
  bool suspendido_ = false;
  bool pausado_ = false;
  std::optional<TextoFiltrado> ultimo_titulo_;
  std::optional<TextoFiltrado> ultimo_dominio_;
  // The last `comprobar_reloj` reading.
  struct Lectura {
    Instante utc;
    std::chrono::steady_clock::time_point monotono;
  };
  std::optional<Lectura> ultima_lectura_;
};

}  // namespace agente
