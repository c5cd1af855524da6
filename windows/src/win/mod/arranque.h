#pragma once
// The start-up decisions that need no Windows call: the command line, the data directory, the
// API address, the Windows build number and the agent's configuration. main gathers the raw
// texts (environment, registry, arguments) and hands them to these.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agente/config.h"
#include "modelo/resultado.h"

namespace zelvo {

inline constexpr std::u16string_view ARG_VINCULAR = u"--vincular";
inline constexpr std::u16string_view ARG_ESTADO = u"--estado";

// The address used when neither the environment nor the registry gives one.
inline constexpr std::string_view URL_API_PREDETERMINADA = "https://zelvo.veltrane.example/api/v1";
inline constexpr std::string_view CARPETA_PROGRAMA = "Zelvo Productividad";
inline constexpr std::string_view SUFIJO_APPDATA_LOCAL = "\\AppData\\Local";
inline constexpr std::string_view NOMBRE_EQUIPO_PREDETERMINADO = "Windows";
inline constexpr std::string_view VERSION_AGENTE = "0.1.0";
inline constexpr std::string_view PLATAFORMA = "windows";

struct ArgumentosPrograma {
  // The municipality to link to when the PC is not linked, as typed.
  std::optional<std::string> slug;
  // Show the status window at start.
  bool mostrar_estado = false;
  bool operator==(const ArgumentosPrograma&) const = default;
};

// The arguments after the program's name. Switches are exact and case-sensitive; "--vincular"
// takes the next argument unless that one starts with "--", and the last slug taken wins.
// An argument that is not valid UTF-16 is converted lossily: it can never equal a switch.
ArgumentosPrograma leer_argumentos(const std::vector<std::u16string>& argumentos);

// Whether base names one folder wherever the program starts: a drive letter, ":" and a separator
// followed by a folder ("C:\Users\ana"), or a UNC path with a server and a share
// ("\\servidor\recurso"). "\" and "/" both separate, and trailing separators do not count.
// Anything else depends on the drive or folder current at start, or names a drive's root, which
// every user of the PC may write into: a drive alone or its root ("C:", "C:\"), a path relative to
// a drive ("C:datos") or to the current drive's root ("\datos"), a relative path ("datos", "."),
// a "." or ".." step, a ":" past the drive's (a file stream), and the device and literal
// namespaces ("\\.\", "\\?\"), which the path handling of the agent does not take apart.
bool es_base_absoluta(std::string_view base);

// dirDatos: "Zelvo Productividad" in the first of these bases that is absolute (es_base_absoluta):
// LOCALAPPDATA, USERPROFILE followed by "\AppData\Local", the user's local application-data
// folder as Windows reports it. Each is none when unset or not valid Unicode. Trailing separators
// of the base are dropped. None when no base is usable: never the current directory.
std::optional<std::string> carpeta_datos(const std::optional<std::string>& localappdata,
                                         const std::optional<std::string>& userprofile,
                                         const std::optional<std::string>& appdata_local);

// Why the agent is not created when carpeta_datos gives none (after "No se pudo iniciar el
// núcleo: ").
inline constexpr std::string_view ERROR_SIN_CARPETA_DATOS =
    "no se encontró la carpeta de datos de programas del usuario (LOCALAPPDATA)";

// The first candidate that is not blank, trimmed; else the built-in address.
std::string url_api(const std::optional<std::string>& entorno, const std::optional<std::string>& registro);

// CurrentBuildNumber as an unsigned 32-bit number: an optional "+" and digits only; anything
// else, or none, gives 0.
std::uint32_t numero_compilacion(const std::optional<std::string>& texto);

// "10.0." followed by the build number.
std::string version_so(std::uint32_t compilacion);

// COMPUTERNAME (even when empty), else "Windows".
std::string nombre_equipo(const std::optional<std::string>& computername);

struct DatosConfig {
  std::string url_api;
  // None when the user has no folder for the data (see carpeta_datos).
  std::optional<std::string> carpeta_datos;
  std::string nombre_equipo;
  std::string version_so;
};

// The agent's configuration, read by the core's own reader from exactly the members the
// program sets; the timing members keep their defaults. The error is the reader's text, or
// ERROR_SIN_CARPETA_DATOS without a data directory.
agente::Esperado<agente::Config, std::string> leer_config(const DatosConfig& datos);

}  // namespace zelvo
