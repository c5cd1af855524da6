#pragma once
// The few shell calls whose every use matters to the user (an icon added twice, a box shown, a
// browser opened, a menu tracked) go through this narrow seam, so that tests can watch them and
// answer for the user. The program uses `escritorio_real`, which makes the real calls.
//
// Each of these calls can run a nested message loop, so the real implementation first checks
// that no cell of the UI thread's state is borrowed (`exigir_sin_prestamos`, comun/celda.h).

#include <windows.h>
// windows.h first: the shell header builds on it.
#include <shellapi.h>

#include <string>

namespace zelvo {

class Escritorio {
 public:
  virtual ~Escritorio() = default;
  // Shell_NotifyIconW.
  virtual BOOL notificar_icono(DWORD mensaje, NOTIFYICONDATAW& datos) = 0;
  // MessageBoxW; the button chosen.
  virtual int caja_mensaje(HWND duena, const std::wstring& texto, const std::wstring& titulo, UINT tipo) = 0;
  // ShellExecuteW "open" of a URL, SW_SHOWNORMAL.
  virtual void abrir_url_shell(const std::wstring& url) = 0;
  // TrackPopupMenu with TPM_RETURNCMD; the command chosen, 0 when dismissed.
  virtual UINT seguir_menu(HMENU menu, UINT flags, POINT punto, HWND duena) = 0;
};

Escritorio& escritorio_real();

}  // namespace zelvo
