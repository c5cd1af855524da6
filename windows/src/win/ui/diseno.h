#pragma once
// The panels' controls and geometry, decided without any Windows call: the kinds of child
// control with their classes and styles, the controls of each panel with their texts, and the
// positions, given for 96 DPI and scaled to the system's DPI.

#include <array>
#include <cstdint>
#include <string_view>

namespace zelvo {

// A length given for 96 DPI, at dpi: v × dpi / 96 in 32-bit integers, truncated toward zero.
// Each length is scaled on its own; a sum of lengths is the sum of the scaled parts.
int escalar(int v, int dpi);

// The kinds of child control; every style includes WS_CHILD | WS_VISIBLE.
enum class TipoControl : std::uint8_t {
  Etiqueta = 0,             // STATIC
  Boton = 1,                // BUTTON, WS_TABSTOP
  BotonPredeterminado = 2,  // BUTTON, BS_DEFPUSHBUTTON, WS_TABSTOP
  Casilla = 3,              // BUTTON, BS_AUTOCHECKBOX, WS_TABSTOP
  Edicion = 4,              // EDIT: WS_BORDER, WS_TABSTOP, ES_AUTOHSCROLL
  EdicionMultilinea = 5,    // EDIT, read-only: WS_VSCROLL, WS_BORDER, WS_TABSTOP, ES_READONLY,
                            // ES_AUTOVSCROLL, ES_MULTILINE
};
// "STATIC", "BUTTON" or "EDIT".
std::u16string_view clase_control(TipoControl tipo);
std::uint32_t estilo_control(TipoControl tipo);

// Panel window styles: WS_OVERLAPPEDWINDOW when resizable, else WS_CAPTION | WS_SYSMENU |
// WS_MINIMIZEBOX; never WS_VISIBLE, so panels are created hidden.
inline constexpr std::uint32_t ESTILO_PANEL_REDIMENSIONABLE = 0x00CF0000;
inline constexpr std::uint32_t ESTILO_PANEL_FIJO = 0x00CA0000;

// A rectangle as position and size.
struct Caja {
  int x = 0, y = 0, ancho = 0, alto = 0;
  bool operator==(const Caja&) const = default;
};

// A panel of W × H pixels (frame included) on a screen of the given size: centred across,
// a third of the free height down.
Caja colocar_panel(int ancho, int alto, int ancho_pantalla, int alto_pantalla);

// --- The fonts ------------------------------------------------------------------------------
enum class FuentePanel : std::uint8_t { mensaje, codigo, titulo };
inline constexpr std::u16string_view CARA_CODIGO = u"Consolas";
inline constexpr int PESO_NEGRITA = 700;
// lfHeight of the user-code font: −(32 × dpi / 96).
int altura_fuente_codigo(int dpi);
// lfHeight of the title font from the message font's: × 3 / 2, truncated toward zero.
int altura_fuente_titulo(int altura_mensaje);

// --- The status window ----------------------------------------------------------------------
inline constexpr std::string_view TITULO_ESTADO = "Estado – Zelvo Zozerodizera";
inline constexpr int ANCHO_ESTADO = 580;
inline constexpr int ALTO_ESTADO = 640;
// Not resizable below these (window size, frame included), in 96-DPI units.
inline constexpr int ANCHO_MINIMO_ESTADO = 480;
inline constexpr int ALTO_MINIMO_ESTADO = 420;

struct ControlEstado {
  TipoControl tipo;
  int id;
  std::string_view texto;
};
// In creation order, which is also the tab order; all use the message font.
inline constexpr std::array<ControlEstado, 7> CONTROLES_ESTADO{{
    {TipoControl::EdicionMultilinea, 206, ""},
    {TipoControl::Casilla, 204,
     "Iniciar Zelvo Zozerodizera al abrir sesión (aparece en Configuración › Aplicaciones › Inicio)"},
    {TipoControl::Boton, 201, "Ver mi actividad"},
    {TipoControl::Boton, 202, "Pausar registro"},
    {TipoControl::Boton, 203, "Desvincular este equipo…"},
    {TipoControl::Etiqueta, 0, ""},
    {TipoControl::Boton, 205, "Cerrar"},
}};

// Where the status window's controls go in a client area of W × H pixels.
struct DistribucionEstado {
  Caja cerrar, ver_actividad, pausa, desvincular, mensaje, inicio_automatico, texto;
  bool operator==(const DistribucionEstado&) const = default;
};
DistribucionEstado distribuir_estado(int ancho_cliente, int alto_cliente, int dpi);

// --- The link window ------------------------------------------------------------------------
inline constexpr std::string_view TITULO_VINCULAR = "Vincular – Zelvo Zozerodizera";
inline constexpr int ANCHO_VINCULAR = 480;
inline constexpr int ALTO_VINCULAR = 400;

// When a control of the link window is shown.
enum class GrupoVincular : std::uint8_t { siempre, fase1, fase2, listo };
// The controls the link window addresses later.
enum class PapelVincular : std::uint8_t { ninguno, slug, continuar, codigo, estado, listo };

struct ControlVincular {
  TipoControl tipo;
  int id;
  std::string_view texto;
  FuentePanel fuente;
  Caja caja;  // 96-DPI client coordinates
  GrupoVincular grupo;
  PapelVincular papel;
};

inline constexpr std::string_view TEXTO_CONTINUAR = "Continuar";
inline constexpr std::string_view TEXTO_CONECTANDO = "Conectando…";

// In creation order (also the tab order).
inline constexpr std::array<ControlVincular, 14> CONTROLES_VINCULAR{{
    {TipoControl::Etiqueta,
     0,
     "Vincular este equipo",
     FuentePanel::titulo,
     {20, 16, 440, 30},
     GrupoVincular::siempre,
     PapelVincular::ninguno},
    {TipoControl::Etiqueta,
     0,
     "Este equipo es de la municipalidad y la actividad laboral se mide de forma transparente. Zelvo "
     "Zozerodizera siempre muestra su ícono en el área de notificaciones (junto al reloj); no se oculta ni "
     "se "
     "ejecuta de forma encubierta.",
     FuentePanel::mensaje,
     {20, 52, 440, 62},
     GrupoVincular::siempre,
     PapelVincular::ninguno},
    {TipoControl::Etiqueta,
     0,
     "1. Escribe el identificador de tu municipalidad (el que aparece en la dirección del portal, por "
     "ejemplo "
     "«pruebas»).",
     FuentePanel::mensaje,
     {20, 126, 440, 36},
     GrupoVincular::fase1,
     PapelVincular::ninguno},
    {TipoControl::Edicion,
     101,
     "",
     FuentePanel::mensaje,
     {20, 166, 440, 24},
     GrupoVincular::fase1,
     PapelVincular::slug},
    {TipoControl::Etiqueta,
     0,
     "2. Se abrirá el portal en tu navegador; inicia sesión, lee y acepta el aviso de monitoreo e ingresa el "
     "código que verás aquí.",
     FuentePanel::mensaje,
     {20, 202, 440, 50},
     GrupoVincular::fase1,
     PapelVincular::ninguno},
    {TipoControl::BotonPredeterminado,
     102,
     TEXTO_CONTINUAR,
     FuentePanel::mensaje,
     {350, 270, 110, 28},
     GrupoVincular::fase1,
     PapelVincular::continuar},
    {TipoControl::Etiqueta,
     0,
     "Tu código de usuario",
     FuentePanel::mensaje,
     {20, 126, 440, 20},
     GrupoVincular::fase2,
     PapelVincular::ninguno},
    {TipoControl::Etiqueta,
     0,
     "",
     FuentePanel::codigo,
     {20, 150, 440, 50},
     GrupoVincular::fase2,
     PapelVincular::codigo},
    {TipoControl::Etiqueta,
     0,
     "Ingrésalo en el portal después de aceptar el aviso de monitoreo.",
     FuentePanel::mensaje,
     {20, 206, 440, 20},
     GrupoVincular::fase2,
     PapelVincular::ninguno},
    {TipoControl::Boton,
     103,
     "Abrir el portal en el navegador",
     FuentePanel::mensaje,
     {20, 236, 230, 28},
     GrupoVincular::fase2,
     PapelVincular::ninguno},
    {TipoControl::Boton,
     104,
     "Cancelar",
     FuentePanel::mensaje,
     {260, 236, 100, 28},
     GrupoVincular::fase2,
     PapelVincular::ninguno},
    {TipoControl::Etiqueta,
     0,
     "Esperando la aprobación…",
     FuentePanel::mensaje,
     {20, 278, 440, 20},
     GrupoVincular::fase2,
     PapelVincular::ninguno},
    {TipoControl::Etiqueta,
     0,
     "Equipo vinculado. Ya puedes cerrar esta ventana.",
     FuentePanel::mensaje,
     {20, 126, 440, 24},
     GrupoVincular::listo,
     PapelVincular::listo},
    {TipoControl::Etiqueta,
     0,
     "",
     FuentePanel::mensaje,
     {20, 312, 440, 70},
     GrupoVincular::siempre,
     PapelVincular::estado},
}};

}  // namespace zelvo
