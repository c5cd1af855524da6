#pragma once
// The two panels' window class, their handles and fonts as the App keeps them, and the control
// ids. Panels are created once, hidden when closed and never destroyed; every handle stays null
// until its window exists.

#include <windows.h>

#include <vector>

namespace zelvo {

// The class of both panels (the status and link windows).
inline constexpr const wchar_t* CLASE_PANEL = L"ZelvoProductividad.Panel";

// The panels' three fonts, made together on first use and never deleted.
struct Fuentes {
  HFONT mensaje = nullptr;
  HFONT codigo = nullptr;
  HFONT titulo = nullptr;
};

// The status window and its controls.
struct VentanaEstado {
  HWND ventana = nullptr;
  HWND texto = nullptr;              // ID_TEXTO_ESTADO
  HWND inicio_automatico = nullptr;  // ID_INICIO_AUTOMATICO
  HWND ver_actividad = nullptr;      // ID_VER_ACTIVIDAD
  HWND pausa = nullptr;              // ID_PAUSA
  HWND desvincular = nullptr;        // ID_DESVINCULAR
  HWND mensaje = nullptr;            // the message line
  HWND cerrar = nullptr;             // ID_CERRAR
};

// The link window and its controls.
struct VentanaVincular {
  std::vector<HWND> controles_fase1;  // shown while the identifier is to be typed
  std::vector<HWND> controles_fase2;  // shown while a link is pending
  HWND ventana = nullptr;
  HWND slug = nullptr;       // ID_SLUG
  HWND continuar = nullptr;  // ID_CONTINUAR
  HWND codigo = nullptr;     // the user code
  HWND estado = nullptr;     // the red status line
  HWND listo = nullptr;      // "done"
};

// Control ids.
inline constexpr int ID_SLUG = 101;
inline constexpr int ID_CONTINUAR = 102;
inline constexpr int ID_ABRIR_PORTAL = 103;
inline constexpr int ID_CANCELAR = 104;
inline constexpr int ID_VER_ACTIVIDAD = 201;
inline constexpr int ID_PAUSA = 202;
inline constexpr int ID_DESVINCULAR = 203;
inline constexpr int ID_INICIO_AUTOMATICO = 204;
inline constexpr int ID_CERRAR = 205;
inline constexpr int ID_TEXTO_ESTADO = 206;

}  // namespace zelvo
