/*
 * Records each shell call made through Escritorio, answers it from fields the test sets, and reads
 * popup menus back as comparable items. bombear and bombear_hasta dispatch this thread's messages,
 * so windows made by the code under test get their messages while the test waits.
 */
#include "soporte/escritorio_grabador_win.h"

#include "comun/celda.h"
#include "comun/utf16_win.h"

#include <ostream>

namespace zelvo::pruebas {

BOOL EscritorioGrabador::notificar_icono(DWORD mensaje, NOTIFYICONDATAW& datos) {
  exigir_sin_prestamos("Shell_NotifyIconW");
  notificaciones.push_back({mensaje, datos});
  // With notificar_de_verdad set, the real call's result is returned and responder_icono is not
  // consulted; the call is recorded either way.
  if (notificar_de_verdad) return Shell_NotifyIconW(mensaje, &datos);
  return responder_icono ? responder_icono(mensaje) : TRUE;
}

int EscritorioGrabador::caja_mensaje(HWND duena, const std::wstring& texto, const std::wstring& titulo,
                                     UINT tipo) {
  exigir_sin_prestamos("MessageBoxW");
  cajas.push_back({duena, texto, titulo, tipo});
  return respuesta_caja;
}

void EscritorioGrabador::abrir_url_shell(const std::wstring& url) {
  exigir_sin_prestamos("ShellExecuteW");
  urls.push_back(url);
}

UINT EscritorioGrabador::seguir_menu(HMENU menu, UINT, POINT, HWND) {
  exigir_sin_prestamos("TrackPopupMenu");
  ++menus;
  // With no chooser set, 0 means no command was chosen.
  return elegir_en_menu ? elegir_en_menu(menu) : 0;
}

void PrintTo(const ItemMenu& item, std::ostream* os) {
  if (item.separador) {
    *os << "{separador}";
    return;
  }
  *os << "{" << item.id << ", \"" << item.texto << "\"" << (item.gris ? ", gris" : "")
      << (item.marcado ? ", marcado" : "") << "}";
}

std::vector<ItemMenu> leer_menu(HMENU menu) {
  std::vector<ItemMenu> items;
  const int n = GetMenuItemCount(menu);
  for (int i = 0; i < n; ++i) {
    wchar_t texto[512] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING;
    info.dwTypeData = texto;
    // 511 characters leave the last of the 512 for the terminating NUL.
    info.cch = 511;
    // An item that cannot be read is skipped, so positions in the result can differ from positions
    // in the menu.
    if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info)) continue;
    ItemMenu item;
    item.id = info.wID;
    item.separador = (info.fType & MFT_SEPARATOR) != 0;
    // Wine reports separators as grayed; for them the state means nothing.
    item.gris = !item.separador && (info.fState & MFS_GRAYED) != 0;
    item.marcado = (info.fState & MFS_CHECKED) != 0;
    if (!item.separador) item.texto = estrecho(texto);
    items.push_back(std::move(item));
  }
  return items;
}

void bombear() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

bool bombear_hasta(const std::function<bool()>& pred, int ms) {
  const ULONGLONG limite = GetTickCount64() + static_cast<ULONGLONG>(ms);
  while (!pred()) {
    if (GetTickCount64() >= limite) return false;
    // Wakes on any input or posted message, or after 10 ms for state changed elsewhere.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    bombear();
  }
  return true;
}

}  // namespace zelvo::pruebas
