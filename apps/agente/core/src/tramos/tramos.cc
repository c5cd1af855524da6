#include "tramos/tramos.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace agente {
namespace {

using std::chrono::nanoseconds;

constexpr std::int64_t kNanosPorMilisegundo = 1'000'000;

// Instants are compared through their nanosecond counts in unsigned arithmetic: the distance
// between any two of them fits in 64 unsigned bits even where their signed difference would
// overflow (a caller may pass any instant, and the last input's instant may be the earliest one).
std::uint64_t nanos_sin_signo(Instante t) { return static_cast<std::uint64_t>(t.time_since_epoch().count()); }

// Whether hasta − desde ≥ duracion (duracion ≥ 0), exactly; false when hasta is before desde.
bool transcurrido_al_menos(Instante desde, Instante hasta, nanoseconds duracion) {
  if (hasta < desde) return false;
  return nanos_sin_signo(hasta) - nanos_sin_signo(desde) >= static_cast<std::uint64_t>(duracion.count());
}

// Seconds of idleness (≥ 0) as whole milliseconds: the fraction is truncated and anything beyond
// the signed 64-bit range saturates.
std::int64_t milisegundos_inactivo(double segundos) {
  const double ms = segundos * 1000.0;
  if (!(ms < 9223372036854775808.0)) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(ms);
}

// ahora − ms milliseconds (ms ≥ 0). Idleness that reaches back before the earliest instant
// the clock type holds (about the year 1677) is taken to start at that instant: no host reports
// such a span, and the start is then bounded by the resume instant anyway.
Instante restar_milisegundos(Instante ahora, std::int64_t ms) {
  const std::uint64_t margen = nanos_sin_signo(ahora) - nanos_sin_signo(Instante::min());
  const auto pedido = static_cast<std::uint64_t>(ms);
  if (pedido > margen / kNanosPorMilisegundo) return Instante::min();
  const std::uint64_t resultado = nanos_sin_signo(ahora) - pedido * kNanosPorMilisegundo;
  return Instante(nanoseconds(static_cast<std::int64_t>(resultado)));
}

template <class T>
void agregar(std::vector<Evento>& eventos, std::optional<T> evento) {
  if (evento) eventos.emplace_back(std::move(*evento));
}

}  // namespace

Tramos::Tramos(FiltroTitulos filtro, std::uint64_t umbral_inactividad_seg, Instante ahora)
    : filtro_(std::move(filtro)), umbral_inactividad_seg_(umbral_inactividad_seg), reanudado_en_(ahora) {}

Tramos Tramos::nuevo(const Politica& politica, Instante ahora) {
  return nuevo(politica, FiltroTitulos::desde_politica(politica), ahora);
}

Tramos Tramos::nuevo(const Politica& politica, FiltroTitulos filtro, Instante ahora) {
  return Tramos(std::move(filtro), std::max<std::uint64_t>(politica.inactividadUmbralSeg, 1), ahora);
}

std::optional<UsoApp> Tramos::cerrar_tramo(Instante en) {
  if (!actual_) return std::nullopt;
  TramoApp tramo = std::move(*actual_);
  actual_.reset();
  const Instante fin = std::max(tramo.inicio, en);
  if (!transcurrido_al_menos(tramo.inicio, fin, DURACION_MINIMA_TRAMO_MS)) return std::nullopt;
  return UsoApp{nuevo_ulid(), tramo.inicio, fin, std::move(tramo.app),
                Ventana{std::move(tramo.titulo), std::move(tramo.dominio)}};
}

std::optional<Inactividad> Tramos::cerrar_inactividad(Instante en) {
  if (!inactivo_desde_) return std::nullopt;
  const Instante inicio = *inactivo_desde_;
  inactivo_desde_.reset();
  const Instante fin = std::max(inicio, en);
  if (!transcurrido_al_menos(inicio, fin, DURACION_MINIMA_TRAMO_MS)) return std::nullopt;
  return Inactividad{nuevo_ulid(), inicio, fin};
}

std::vector<Evento> Tramos::procesar_muestra(const Muestra& muestra, Instante ahora) {
  std::vector<Evento> eventos;
  if (bloqueado_ || suspendido_ || pausado_) return eventos;

  // Negative and NaN idle times count as none.
  const double x = segundos_inactivo(muestra);
  const Instante desde = restar_milisegundos(ahora, milisegundos_inactivo(x));  // the last input

  if (x >= static_cast<double>(umbral_inactividad_seg_)) {
    if (!inactivo_desde_) {
      Instante inicio = std::max(reanudado_en_, desde);
      if (actual_) inicio = std::max(inicio, actual_->inicio);
      agregar(eventos, cerrar_tramo(inicio));
      inactivo_desde_ = inicio;
    } else if (transcurrido_al_menos(*inactivo_desde_, ahora, DURACION_MAXIMA_INACTIVIDAD_SEG)) {
      agregar(eventos, cerrar_inactividad(ahora));
      inactivo_desde_ = ahora;
    }
    return eventos;
  }

  Instante inicio = ahora;
  if (inactivo_desde_) {
    agregar(eventos, cerrar_inactividad(desde));
    inicio = std::max(reanudado_en_, desde);
  }
  if (!muestra.app) {
    agregar(eventos, cerrar_tramo(ahora));
    return eventos;
  }

  const std::optional<std::string>& titulo = titulo_filtrado(muestra.titulo);
  const std::optional<std::string>& dominio = dominio_filtrado(muestra.dominio);
  if (actual_) {
    const bool igual =
        actual_->app == *muestra.app && actual_->titulo == titulo && actual_->dominio == dominio;
    if (igual && !transcurrido_al_menos(actual_->inicio, ahora, DURACION_MAXIMA_TRAMO_SEG)) return eventos;
    agregar(eventos, cerrar_tramo(ahora));
    inicio = ahora;
  }
  actual_ = TramoApp{*muestra.app, titulo, dominio, inicio};
  return eventos;
}

void Tramos::cerrar_todo(std::vector<Evento>& eventos, Instante en) {
  agregar(eventos, cerrar_tramo(en));
  agregar(eventos, cerrar_inactividad(en));
}

std::vector<Evento> Tramos::evento_sesion(TipoEventoSesion tipo, Instante en) {
  std::vector<Evento> eventos;
  switch (tipo) {
    case TipoEventoSesion::inicio:
      reanudado_en_ = en;
      break;
    case TipoEventoSesion::fin:
      cerrar_todo(eventos, en);
      break;
    case TipoEventoSesion::bloqueo:
      cerrar_todo(eventos, en);
      bloqueado_ = true;
      break;
    case TipoEventoSesion::desbloqueo:
      bloqueado_ = false;
      reanudado_en_ = en;
      break;
    case TipoEventoSesion::suspension:
      cerrar_todo(eventos, en);
      suspendido_ = true;
      break;
    case TipoEventoSesion::reanudacion:
      suspendido_ = false;
      reanudado_en_ = en;
      break;
    case TipoEventoSesion::pausa:
      cerrar_todo(eventos, en);
      pausado_ = true;
      break;
    case TipoEventoSesion::reanudacion_pausa:
      pausado_ = false;
      reanudado_en_ = en;
      break;
  }
  eventos.emplace_back(Sesion{nuevo_ulid(), tipo, en});
  return eventos;
}

std::optional<UsoApp> Tramos::cambiar_politica(const Politica& politica, Instante ahora) {
  return cambiar_politica(politica, FiltroTitulos::desde_politica(politica), ahora);
}

std::optional<UsoApp> Tramos::cambiar_politica(const Politica& politica, FiltroTitulos filtro,
                                               Instante ahora) {
  std::optional<UsoApp> cerrado = cerrar_tramo(ahora);
  umbral_inactividad_seg_ = std::max<std::uint64_t>(politica.inactividadUmbralSeg, 1);
  filtro_ = std::move(filtro);
  // What the old filter made of the last texts no longer holds.
  ultimo_titulo_.reset();
  ultimo_dominio_.reset();
  return cerrado;
}

std::vector<Evento> Tramos::comprobar_reloj(Instante ahora, std::chrono::steady_clock::time_point monotono) {
  std::vector<Evento> eventos;
  const std::optional<Lectura> anterior = std::exchange(ultima_lectura_, Lectura{ahora, monotono});
  if (!anterior) return eventos;
  // In long double: any two instants are apart by less than 2^64 ns, and the tolerance is
  // seconds wide.
  const long double avance_utc = static_cast<long double>(ahora.time_since_epoch().count()) -
                                 static_cast<long double>(anterior->utc.time_since_epoch().count());
  const long double avance_monotono =
      static_cast<long double>(std::chrono::duration_cast<nanoseconds>(monotono.time_since_epoch()).count()) -
      static_cast<long double>(
          std::chrono::duration_cast<nanoseconds>(anterior->monotono.time_since_epoch()).count());
  const auto tolerancia = static_cast<long double>(nanoseconds(TOLERANCIA_SALTO_RELOJ).count());
  if (std::fabs(avance_utc - avance_monotono) <= tolerancia) return eventos;
  // Nothing of the span between the readings is known for sure, on neither side of the step.
  cerrar_todo(eventos, anterior->utc);
  reanudado_en_ = ahora;
  return eventos;
}

double Tramos::segundos_inactivo(const Muestra& muestra) {
  return std::isnan(muestra.inactivoSeg) ? 0.0 : std::max(muestra.inactivoSeg, 0.0);
}

bool Tramos::buscaria_titulo(const Muestra& muestra) const {
  if (bloqueado_ || suspendido_ || pausado_ || !muestra.app) return false;
  if (segundos_inactivo(muestra) >= static_cast<double>(umbral_inactividad_seg_)) return false;
  return !ultimo_titulo_ || ultimo_titulo_->recibido != muestra.titulo;
}

void Tramos::recordar_titulo(TituloFiltrado titulo) {
  if (!filtro_.mismas_reglas(titulo.filtro)) return;
  ultimo_titulo_ = TextoFiltrado{std::move(titulo.recibido), std::move(titulo.filtrado)};
}

const std::optional<std::string>& Tramos::titulo_filtrado(const std::optional<std::string>& titulo) {
  if (!ultimo_titulo_ || ultimo_titulo_->recibido != titulo) {
    ultimo_titulo_ = TextoFiltrado{titulo, filtro_.titulo(titulo)};
  }
  return ultimo_titulo_->filtrado;
}

const std::optional<std::string>& Tramos::dominio_filtrado(const std::optional<std::string>& dominio) {
  if (!ultimo_dominio_ || ultimo_dominio_->recibido != dominio) {
    ultimo_dominio_ = TextoFiltrado{dominio, filtro_.dominio(dominio)};
  }
  return ultimo_dominio_->filtrado;
}

}  // namespace agente
