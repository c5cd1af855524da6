#pragma once
// The panels' Win32 side: the class "ZelvoProductividad.Panel", the fonts, and the small calls
// the status and link windows are built from and kept up to date with. They take the handles,
// fonts and texts they work on; the window procedure and what the windows show belong to the
// App (paneles_app_win.cc, in the App's folder). Every call here that can send a message to one
// of the program's windows first checks that no cell is borrowed on this thread (comun/celda.h).

#include <windows.h>

#include <string>
#include <string_view>

#include "win/ui/diseno.h"
#include "win/ui/ventanas_win.h"

namespace zelvo {

// Registers the panels' class (CLASE_PANEL) for this module with the given procedure, and its
// icon group 1 when it has one.
void registrar_clase_panel(HINSTANCE instancia, WNDPROC procedimiento);

// The system's DPI (the process is system-DPI aware).
int dpi_sistema();

// A hidden top-level panel whose client area is ancho × alto (96-DPI units), centred across the
// screen and a third down; null when it could not be made.
HWND crear_panel(std::string_view titulo, int ancho, int alto, bool redimensionable);

// A child control of the given kind at (0, 0), 10 × 10, to be placed afterwards, with the font
// fuente. Null when it could not be made (the font is sent all the same).
HWND crear_control(HWND padre, TipoControl tipo, std::string_view texto, int id, HFONT fuente);

// The panels' three fonts, made now from the system's message font; a font that could not be
// made is null. The caller keeps them: they are never deleted.
Fuentes crear_fuentes();

// MoveWindow with each 96-DPI length scaled on its own; repaints.
void mover_escalado(HWND ventana, int x, int y, int ancho, int alto);
// MoveWindow to a rectangle already in pixels; repaints.
void mover(HWND ventana, const Caja& caja);
// Shown, restored and made the foreground window.
void traer_al_frente(HWND ventana);
// ShowWindow with SW_SHOW or SW_HIDE, only when the window's own visibility is the other one.
void mostrar_control(HWND ventana, bool mostrar);
// EnableWindow, only when the window is in the other state.
void habilitar_control(HWND ventana, bool habilitar);
void poner_texto(HWND ventana, std::string_view texto);
// poner_texto, only when the window's text is another: setting a control's text repaints it.
void poner_texto_si_cambia(HWND ventana, std::string_view texto);
// BM_SETCHECK with BST_CHECKED or BST_UNCHECKED, only when the box shows the other.
void marcar_casilla(HWND casilla, bool marcada);
// A read-only multi-line edit that holds `anterior` comes to hold `texto` (both with CR LF line
// ends) without losing the reader's place: only the lines that differ are replaced, and the
// first visible line and the selection stay on the text they showed. Setting the whole text
// would lay it all out again and scroll it back to the top. The view never shows anywhere else
// meanwhile: the control is kept from drawing during the change, then only the lines it shows
// otherwise, and its scroll bar when that changed, are drawn again.
void reemplazar_texto(HWND edicion, std::string_view anterior, std::string_view texto);
// The window's text; empty when it has none or cannot be read.
std::string leer_texto(HWND ventana);

// Lays out the status window's controls for its client area, when it exists.
void distribuir_ventana_estado(const VentanaEstado& ventana);

}  // namespace zelvo
