#pragma once
// Device-code enrolment: the records exchanged with the server while a PC is linked, and the
// pending link the agent keeps in memory until the server hands out the token.
//
// The flow: `Agente::iniciar_vinculacion` sends a `SolicitudEnrolamiento`, reads the
// `Enrolamiento` reply, keeps it as the `VinculacionPendiente` and gives the host a
// `Vinculacion` to show. Every cycle then polls with a `SolicitudToken` until a `TokenListo`
// arrives, the code expires or the server refuses.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "agente/config.h"
#include "agente/estado.h"
#include "agente/reloj.h"
#include "api/error_api.h"
#include "modelo/identidad.h"
#include "modelo/politica.h"
#include "modelo/resultado.h"

namespace agente {

inline constexpr std::string_view ERROR_SLUG_INVALIDO = "Identificador de municipalidad no valido";
inline constexpr std::string_view ERROR_CODIGO_VENCIDO = "El codigo vencio. Inicia la vinculacion otra vez.";
inline constexpr std::string_view PREFIJO_ERROR_GUARDAR_TOKEN =
    "No se pudo guardar el token de forma segura: ";

// Followed by the local storage's error when what a link keeps on this PC (the queue's kv values,
// or the drop of what an earlier link of another worker left queued) could not be written.
inline constexpr std::string_view PREFIJO_ERROR_GUARDAR_VINCULACION =
    "No se pudo guardar la vinculacion en este equipo: ";

// The refusal of a token the agent could never send: followed by what is wrong with it.
inline constexpr std::string_view PREFIJO_ERROR_TOKEN_INUTILIZABLE =
    "el servidor entrego un token de agente que no se puede usar: ";
// Longest agent token accepted, in bytes; the C interface's token store holds no more.
inline constexpr std::size_t LARGO_MAXIMO_TOKEN_AGENTE = 4096;

inline constexpr std::string_view RUTA_ENROLAMIENTO = "/productividad/agentes/enrolamiento";
inline constexpr std::string_view RUTA_ENROLAMIENTO_TOKEN = "/productividad/agentes/enrolamiento/token";

// The identifier the user typed, trimmed and lower-cased. It must then be non-empty and made
// only of ASCII letters, digits and "-"; otherwise `Otro` ERROR_SLUG_INVALIDO.
Resultado<std::string> normalizar_slug(std::string_view identificador);

// What makes a token unusable: empty, longer than LARGO_MAXIMO_TOKEN_AGENTE, holding a byte
// that cannot go in the Authorization header (only visible ASCII, blanks and tabs can, so a
// text that is not UTF-8 never passes), or a blank at either end, which the header would lose.
// None for a token the agent can send. It judges the server's token at enrolment and the stored
// one at start alike.
std::optional<std::string_view> defecto_del_token(std::string_view token);

// The enrolment start request's body.
struct SolicitudEnrolamiento {
  std::string plataforma;
  std::string versionAgente;
  std::string nombreEquipo;
  std::string versionSO;

  static SolicitudEnrolamiento desde_config(const Config& config);
  // Compact JSON, keys in this order; the last one is spelled "versionSO" on the wire.
  std::string a_texto() const;
};

// The reply to the enrolment start.
struct Enrolamiento {
  std::string codigoDispositivo;
  std::string codigoUsuario;
  std::string urlVerificacion;
  std::uint64_t expiraEn = 600;  // seconds
  std::uint64_t intervalo = 5;   // seconds; 0 is taken as 1
  bool operator==(const Enrolamiento&) const = default;

  // An object or an array in field order. The error is the reader's text.
  static Esperado<Enrolamiento, std::string> desde_valor(const nlohmann::json& valor);
};

// The token poll's body: {"codigoDispositivo": ...}.
struct SolicitudToken {
  std::string codigoDispositivo;

  std::string a_texto() const;
};

// Whether what an earlier link left queued may go on under a new link: only when both links are
// the same person's. See vinculacion.cc.
bool mismo_trabajador(const PerfilRestaurado& anterior, const Trabajador& trabajador,
                      const Municipalidad& municipalidad);

// The poll's reply once the user has confirmed the code. Every key is required; politica must
// be an object (or array) whose own keys default.
struct TokenListo {
  std::string agenteId;
  std::string tokenAgente;
  Trabajador trabajador;
  Municipalidad municipalidad;
  Politica politica;
  bool operator==(const TokenListo&) const = default;

  static Esperado<TokenListo, std::string> desde_valor(const nlohmann::json& valor);
};

// The link under way, kept in `EstadoInterno::vinculacion` (at most one; memory only).
struct VinculacionPendiente {
  std::string slug;  // normalised
  std::string codigo_dispositivo;
  std::string codigo_usuario;
  std::string url_verificacion;
  std::string expira_en;        // the same text as Vinculacion::expiraEn
  std::uint64_t intervalo = 5;  // whole seconds, at least 1
  InstanteMonotono expira;
  InstanteMonotono proximo_sondeo;

  // The texts the user is shown.
  Vinculacion vista() const { return Vinculacion{codigo_usuario, url_verificacion, expira_en}; }
};

}  // namespace agente
