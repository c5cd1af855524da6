#include "win/ui/paneles_win.h"

#include <cstring>
#include <vector>

#include "comun/celda.h"
#include "comun/utf16_win.h"

namespace zelvo {

namespace {

// The size SystemParametersInfoW expects for the metrics of Windows Vista and later.
constexpr UINT TAMANO_METRICAS = 504;
static_assert(sizeof(NONCLIENTMETRICSW) == TAMANO_METRICAS);

std::wstring clase_ancha(TipoControl tipo) {
  const std::u16string_view c = clase_control(tipo);
  return std::wstring(c.begin(), c.end());
}

}  // namespace

void registrar_clase_panel(HINSTANCE instancia, WNDPROC procedimiento) {
  WNDCLASSEXW panel{};
  panel.cbSize = sizeof(panel);
  panel.lpfnWndProc = procedimiento;
  panel.hInstance = instancia;
  panel.hIcon = LoadIconW(instancia, MAKEINTRESOURCEW(1));
  panel.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  panel.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  panel.lpszClassName = CLASE_PANEL;
  RegisterClassExW(&panel);
}

int dpi_sistema() { return static_cast<int>(GetDpiForSystem()); }

HWND crear_panel(std::string_view titulo, int ancho_panel, int alto_panel, bool redimensionable) {
  const int dpi = dpi_sistema();
  const DWORD estilo = redimensionable ? ESTILO_PANEL_REDIMENSIONABLE : ESTILO_PANEL_FIJO;
  RECT r{0, 0, escalar(ancho_panel, dpi), escalar(alto_panel, dpi)};
  AdjustWindowRectEx(&r, estilo, FALSE, 0);
  const Caja c = colocar_panel(r.right - r.left, r.bottom - r.top, GetSystemMetrics(SM_CXSCREEN),
                               GetSystemMetrics(SM_CYSCREEN));
  exigir_sin_prestamos("CreateWindowExW");
  return CreateWindowExW(0, CLASE_PANEL, ancho(titulo).c_str(), estilo, c.x, c.y, c.ancho, c.alto, nullptr,
                         nullptr, nullptr, nullptr);
}

HWND crear_control(HWND padre, TipoControl tipo, std::string_view texto, int id, HFONT fuente) {
  exigir_sin_prestamos("CreateWindowExW");
  const HWND control =
      CreateWindowExW(0, clase_ancha(tipo).c_str(), ancho(texto).c_str(), estilo_control(tipo), 0, 0, 10, 10,
                      padre, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  exigir_sin_prestamos("SendMessageW");
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(fuente), TRUE);
  return control;
}

Fuentes crear_fuentes() {
  NONCLIENTMETRICSW metricas{};
  metricas.cbSize = TAMANO_METRICAS;
  // On failure the zeroed structure gives the system's default font.
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, TAMANO_METRICAS, &metricas, 0);
  const LOGFONTW& base = metricas.lfMessageFont;

  LOGFONTW codigo = base;
  codigo.lfHeight = altura_fuente_codigo(dpi_sistema());
  codigo.lfWeight = PESO_NEGRITA;
  std::memset(codigo.lfFaceName, 0, sizeof(codigo.lfFaceName));
  std::memcpy(codigo.lfFaceName, CARA_CODIGO.data(), CARA_CODIGO.size() * sizeof(char16_t));

  LOGFONTW titulo = base;
  titulo.lfHeight = altura_fuente_titulo(base.lfHeight);
  titulo.lfWeight = PESO_NEGRITA;

  return Fuentes{CreateFontIndirectW(&base), CreateFontIndirectW(&codigo), CreateFontIndirectW(&titulo)};
}

void mover_escalado(HWND ventana, int x, int y, int ancho_caja, int alto_caja) {
  const int dpi = dpi_sistema();
  mover(ventana, {escalar(x, dpi), escalar(y, dpi), escalar(ancho_caja, dpi), escalar(alto_caja, dpi)});
}

void mover(HWND ventana, const Caja& caja) {
  exigir_sin_prestamos("MoveWindow");
  MoveWindow(ventana, caja.x, caja.y, caja.ancho, caja.alto, TRUE);
}

void traer_al_frente(HWND ventana) {
  exigir_sin_prestamos("ShowWindow");
  ShowWindow(ventana, SW_SHOW);
  ShowWindow(ventana, SW_RESTORE);
  SetForegroundWindow(ventana);
}

void mostrar_control(HWND ventana, bool mostrar) {
  exigir_sin_prestamos("ShowWindow");
  ShowWindow(ventana, mostrar ? SW_SHOW : SW_HIDE);
}

void habilitar_control(HWND ventana, bool habilitar) {
  exigir_sin_prestamos("EnableWindow");
  EnableWindow(ventana, habilitar ? TRUE : FALSE);
}

void poner_texto(HWND ventana, std::string_view texto) {
  exigir_sin_prestamos("SetWindowTextW");
  SetWindowTextW(ventana, ancho(texto).c_str());
}

std::string leer_texto(HWND ventana) {
  const int largo = GetWindowTextLengthW(ventana);
  if (largo <= 0) return {};
  std::vector<wchar_t> unidades(static_cast<std::size_t>(largo) + 1);
  const int leidos = GetWindowTextW(ventana, unidades.data(), largo + 1);
  return estrecho({unidades.data(), static_cast<std::size_t>(leidos > 0 ? leidos : 0)});
}

void distribuir_ventana_estado(const VentanaEstado& v) {
  if (!v.ventana) return;
  RECT cliente{};
  if (!GetClientRect(v.ventana, &cliente)) cliente = RECT{};
  const DistribucionEstado d = distribuir_estado(cliente.right, cliente.bottom, dpi_sistema());
  mover(v.cerrar, d.cerrar);
  mover(v.ver_actividad, d.ver_actividad);
  mover(v.pausa, d.pausa);
  mover(v.desvincular, d.desvincular);
  mover(v.mensaje, d.mensaje);
  mover(v.inicio_automatico, d.inicio_automatico);
  mover(v.texto, d.texto);
}

}  // namespace zelvo
