#pragma once
// The shell seam as a test sees it: every call recorded, the user's answers scripted. Also
// checks, like the real one, that no App state is held across the calls that re-enter.

#include <windows.h>

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "win/sistema/escritorio_win.h"

namespace zelvo::pruebas {

class EscritorioGrabador final : public Escritorio {
 public:
  struct Notificacion {
    DWORD mensaje = 0;
    NOTIFYICONDATAW datos{};
  };
  struct Caja {
    HWND duena = nullptr;
    std::wstring texto, titulo;
    UINT tipo = 0;
  };

  // What the next boxes answer (IDOK by default).
  int respuesta_caja = IDOK;
  // Called with the menu about to be tracked; its result is the command chosen (0 by default).
  std::function<UINT(HMENU)> elegir_en_menu;
  // Also make the real Shell_NotifyIconW call after recording it.
  bool notificar_de_verdad = false;
  // What the shell answers to each recorded notification (when not made for real); TRUE when
  // unset.
  std::function<BOOL(DWORD mensaje)> responder_icono;

  std::vector<Notificacion> notificaciones;
  std::vector<Caja> cajas;
  std::vector<std::wstring> urls;
  int menus = 0;

  BOOL notificar_icono(DWORD mensaje, NOTIFYICONDATAW& datos) override;
  int caja_mensaje(HWND duena, const std::wstring& texto, const std::wstring& titulo, UINT tipo) override;
  void abrir_url_shell(const std::wstring& url) override;
  UINT seguir_menu(HMENU menu, UINT flags, POINT punto, HWND duena) override;
};

// One item of a popup menu, read back with the Windows calls.
struct ItemMenu {
  UINT id = 0;
  std::string texto;  // UTF-8
  bool gris = false;
  bool marcado = false;
  bool separador = false;
  bool operator==(const ItemMenu&) const = default;
};
std::vector<ItemMenu> leer_menu(HMENU menu);
// For readable test failures.
void PrintTo(const ItemMenu& item, std::ostream* os);

// Dispatches this thread's messages until pred holds or ms pass; true when it held.
bool bombear_hasta(const std::function<bool()>& pred, int ms = 10000);
// Dispatches what is waiting now.
void bombear();

}  // namespace zelvo::pruebas
