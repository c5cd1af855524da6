// Device-code enrolment and unlink: starting a link, the poll that runs first in every cycle,
// its success, cancelling, and unlinking a linked PC.
#include "agente/vinculacion.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "agente/agente_impl.h"
#include "agente/valores_vinculo.h"
#include "modelo/json.h"
#include "modelo/tiempo.h"
#include "texto/texto.h"

namespace agente {

namespace {

// A server may announce any 64-bit number of seconds. Beyond a century the expiry's text and
// the doubled poll interval would leave the clocks' range, and a code or an interval that long
// means "never" either way, so both are held to it.
constexpr std::uint64_t kSegundosMaximos = 100ull * 365 * 24 * 60 * 60;

ErrorApi respuesta_inesperada(const std::string& detalle) {
  std::string texto = "respuesta inesperada: ";
  texto += detalle;
  return ErrorApi(ErrorApi::Otro{std::move(texto)});
}

bool es_caracter_de_slug(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Any JSON value the reader stands on, rebuilt as a value tree, so that a nested record can go
// through its own `desde_valor`. Depth is bounded by the reader, which refuses deep nesting.
Esperado<nlohmann::json, ErrorJson> leer_valor_json(LectorJson& l) {
  auto encontrado = l.siguiente();
  if (!encontrado) return inesperado(std::move(encontrado).error());
  switch (encontrado->clase) {
    case Encontrado::Clase::nulo:
      return nlohmann::json(nullptr);
    case Encontrado::Clase::booleano:
      return nlohmann::json(encontrado->booleano);
    case Encontrado::Clase::natural:
      return nlohmann::json(encontrado->natural);
    case Encontrado::Clase::negativo:
      return nlohmann::json(encontrado->negativo);
    case Encontrado::Clase::real:
      return nlohmann::json(encontrado->real);
    case Encontrado::Clase::texto:
      return nlohmann::json(std::string(encontrado->texto));
    case Encontrado::Clase::arreglo: {
      if (auto e = l.entrar(); !e) return inesperado(std::move(e).error());
      nlohmann::json arreglo = nlohmann::json::array();
      for (;;) {
        auto hay = l.elemento();
        if (!hay) return inesperado(std::move(hay).error());
        if (!*hay) break;
        auto elemento = leer_valor_json(l);
        if (!elemento) return inesperado(std::move(elemento).error());
        arreglo.push_back(std::move(elemento).value());
      }
      l.salir();
      return arreglo;
    }
    case Encontrado::Clase::objeto: {
      if (auto e = l.entrar(); !e) return inesperado(std::move(e).error());
      nlohmann::json objeto = nlohmann::json::object();
      for (;;) {
        auto clave = l.clave();
        if (!clave) return inesperado(std::move(clave).error());
        if (!*clave) break;
        std::string nombre(**clave);
        auto miembro = leer_valor_json(l);
        if (!miembro) return inesperado(std::move(miembro).error());
        objeto[std::move(nombre)] = std::move(miembro).value();
      }
      l.salir();
      return objeto;
    }
  }
  return inesperado(ErrorJson{"expected value"});
}

// A field read by a record's own value reader.
template <class T, class F>
ResultadoJson leer_anidado(LectorJson& l, T& destino, F&& desde_valor) {
  auto valor = leer_valor_json(l);
  if (!valor) return inesperado(std::move(valor).error());
  auto leido = desde_valor(*valor);
  if (!leido) return inesperado(ErrorJson{std::move(leido).error()});
  destino = std::move(leido).value();
  return Nada{};
}

constexpr CampoJson<Enrolamiento> kCamposEnrolamiento[] = {
    {"codigoDispositivo", Presencia::requerida,
     [](LectorJson& l, Enrolamiento& r) { return guardar(leer_texto(l), r.codigoDispositivo); }},
    {"codigoUsuario", Presencia::requerida,
     [](LectorJson& l, Enrolamiento& r) { return guardar(leer_texto(l), r.codigoUsuario); }},
    {"urlVerificacion", Presencia::requerida,
     [](LectorJson& l, Enrolamiento& r) { return guardar(leer_texto(l), r.urlVerificacion); }},
    {"expiraEn", Presencia::por_defecto,
     [](LectorJson& l, Enrolamiento& r) { return guardar(leer_u64(l), r.expiraEn); }},
    {"intervalo", Presencia::por_defecto,
     [](LectorJson& l, Enrolamiento& r) { return guardar(leer_u64(l), r.intervalo); }},
};
constexpr RegistroJson<Enrolamiento> kRegistroEnrolamiento{"struct Enrolamiento", kCamposEnrolamiento};

constexpr CampoJson<TokenListo> kCamposTokenListo[] = {
    {"agenteId", Presencia::requerida,
     [](LectorJson& l, TokenListo& r) { return guardar(leer_texto(l), r.agenteId); }},
    {"tokenAgente", Presencia::requerida,
     [](LectorJson& l, TokenListo& r) { return guardar(leer_texto(l), r.tokenAgente); }},
    {"trabajador", Presencia::requerida,
     [](LectorJson& l, TokenListo& r) { return leer_anidado(l, r.trabajador, Trabajador::desde_valor); }},
    {"municipalidad", Presencia::requerida,
     [](LectorJson& l, TokenListo& r) {
       return leer_anidado(l, r.municipalidad, Municipalidad::desde_valor);
     }},
    {"politica", Presencia::requerida,
     [](LectorJson& l, TokenListo& r) { return leer_anidado(l, r.politica, Politica::desde_valor); }},
};
constexpr RegistroJson<TokenListo> kRegistroTokenListo{"struct TokenListo", kCamposTokenListo};

}  // namespace

Resultado<std::string> normalizar_slug(std::string_view identificador) {
  std::string slug = a_minusculas(recortar_espacios(identificador));
  if (slug.empty() || !std::all_of(slug.begin(), slug.end(), es_caracter_de_slug)) {
    return inesperado(ErrorApi(ErrorApi::Otro{std::string(ERROR_SLUG_INVALIDO)}));
  }
  return slug;
}

std::optional<std::string_view> defecto_del_token(std::string_view token) {
  if (token.empty()) return "vacio";
  if (token.size() > LARGO_MAXIMO_TOKEN_AGENTE) return "mas de 4096 bytes";
  if (!es_valor_de_cabecera(token)) return "caracteres que no caben en una cabecera HTTP";
  // A header value loses its blanks at either end on the way: the server would never see
  // the token it handed out.
  const auto es_blanco = [](char c) { return c == ' ' || c == '\t'; };
  if (es_blanco(token.front()) || es_blanco(token.back())) return "blancos al principio o al final";
  return std::nullopt;
}

// "The same worker" decides whether events and captures recorded under one link may be sent
// under the next, so it errs on the side of dropping them. The agent id cannot tell (every link
// gets a new one), nor can the slug the user typed. What can is the identity the server named:
// the earlier link's, as kv "perfil" keeps it, must hold a worker equal to the new one in every
// field (names and e-mail, byte for byte) and a municipality with the same slug (its display
// name may change). Names alone prove nothing: two people may share them, so a worker without an
// e-mail on either side is never the same, and an e-mail that shows nothing (blanks, invisible
// format characters such as U+200B) is none. An earlier identity that is
// missing, or whose worker or municipality does not read, counts as another person's.
bool mismo_trabajador(const PerfilRestaurado& anterior, const Trabajador& trabajador,
                      const Municipalidad& municipalidad) {
  return anterior.trabajador && anterior.municipalidad && !sin_nada_visible(trabajador.email) &&
         *anterior.trabajador == trabajador && anterior.municipalidad->slug == municipalidad.slug;
}

SolicitudEnrolamiento SolicitudEnrolamiento::desde_config(const Config& config) {
  return SolicitudEnrolamiento{config.plataforma, config.versionAgente, config.nombreEquipo,
                               config.versionSo};
}

std::string SolicitudEnrolamiento::a_texto() const {
  std::string texto;
  EscritorJson(texto)
      .abrir_objeto()
      .clave("plataforma")
      .cadena(plataforma)
      .clave("versionAgente")
      .cadena(versionAgente)
      .clave("nombreEquipo")
      .cadena(nombreEquipo)
      .clave("versionSO")
      .cadena(versionSO)
      .cerrar_objeto();
  return texto;
}

Esperado<Enrolamiento, std::string> Enrolamiento::desde_valor(const nlohmann::json& valor) {
  return leer_de_valor(valor, [](LectorJson& l) { return leer_registro(l, kRegistroEnrolamiento); });
}

std::string SolicitudToken::a_texto() const {
  std::string texto;
  EscritorJson(texto).abrir_objeto().clave("codigoDispositivo").cadena(codigoDispositivo).cerrar_objeto();
  return texto;
}

Esperado<TokenListo, std::string> TokenListo::desde_valor(const nlohmann::json& valor) {
  return leer_de_valor(valor, [](LectorJson& l) { return leer_registro(l, kRegistroTokenListo); });
}

Resultado<Vinculacion> AgenteImpl::iniciar_vinculacion(std::string_view identificador) {
  auto slug = normalizar_slug(identificador);
  if (!slug) return inesperado(std::move(slug).error());

  auto respuesta = enviar(con_texto_json(con_tenant(api_.solicitud(Metodo::post, RUTA_ENROLAMIENTO), *slug),
                                         SolicitudEnrolamiento::desde_config(config_).a_texto()));
  if (!respuesta) return inesperado(std::move(respuesta).error());
  auto enrolamiento = Enrolamiento::desde_valor(*respuesta);
  if (!enrolamiento) return inesperado(respuesta_inesperada(enrolamiento.error()));

  const std::uint64_t intervalo = std::clamp<std::uint64_t>(enrolamiento->intervalo, 1, kSegundosMaximos);
  const std::uint64_t expira_en = std::min(enrolamiento->expiraEn, kSegundosMaximos);
  const InstanteMonotono monotono = reloj_->ahora_monotono();
  const Instante utc = reloj_->ahora_utc();

  VinculacionPendiente pendiente{
      .slug = std::move(slug).value(),
      .codigo_dispositivo = std::move(enrolamiento->codigoDispositivo),
      .codigo_usuario = std::move(enrolamiento->codigoUsuario),
      .url_verificacion = std::move(enrolamiento->urlVerificacion),
      .expira_en = serializar_fecha_segundos(utc + std::chrono::seconds(expira_en)),
      .intervalo = intervalo,
      .expira = sumar_segundos(monotono, expira_en),
      .proximo_sondeo = sumar_segundos(monotono, intervalo),
  };
  Vinculacion vista = pendiente.vista();
  {
    auto estado = estado_.bloquear();
    estado->error_vinculacion.reset();
    estado->vinculacion = std::move(pendiente);
  }
  // Without the control mutex: a wake that finds the thread mid-cycle is lost, and the poll
  // is not due before intervalo anyway.
  control_.despertar.notify_all();
  return vista;
}

void AgenteImpl::cancelar_vinculacion() {
  auto estado = estado_.bloquear();
  estado->vinculacion.reset();
  estado->error_vinculacion.reset();
}

void AgenteImpl::sondear_vinculacion() {
  std::string slug;
  std::string codigo;
  {
    const InstanteMonotono ahora = reloj_->ahora_monotono();
    auto estado = estado_.bloquear();
    if (!estado->vinculacion) return;
    if (ahora >= estado->vinculacion->expira) {
      estado->vinculacion.reset();
      estado->error_vinculacion = std::string(ERROR_CODIGO_VENCIDO);
      return;
    }
    if (ahora < estado->vinculacion->proximo_sondeo) return;
    slug = estado->vinculacion->slug;
    codigo = estado->vinculacion->codigo_dispositivo;
  }

  auto respuesta =
      enviar(con_texto_json(con_tenant(api_.solicitud(Metodo::post, RUTA_ENROLAMIENTO_TOKEN), slug),
                            SolicitudToken{codigo}.a_texto()));
  std::optional<TokenListo> listo;
  std::optional<ErrorApi> error;
  if (respuesta) {
    auto leido = TokenListo::desde_valor(*respuesta);
    if (!leido) {
      error = respuesta_inesperada(leido.error());
    } else if (auto defecto = defecto_del_token(leido->tokenAgente)) {
      // Linking with it would leave an agent that can never talk to the server (or, over the
      // C interface, not even start again to be unlinked): a refused link instead.
      error = ErrorApi(ErrorApi::Otro{std::string(PREFIJO_ERROR_TOKEN_INUTILIZABLE) + std::string(*defecto)});
    } else {
      listo = std::move(leido).value();
    }
  } else {
    error = std::move(respuesta).error();
  }

  const InstanteMonotono ahora = reloj_->ahora_monotono();
  auto estado = estado_.bloquear();
  // A success counts even if the link was cancelled or replaced meanwhile: the user did
  // confirm the code that was polled.
  if (listo) {
    completar_vinculacion(std::move(estado), std::move(*listo), std::move(slug));
    return;
  }
  const auto* http = error->como<ErrorApi::Http>();
  const std::uint16_t status = http != nullptr ? http->status : 0;
  if (status == 428) {
    if (estado->vinculacion) {
      estado->vinculacion->proximo_sondeo = sumar_segundos(ahora, estado->vinculacion->intervalo);
    }
    return;
  }
  if (status == 429 || error->es<ErrorApi::SinConexion>()) {
    // The stored interval stays, so the next pending reply goes back to the plain pace.
    if (estado->vinculacion) {
      estado->vinculacion->proximo_sondeo = sumar_segundos(ahora, 2 * estado->vinculacion->intervalo);
    }
    return;
  }
  estado->vinculacion.reset();
  estado->error_vinculacion = status == 410 ? std::string(ERROR_CODIGO_VENCIDO) : error->texto();
}

void AgenteImpl::completar_vinculacion(Protegido<EstadoInterno>::Guardia estado, TokenListo listo,
                                       std::string slug) {
  // Every way out unlocks first: the capture files of dropped rows go with no lock held.
  bool filas_descartadas = false;
  const auto sin_vincular = [&](std::string error) {
    estado->error_vinculacion = std::move(error);
    estado->vinculacion.reset();
    { auto soltar = std::move(estado); }
    if (filas_descartadas) borrar_capturas_descartadas();
  };

  // 1. What an earlier link of another worker left queued is dropped before anything of this
  // link is stored, so that no stop of the program in between can send it under this token. The
  // earlier identity is the one on disk: memory holds none when the PC started without a token.
  if (!mismo_trabajador(restaurar_perfil(cola_.leer_kv(KV_PERFIL)), listo.trabajador, listo.municipalidad)) {
    const std::optional<ConteosCola> conteos = cola_.conteos();
    if (!conteos || conteos->eventos > 0 || conteos->capturas > 0) {
      if (auto vaciada = cola_.vaciar(); !vaciada) {
        // Part of it may be gone; the next attempt checks again against the same identity.
        filas_descartadas = true;
        sin_vincular(std::string(PREFIJO_ERROR_GUARDAR_VINCULACION) + vaciada.error().texto());
        return;
      }
      filas_descartadas = true;
    }
    // A PC linked anew while still linked has the earlier worker's segment open and its session
    // started: both end here without an event, and this link opens its own session.
    estado->tramos = Tramos::nuevo(estado->politica,
                                   FiltroTitulos::desde_politica(estado->politica, estado->tramos.filtro()),
                                   reloj_->ahora_utc());
    estado->sesion_iniciada = false;
  }

  // 2. The link's kv values, all of them or none: a PC stopped right after this and before the
  // token is stored starts unlinked, and one stopped after the token is stored starts with its
  // worker and municipality. The policy and the session need no such care: without them a start
  // fetches the policy and opens a session anyway.
  const Perfil perfil{listo.agenteId, listo.municipalidad, listo.trabajador};
  auto anteriores = cola_.cambiar_kv(cambios_al_vincular(slug, listo.politica.avisoVersion, perfil));
  if (!anteriores) {
    // Linked without them, the PC would show no worker after its next start, for good.
    sin_vincular(std::string(PREFIJO_ERROR_GUARDAR_VINCULACION) + anteriores.error().texto());
    return;
  }

  // 3. The token, last of all.
  if (auto guardado = almacen_->guardar(listo.tokenAgente); !guardado) {
    // Nothing of this link stays behind (best effort: should this fail too, the values only
    // name a link that holds no token, which a start shows as unlinked).
    (void)cola_.cambiar_kv(*anteriores);
    sin_vincular(std::string(PREFIJO_ERROR_GUARDAR_TOKEN) + guardado.error());
    return;
  }
  estado->vinculacion.reset();
  estado->error_vinculacion.reset();

  estado->token = std::move(listo.tokenAgente);
  estado->agente_id = std::move(listo.agenteId);
  estado->trabajador = std::move(listo.trabajador);
  estado->municipalidad = std::move(listo.municipalidad);
  estado->slug = slug;
  estado->aviso_aceptado = listo.politica.avisoVersion;
  // The values this link wrote replace any that could not be read.
  estado->dar_vinculo_por_leido();
  estado->en_linea = true;
  estado->revocado = false;
  // The policy that came with the token is current: no fetch in this cycle.
  estado->politica_pendiente = false;
  estado->proximo_latido = reloj_->ahora_monotono();
  {
    // Released here: the cleanup runs with no lock held, and the policy and the session take the
    // lock themselves.
    auto soltar = std::move(estado);
  }
  if (filas_descartadas) borrar_capturas_descartadas();
  aplicar_politica(std::move(listo.politica));
  registrar_inicio_sesion();
}

Resultado<Nada> AgenteImpl::desvincular() {
  // Counted from the hold that composes the closing events: a link restored from then on from
  // values that could not be read before (by the last cycle below, or by the sync thread's) opens
  // no session.
  CierreEnCurso cierre(*this);
  std::vector<Evento> eventos;
  {
    const Instante ahora = reloj_->ahora_utc();
    const InstanteMonotono monotono = reloj_->ahora_monotono();
    auto estado = estado_.bloquear();
    cierre.empezar(*estado);
    eventos = estado->tramos.comprobar_reloj(ahora, monotono);
    if (auto tramo = estado->tramos.cerrar_tramo(ahora)) eventos.emplace_back(std::move(*tramo));
    if (auto inactividad = estado->tramos.cerrar_inactividad(ahora))
      eventos.emplace_back(std::move(*inactividad));
    if (estado->sesion_iniciada) {
      for (auto& evento : estado->tramos.evento_sesion(TipoEventoSesion::fin, ahora)) {
        eventos.push_back(std::move(evento));
      }
    }
  }
  // A failure loses only the closing events; the unlink goes on.
  if (!eventos.empty()) (void)cola_.encolar_eventos(eventos);

  // Uploads with the token still held. A fault inside is recorded like any cycle's and is
  // then wiped by the reset below.
  ciclo_protegido(true);

  if (auto borrado = almacen_->borrar(); !borrado) {
    // The PC stays linked: a link restored by that last cycle opens the session it owes.
    cierre.terminar();
    if (en_marcha()) registrar_inicio_sesion();
    return inesperado(ErrorApi(ErrorApi::Almacenamiento{std::move(borrado).error()}));
  }

  // The builder replaced below, freed once the lock is released: its compiled patterns may be
  // large. The default policy has none, so the new one costs nothing to build.
  std::optional<Tramos> anterior;
  {
    const Instante ahora = reloj_->ahora_utc();
    auto estado = estado_.bloquear();
    anterior.emplace(estado->olvidar_vinculo(ahora));
    estado->revocado = false;
    estado->ultimo_error.reset();
    for (const std::string_view clave : CLAVES_AL_DESVINCULAR) (void)cola_.borrar_kv(clave);
    (void)cola_.vaciar();
  }
  // The capture rows went with the queue: their files would never be uploaded, nor would a
  // partial file left by a capture that never finished.
  borrar_capturas_descartadas();
  borrar_capturas_a_medias();
  return Nada{};
}

}  // namespace agente
