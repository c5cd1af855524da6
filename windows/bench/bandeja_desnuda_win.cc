// The yardstick of scripts/bench-cpu.sh: a tray program with nothing in it but what every tray
// program of this kind pays for under Wine. A hidden main window, one tray icon, and the
// program's four timers at the program's periods, whose ticks do no work. The program's CPU is
// read against this one's, measured side by side on the same desktop.
//
//   bandeja_desnuda      runs until its window is closed (taskkill without /f)
#include <windows.h>
// windows.h first: shellapi builds on it.
#include <shellapi.h>

#include "win/mod/app_win.h"

namespace {

constexpr const wchar_t* kClase = L"ZelvoBench.BandejaDesnuda";

LRESULT CALLBACK procedimiento(HWND ventana, UINT mensaje, WPARAM wparam, LPARAM lparam) noexcept {
  switch (mensaje) {
    case WM_TIMER:
      return 0;
    case WM_CLOSE:
      DestroyWindow(ventana);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(ventana, mensaje, wparam, lparam);
  }
}

}  // namespace

int wmain() {
  const HINSTANCE instancia = GetModuleHandleW(nullptr);
  WNDCLASSEXW clase{};
  clase.cbSize = sizeof clase;
  clase.lpfnWndProc = procedimiento;
  clase.hInstance = instancia;
  clase.lpszClassName = kClase;
  if (!RegisterClassExW(&clase)) return 2;
  const HWND ventana = CreateWindowExW(0, kClase, L"Bandeja desnuda", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                       nullptr, instancia, nullptr);
  if (!ventana) return 2;

  NOTIFYICONDATAW icono{};
  icono.cbSize = sizeof icono;
  icono.hWnd = ventana;
  icono.uID = zelvo::ID_ICONO_BANDEJA;
  icono.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
  icono.uCallbackMessage = zelvo::WM_BANDEJA;
  icono.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  lstrcpynW(icono.szTip, L"Bandeja desnuda", ARRAYSIZE(icono.szTip));
  Shell_NotifyIconW(NIM_ADD, &icono);

  SetTimer(ventana, zelvo::TIMER_MUESTREO, zelvo::PERIODO_MUESTREO_MS, nullptr);
  SetTimer(ventana, zelvo::TIMER_REFRESCO, zelvo::PERIODO_REFRESCO_MS, nullptr);
  SetTimer(ventana, zelvo::TIMER_PERMISOS, zelvo::PERIODO_PERMISOS_MS, nullptr);
  SetTimer(ventana, zelvo::TIMER_CAPTURA, zelvo::PERIODO_CAPTURA_MS, nullptr);

  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  Shell_NotifyIconW(NIM_DELETE, &icono);
  return 0;
}
