#pragma once
// The foreground probes: which process owns a window, what its executable is called, what the
// window's title says, and how long the user has not touched keyboard or mouse. The decisions
// over their answers are in reglas_muestreo.h.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

namespace zelvo {

// The class of a Universal Windows Platform app's own window inside its frame.
inline constexpr const wchar_t* CLASE_COREWINDOW = L"Windows.UI.Core.CoreWindow";

// The full image path of a process, as Windows gives it (case kept); none when the process
// cannot be opened or asked.
std::optional<std::string> ruta_ejecutable(std::uint32_t pid);

// What EnumChildWindows hands to buscar_corewindow through its LPARAM.
struct BusquedaCoreWindow {
  std::uint32_t encontrado = 0;  // 1 once a window was found
  std::uint32_t pid = 0;         // the process of the window found
  std::uint32_t pid_marco = 0;   // the frame's own process, set before the search
};

// EnumChildWindows callback: stops at the first child of class "Windows.UI.Core.CoreWindow"
// that belongs to a process other than the frame's, and records that process.
BOOL CALLBACK buscar_corewindow(HWND hijo, LPARAM lparam) noexcept;

// The display name of an executable: the FileDescription of its version resource, else its
// file name (nombre_desde_version, nombre_por_archivo).
std::string nombre_visible(const std::string& ruta);

// A window's text trimmed of white space; none when it has none or cannot be read. At most
// UNIDADES_MAXIMAS_TITULO units (NUL included) are read, whatever length the window reports.
std::optional<std::string> titulo_ventana(HWND ventana);

// Seconds since the last keyboard or mouse input of this session; 0 when Windows cannot say.
double segundos_inactivo();

}  // namespace zelvo
