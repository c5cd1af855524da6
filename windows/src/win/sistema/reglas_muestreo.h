#pragma once
// What the foreground sampler decides without asking Windows: which process counts, what an
// executable is called when its version resource says nothing, which titles are withheld, and
// the idle arithmetic. The Win32 probes (primer_plano_win.h) feed these.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agente/estado.h"

namespace zelvo {

// The logon, lock and elevation-consent screens: never recorded. Compared with the lower-cased
// file name.
inline constexpr std::array<std::string_view, 3> PROCESOS_EXCLUIDOS = {"logonui.exe", "lockapp.exe",
                                                                       "consent.exe"};
// Titles of private browser windows contain one of these once lower-cased.
inline constexpr std::array<std::string_view, 5> MARCADORES_NAVEGACION_PRIVADA = {
    "inprivate", "incognito", "incógnito", "navegación privada", "private browsing"};
// The frame that shows Universal Windows Platform apps; the app itself is another process.
inline constexpr std::string_view ARCHIVO_MARCO_APLICACIONES = "applicationframehost.exe";
// The display name when the file name leaves nothing.
inline constexpr std::string_view NOMBRE_APLICACION_GENERICO = "Aplicación";

inline constexpr std::size_t LARGO_MAXIMO_NOMBRE_APP = 120;
// The most UTF-16 units a window title is read into, its NUL included: the size of the image
// path buffer. Only a bound against absurd titles; the agent itself keeps 300 characters of a
// title, and only after its exclusion patterns saw the whole of it.
inline constexpr std::size_t UNIDADES_MAXIMAS_TITULO = 32768;

// The part of a path after its last '\' or '/', with full Unicode lower-casing.
std::string nombre_archivo_minusculas(std::string_view ruta);

// Whether a lower-cased file name is one of PROCESOS_EXCLUIDOS (exact equality).
bool es_proceso_excluido(std::string_view archivo_minusculas);

// The display name of an executable whose version resource gives none: its file name without
// a final ".exe" or ".EXE" (other spellings stay), "Aplicación" when nothing is left. Not cut.
std::string nombre_por_archivo(std::string_view ruta);

// The title a sample may carry, from the window text already trimmed: none when it is empty
// or names a private browser window anywhere in it; else the whole text, in its own case. It is
// not cut here: the policy's exclusion patterns must see all of it, and the agent cuts what it
// keeps.
std::optional<std::string> titulo_permitido(std::string_view titulo_recortado);

// The buffer for reading a window text whose length the window reported: that length and its
// NUL, at most UNIDADES_MAXIMAS_TITULO units whatever the window claims; 0 when it reported
// nothing to read.
std::size_t unidades_para_titulo(int largo_informado);

// Seconds between the tick of the last input and now, on the 32-bit tick counter that wraps
// every 49.7 days: the difference is taken modulo 2^32.
double segundos_desde_tick(std::uint32_t tick_ahora, std::uint32_t tick_ultima_entrada);

// One entry of a version resource's translation list.
struct Traduccion {
  std::uint16_t idioma = 0;
  std::uint16_t pagina_codigos = 0;
  bool operator==(const Traduccion&) const = default;
};

// The translations to try for the description: the resource's own, in its order, then U.S.
// English in Unicode and in Windows-1252.
std::vector<Traduccion> candidatos_traduccion(std::span<const Traduccion> del_recurso);

// "\StringFileInfo\040904b0\FileDescription" for (0x0409, 0x04B0): lower-case hexadecimal.
std::u16string subbloque_descripcion(Traduccion t);

// Asks the version resource for one string value: the units it reports (pointer and length),
// or none when the query fails or gives a null pointer.
using ConsultaVersion = std::function<std::optional<std::u16string_view>(std::u16string_view subbloque)>;

// The display name from a version resource: the first candidate translation whose
// FileDescription holds at least two units and is not blank, trimmed and cut to 120 characters.
// traducciones is none when the resource has no readable translation list.
std::optional<std::string> nombre_desde_version(std::optional<std::span<const Traduccion>> traducciones,
                                                const ConsultaVersion& consultar);

// Whether the sampler may sample now, from what the App holds: an agent, a snapshot of a linked
// PC, and an unlocked session. When it may, the answer carries the policy's registrarTitulos.
std::optional<bool> registrar_titulos_si_muestrea(bool hay_nucleo,
                                                  const std::optional<agente::Estado>& instantanea,
                                                  bool bloqueado);

}  // namespace zelvo
