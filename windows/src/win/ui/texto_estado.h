#pragma once
// What the status window says, decided without any Windows call: the plain-words text of its
// text area, the state of its buttons and its message line. The window code only puts these
// into its controls.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "agente/agente.h"

namespace zelvo {

// One paragraph of the section "what this PC records".
struct Apartado {
  std::string_view titulo;
  std::string_view texto;
};

inline constexpr std::array<Apartado, 5> APARTADOS_QUE_REGISTRA{{
    {"Aplicación en primer plano", "Nombre de la app que estás usando y por cuánto tiempo."},
    {"Título de la ventana",
     "Solo si la municipalidad lo permite. Los títulos que coinciden con los patrones excluidos (p. ej. "
     "bancos o contraseñas) y los de ventanas privadas del navegador (InPrivate, incógnito) no se guardan."},
    {"Dominio del navegador",
     "En Windows todavía no se registra: el agente no lee las direcciones de tu navegador."},
    {"Inactividad", "Cuántos segundos llevas sin tocar teclado ni ratón (no qué teclas ni qué movimientos)."},
    {"Bloqueo, suspensión y pausa",
     "Cuándo se bloquea la pantalla (Windows+L), el equipo entra en reposo o se pausa el registro."},
}};

// How the text area lays a line out: the width in pixels it draws a text of one line at, and
// the width one of its visual lines has. A line wider than that wraps onto more visual lines.
struct MedidaLineas {
  // The width of a UTF-8 text without line breaks; one that cannot be measured answers a width
  // larger than any line has.
  std::function<int(std::string_view)> ancho_de;
  int ancho_disponible = 0;
};

// linea as one visual line of that width shows it whole: unchanged when it fits, else its
// widest beginning that fits with "…" after it, cut between grapheme clusters (a letter keeps
// its accents, a byte sequence is never split) and without the blanks before the "…"; "…"
// alone when nothing more fits. A beginning that already ends in "…" (a text cut before, by
// texto_mostrable) gets no second one. Without a measure (no ancho_de) the line is unchanged.
std::string linea_que_cabe(std::string_view linea, const MedidaLineas& medida);

// The text area's text for a snapshot (none: there is no agent), lines ended by LF. Every text
// of the snapshot that it shows is made fit to show first (comun/texto_mostrable.h): none can
// add a line, hide the ones after it or make the text long. And every line that shows one (the
// worker line, the storage error, the last heartbeat, the error, the version line) is cut to
// what fits one visual line of the measure: wrapped, the rest of a server's text would begin a
// visual line of its own, and could pass there for one of the program's lines. The program's
// own paragraphs wrap.
std::string componer_texto_estado(const std::optional<agente::Estado>& estado,
                                  const MedidaLineas& medida = {});

// Every LF replaced by CR LF, as a multi-line edit control wants its lines.
std::string con_crlf(std::string_view texto);

inline constexpr std::string_view TEXTO_PAUSAR = "Pausar registro";
inline constexpr std::string_view TEXTO_REANUDAR = "Reanudar registro";

// What the status window's buttons show for a snapshot.
struct BotonesEstado {
  bool mostrar_pausa = false;        // linked and the policy allows pausing
  bool mostrar_desvincular = false;  // linked
  bool ver_actividad_habilitado = false;
  std::string_view texto_pausa = TEXTO_PAUSAR;
  bool operator==(const BotonesEstado&) const = default;
};
BotonesEstado botones_estado(const std::optional<agente::Estado>& estado);

// The message line: the App's message, else the start-up error, else nothing; made fit to show,
// as both may carry a server's or the system's text.
std::string linea_mensaje(const std::optional<std::string>& mensaje_estado,
                          const std::optional<std::string>& error_inicio);

// Stands between two of the agent's notices on the message line.
inline constexpr std::string_view SEPARADOR_AVISOS = " · ";

// The App's message once the agent hands over a notice of what it did on its own. A notice is
// never pushed aside by the next one before the user saw it: while the message line still holds
// what earlier notices put there (avisos_en_linea, as they put it), the new one follows them,
// after SEPARADOR_AVISOS; any other message, or none, gives way to it. Made fit to show like the
// line itself, so however many notices come, the text stays one bounded line: once full, later
// notices no longer fit, and its closing "…" says there was more.
std::string mensaje_con_aviso(const std::optional<std::string>& mensaje_estado,
                              const std::optional<std::string>& avisos_en_linea, std::string_view aviso);

}  // namespace zelvo
