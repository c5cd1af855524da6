/*
 * Locates helper executables next to the test program and runs copies of them as child processes,
 * each ProcesoAyudante keeping one process handle and one window. The constructor copies and
 * starts the helper; ventana_en_primer_plano or hijo_de_clase then find and remember its window,
 * which cambiar_titulo uses, and cerrar or the destructor end it.
 */
#include "soporte/ayudantes_win.h"

#include <vector>

#include "comun/utf16_win.h"
#include "soporte/escritorio_grabador_win.h"

namespace zelvo::pruebas {

namespace {
constexpr const wchar_t* kClaseAyudante = L"ZelvoPruebas.Ayudante";
}

std::filesystem::path carpeta_del_programa() {
  // 32768 wide characters is the longest path Windows allows; the buffer is cut to the length
  // copied, and a failed call returns 0, leaving an empty path.
  std::wstring ruta(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, ruta.data(), static_cast<DWORD>(ruta.size()));
  ruta.resize(n);
  return std::filesystem::path(ruta).parent_path();
}

std::filesystem::path ayudante(const std::wstring& variante) {
  return carpeta_del_programa() / (L"ayudante_" + variante + L".exe");
}

std::string utf8(const std::filesystem::path& ruta) { return estrecho(ruta.wstring()); }

ProcesoAyudante::ProcesoAyudante(const std::filesystem::path& carpeta, const std::wstring& variante,
                                 const std::wstring& nombre, const std::wstring& argumentos)
    : ruta_(carpeta / nombre) {
  // A failed copy or start returns before proceso_ is set, so iniciado() reports false and cerrar
  // does nothing.
  if (!variante.empty() && !CopyFileW(ayudante(variante).c_str(), ruta_.c_str(), FALSE)) return;
  // The quoted path keeps a folder with spaces as one argument; CreateProcessW may write into its
  // command line, so linea is passed as a mutable buffer.
  std::wstring linea = L"\"" + ruta_.wstring() + L"\" " + argumentos;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(ruta_.c_str(), linea.data(), nullptr, nullptr, FALSE, 0, nullptr, carpeta.c_str(), &si,
                      &pi)) {
    return;
  }
  CloseHandle(pi.hThread);
  proceso_ = pi.hProcess;
  pid_ = pi.dwProcessId;
}

ProcesoAyudante::~ProcesoAyudante() { cerrar(); }

HWND ProcesoAyudante::ventana_en_primer_plano(const std::wstring& titulo) {
  bombear_hasta([&] {
    if (!ventana_) ventana_ = FindWindowW(kClaseAyudante, titulo.c_str());
    if (!ventana_) return false;
    if (GetForegroundWindow() != ventana_) SetForegroundWindow(ventana_);
    return GetForegroundWindow() == ventana_;
  });
  return GetForegroundWindow() == ventana_ ? ventana_ : nullptr;
}

bool ProcesoAyudante::cambiar_titulo(const std::wstring& titulo) const {
  DWORD_PTR r = 0;
  // The system carries the text over to the helper's process.
  return ventana_ && SendMessageTimeoutW(ventana_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(titulo.c_str()),
                                         SMTO_ABORTIFHUNG, 5000, &r) != 0;
}

HWND ProcesoAyudante::hijo_de_clase(HWND marco, const wchar_t* clase) {
  HWND hijo = nullptr;
  bombear_hasta([&] {
    hijo = FindWindowExW(marco, nullptr, clase, nullptr);
    return hijo != nullptr;
  });
  // The first child found becomes the window cambiar_titulo targets when no top-level window was
  // found before.
  if (hijo && !ventana_) ventana_ = hijo;
  return hijo;
}

void ProcesoAyudante::cerrar() {
  if (!proceso_) return;
  // Ended rather than asked to close: without a window manager Wine waits two seconds for an
  // X window to be withdrawn whenever one is hidden or destroyed, and the helpers keep nothing.
  TerminateProcess(proceso_, 0);
  WaitForSingleObject(proceso_, 10000);
  CloseHandle(proceso_);
  proceso_ = nullptr;
  ventana_ = nullptr;
}

}  // namespace zelvo::pruebas
