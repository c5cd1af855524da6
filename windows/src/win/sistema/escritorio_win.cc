/*
 * Sends the tray icon, message boxes, URL opening and popup menus to the Windows shell and user
 * calls. Each call first passes exigir_sin_prestamos. escritorio_real hands every caller the same
 * single instance.
 */
#include "win/sistema/escritorio_win.h"

#include "comun/celda.h"

namespace zelvo {

namespace {

class EscritorioReal final : public Escritorio {
 public:
  BOOL notificar_icono(DWORD mensaje, NOTIFYICONDATAW& datos) override {
    // The shell's tray lives in another process: while it answers, messages sent to this
    // thread's windows are handled.
    exigir_sin_prestamos("Shell_NotifyIconW");
    return Shell_NotifyIconW(mensaje, &datos);
  }
  int caja_mensaje(HWND duena, const std::wstring& texto, const std::wstring& titulo, UINT tipo) override {
    // A modal box runs its own message loop, so this thread's window procedures can run before it
    // returns.
    exigir_sin_prestamos("MessageBoxW");
    return MessageBoxW(duena, texto.c_str(), titulo.c_str(), tipo);
  }
  void abrir_url_shell(const std::wstring& url) override {
    exigir_sin_prestamos("ShellExecuteW");
    ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }
  UINT seguir_menu(HMENU menu, UINT flags, POINT punto, HWND duena) override {
    // The menu's modal loop also dispatches this thread's messages until the menu closes.
    exigir_sin_prestamos("TrackPopupMenu");
    return static_cast<UINT>(TrackPopupMenu(menu, flags, punto.x, punto.y, 0, duena, nullptr));
  }
};

}  // namespace

Escritorio& escritorio_real() {
  // Built on the first call, and the language guarantees one initialisation even with concurrent
  // callers.
  static EscritorioReal real;
  return real;
}

}  // namespace zelvo
