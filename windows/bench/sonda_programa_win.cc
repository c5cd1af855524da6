// A probe of the running program for soak runs (scripts/soak.sh), under Wine:
//
//   sonda_programa recursos [file.exe]        one line: "pid P gdi G user U handles H" for the
//                                             process of that name (zelvo-productividad.exe)
//   sonda_programa sesion bloqueo|desbloqueo  posts the session change to the program's main
//                                             window, as Windows does on lock and unlock (run it
//                                             on the program's desktop: windows are found there)
//   sonda_programa cerrar-paneles             closes the program's visible status and link
//                                             windows (on its desktop too)
//   sonda_programa mostrar-estado             opens the program's status window, as a second
//                                             start of the program does (on its desktop too)
//
// Exit code 1 when the process or the window is not there.
#include <windows.h>
// windows.h first: these build on it.
#include <tlhelp32.h>
#include <wtsapi32.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "comun/raii_win.h"
#include "win/mod/app_win.h"

namespace {

DWORD buscar_proceso(const std::wstring& nombre) {
  const HANDLE h = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (h == INVALID_HANDLE_VALUE) return 0;
  const zelvo::HandlePropio instantanea(h);
  PROCESSENTRY32W entrada{};
  entrada.dwSize = sizeof entrada;
  for (BOOL hay = Process32FirstW(instantanea.get(), &entrada); hay;
       hay = Process32NextW(instantanea.get(), &entrada)) {
    if (_wcsicmp(entrada.szExeFile, nombre.c_str()) == 0) return entrada.th32ProcessID;
  }
  return 0;
}

int recursos(const std::wstring& nombre) {
  const DWORD pid = buscar_proceso(nombre);
  if (pid == 0) return 1;
  zelvo::HandlePropio proceso(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!proceso) return 1;
  DWORD handles = 0;
  GetProcessHandleCount(proceso.get(), &handles);
  std::printf("pid %lu gdi %lu user %lu handles %lu\n", static_cast<unsigned long>(pid),
              static_cast<unsigned long>(GetGuiResources(proceso.get(), GR_GDIOBJECTS)),
              static_cast<unsigned long>(GetGuiResources(proceso.get(), GR_USEROBJECTS)),
              static_cast<unsigned long>(handles));
  return 0;
}

// Closes every visible window of the program's panel class (status and link windows), as the
// employee does with "Cerrar" once the PC is linked: the program then lives in the tray alone.
int cerrar_paneles() {
  int cerrados = 0;
  EnumWindows(
      [](HWND ventana, LPARAM dato) -> BOOL {
        wchar_t clase[64] = {};
        if (GetClassNameW(ventana, clase, 64) > 0 && std::wcscmp(clase, zelvo::CLASE_PANEL) == 0 &&
            IsWindowVisible(ventana) && PostMessageW(ventana, WM_CLOSE, 0, 0)) {
          ++*reinterpret_cast<int*>(dato);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&cerrados));
  return cerrados > 0 ? 0 : 1;
}

int sesion(const std::wstring& cambio) {
  const HWND principal = FindWindowW(zelvo::CLASE_PRINCIPAL, nullptr);
  if (!principal) return 1;
  const WPARAM valor = cambio == L"bloqueo" ? WTS_SESSION_LOCK : WTS_SESSION_UNLOCK;
  return PostMessageW(principal, WM_WTSSESSION_CHANGE, valor, 0) ? 0 : 1;
}

int mostrar_estado() {
  const HWND principal = FindWindowW(zelvo::CLASE_PRINCIPAL, nullptr);
  if (!principal) return 1;
  return PostMessageW(principal, zelvo::WM_MOSTRAR_ESTADO, 0, 0) ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring orden = argc > 1 ? argv[1] : L"";
  if (orden == L"recursos") return recursos(argc > 2 ? argv[2] : L"zelvo-productividad.exe");
  if (orden == L"sesion" && argc > 2) return sesion(argv[2]);
  if (orden == L"cerrar-paneles") return cerrar_paneles();
  if (orden == L"mostrar-estado") return mostrar_estado();
  std::fprintf(stderr,
               "usage: sonda_programa recursos [file.exe] | sesion bloqueo|desbloqueo | cerrar-paneles | "
               "mostrar-estado\n");
  return 2;
}
