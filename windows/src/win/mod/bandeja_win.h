#pragma once
// The tray icon and its menu on the Win32 side: the icon drawn into an HICON, the shell's
// notification record, and the popup menu built from its items.

#include <windows.h>
// windows.h first: the shell header builds on it.
#include <shellapi.h>

#include <string>
#include <vector>

#include "comun/raii_win.h"
#include "icono/etiqueta.h"
#include "win/mod/bandeja.h"

namespace zelvo {

// The icon of a state colour at the system's small-icon size (at least 16); null when Windows
// could not make it. metrica_sistema stands for GetSystemMetrics(SM_CXSMICON).
HICON dibujar_icono(ColorIcono color);
HICON dibujar_icono(ColorIcono color, int metrica_sistema);

// The record for Shell_NotifyIconW: this window's one icon, its callback message, the icon and
// the tooltip cut to the shell's buffer.
NOTIFYICONDATAW datos_notificacion(HWND ventana, HICON icono, const std::string& tooltip, UINT banderas);

// The popup menu with these items; empty when it could not be made.
MenuPropio crear_menu_bandeja(const std::vector<ItemBandeja>& items);

}  // namespace zelvo
