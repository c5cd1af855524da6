// A small program the desktop tests start as a separate process, under the file names and
// with the version resources they need. It shows one window and waits until it is closed.
//
//   ventana_ayudante --titulo T [--corewindow-propia]   a top-level window titled T (taking
//                                                      the foreground), optionally with a
//                                                      child of the UWP app class of its own
//   ventana_ayudante --corewindow-en HWND             a window of the UWP app class, moved into
//                                                      the given window of another process
//   ventana_ayudante --titulo T --cambiar-titulo-ms N  every N ms the title becomes "T 1",
//                                                      "T 2"... and the window takes the
//                                                      foreground again (soak runs)
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

constexpr const wchar_t* kClaseMarco = L"ZelvoPruebas.Ayudante";
constexpr const wchar_t* kClaseCoreWindow = L"Windows.UI.Core.CoreWindow";
constexpr UINT_PTR kTimerTitulo = 1;

std::wstring titulo_base;
unsigned cambios = 0;

LRESULT CALLBACK procedimiento(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
  if (msg == WM_TIMER && wp == kTimerTitulo) {
    const std::wstring titulo = titulo_base + L" " + std::to_wstring(++cambios);
    SetWindowTextW(hwnd, titulo.c_str());
    SetForegroundWindow(hwnd);
    return 0;
  }
  if (msg == WM_DESTROY) {
    // The frame's own window goes; a child of another process's frame ends with its parent.
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void registrar(const wchar_t* clase) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = procedimiento;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
  wc.lpszClassName = clase;
  RegisterClassExW(&wc);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring titulo = L"Ayudante";
  bool corewindow_propia = false;
  HWND marco_ajeno = nullptr;
  UINT periodo_titulo = 0;
  for (int i = 1; i < argc; ++i) {
    const std::wstring a = argv[i];
    if (a == L"--titulo" && i + 1 < argc) {
      titulo = argv[++i];
    } else if (a == L"--corewindow-propia") {
      corewindow_propia = true;
    } else if (a == L"--cambiar-titulo-ms" && i + 1 < argc) {
      periodo_titulo = static_cast<UINT>(std::wcstoul(argv[++i], nullptr, 10));
    } else if (a == L"--corewindow-en" && i + 1 < argc) {
      marco_ajeno = reinterpret_cast<HWND>(static_cast<INT_PTR>(std::wcstoll(argv[++i], nullptr, 10)));
    }
  }
  registrar(kClaseMarco);
  registrar(kClaseCoreWindow);
  HINSTANCE inst = GetModuleHandleW(nullptr);

  if (marco_ajeno) {
    HWND app = CreateWindowExW(0, kClaseCoreWindow, L"App", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, inst,
                               nullptr);
    if (!app) return 2;
    SetWindowLongPtrW(app, GWL_STYLE, WS_CHILD | WS_VISIBLE);
    if (!SetParent(app, marco_ajeno)) return 3;
  } else {
    HWND ventana = CreateWindowExW(0, kClaseMarco, titulo.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40,
                                   400, 300, nullptr, nullptr, inst, nullptr);
    if (!ventana) return 2;
    if (corewindow_propia) {
      CreateWindowExW(0, kClaseCoreWindow, L"Propia", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, ventana, nullptr,
                      inst, nullptr);
    }
    SetForegroundWindow(ventana);
    if (periodo_titulo > 0) {
      titulo_base = titulo;
      SetTimer(ventana, kTimerTitulo, periodo_titulo, nullptr);
    }
  }

  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return 0;
}
