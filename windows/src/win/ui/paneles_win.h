#pragma once
// The panels' Win32 side: the window procedure of the class "ZelvoProductividad.Panel", and the
// small calls the status and link windows are built from. Every call here that can send a
// message to one of the program's windows first checks that no App cell is borrowed.

#include <windows.h>

#include <string>
#include <string_view>

#include "win/mod/app_win.h"
#include "win/ui/diseno.h"

namespace zelvo {

// The procedure of both panels.
LRESULT CALLBACK proc_panel(HWND ventana, UINT mensaje, WPARAM wparam, LPARAM lparam) noexcept;

// Registers the panels' class (CLASE_PANEL) for this module, with its icon group 1 when it has
// one.
void registrar_clase_panel(HINSTANCE instancia);

// The system's DPI (the process is system-DPI aware).
int dpi_sistema();

// A hidden top-level panel whose client area is ancho × alto (96-DPI units), centred across the
// screen and a third down; null when it could not be made.
HWND crear_panel(std::string_view titulo, int ancho, int alto, bool redimensionable);

// A child control of the given kind at (0, 0), 10 × 10, to be placed afterwards; its font is
// fuente, or the message font when none is given. Null when it could not be made.
HWND crear_control(App& app, HWND padre, TipoControl tipo, std::string_view texto, int id,
                   HFONT fuente = nullptr);

// MoveWindow with each 96-DPI length scaled on its own; repaints.
void mover_escalado(HWND ventana, int x, int y, int ancho, int alto);
// MoveWindow to a rectangle already in pixels; repaints.
void mover(HWND ventana, const Caja& caja);
// Shown, restored and made the foreground window.
void traer_al_frente(HWND ventana);
// ShowWindow with SW_SHOW or SW_HIDE.
void mostrar_control(HWND ventana, bool mostrar);
void habilitar_control(HWND ventana, bool habilitar);
void poner_texto(HWND ventana, std::string_view texto);
// The window's text; empty when it has none or cannot be read.
std::string leer_texto(HWND ventana);

// Lays out the status window's controls for its client area, when it exists.
void distribuir_ventana_estado(App& app);

// For the message loop: true when one of the visible panels (the link window first) took msg
// as dialog navigation (Tab, Enter on the default button).
bool mensaje_de_panel(const App& app, MSG& msg);

}  // namespace zelvo
