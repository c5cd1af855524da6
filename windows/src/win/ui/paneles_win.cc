/*
 * Makes the panels' Win32 objects and keeps them current. It registers the class, creates hidden
 * top-level panels with scaled client sizes, creates child controls whose classes and styles come
 * from diseno, and builds fonts from the system's message font. The setters compare the control's
 * current state first and do nothing when it already matches. Every call that may send a message
 * to one of the program's windows is preceded by exigir_sin_prestamos. reemplazar_texto turns a
 * line-level change from cambio_texto into edit-control messages: it keeps the selection and the
 * first visible line, and repaints only the affected pixel band and the scroll bar.
 */
#include "win/ui/paneles_win.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "comun/celda.h"
#include "comun/raii_win.h"
#include "comun/utf16_win.h"
#include "win/ui/cambio_texto.h"

namespace zelvo {

namespace {

// The size SystemParametersInfoW expects for the metrics of Windows Vista and later.
constexpr UINT TAMANO_METRICAS = 504;
// The build fails if the NONCLIENTMETRICSW this code compiles against has a different size from
// the one passed to the system.
static_assert(sizeof(NONCLIENTMETRICSW) == TAMANO_METRICAS);

// Copies each char16_t unit into a wchar_t, which holds UTF-16 units on Windows, so the class name
// reaches CreateWindowExW unchanged.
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
  // LoadIconW returns null when the module has no icon with id 1, and the class is then registered
  // without an icon.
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
  // The 96-DPI client size is scaled first, and AdjustWindowRectEx then widens it to the full
  // window size for the same style, with no menu and extended style 0, matching the
  // CreateWindowExW call below.
  RECT r{0, 0, escalar(ancho_panel, dpi), escalar(alto_panel, dpi)};
  AdjustWindowRectEx(&r, estilo, FALSE, 0);
  // Uses the primary screen's size.
  const Caja c = colocar_panel(r.right - r.left, r.bottom - r.top, GetSystemMetrics(SM_CXSCREEN),
                               GetSystemMetrics(SM_CYSCREEN));
  exigir_sin_prestamos("CreateWindowExW");
  // The wide title is a temporary that lives until the end of the full expression, so c_str()
  // stays valid for the whole call.
  return CreateWindowExW(0, CLASE_PANEL, ancho(titulo).c_str(), estilo, c.x, c.y, c.ancho, c.alto, nullptr,
                         nullptr, nullptr, nullptr);
}

HWND crear_control(HWND padre, TipoControl tipo, std::string_view texto, int id, HFONT fuente) {
  exigir_sin_prestamos("CreateWindowExW");
  // For a child window the HMENU argument carries the control id that its notifications report.
  const HWND control =
      CreateWindowExW(0, clase_ancha(tipo).c_str(), ancho(texto).c_str(), estilo_control(tipo), 0, 0, 10, 10,
                      padre, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  exigir_sin_prestamos("SendMessageW");
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(fuente), TRUE);
  return control;
}

Fuentes crear_fuentes() {
  NONCLIENTMETRICSW metricas{};
  // The size passed in cbSize matches the one given as the call's second argument.
  metricas.cbSize = TAMANO_METRICAS;
  // On failure the zeroed structure gives the system's default font.
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, TAMANO_METRICAS, &metricas, 0);
  const LOGFONTW& base = metricas.lfMessageFont;

  LOGFONTW codigo = base;
  codigo.lfHeight = altura_fuente_codigo(dpi_sistema());
  codigo.lfWeight = PESO_NEGRITA;
  // The face name is cleared first so the copy below ends with a terminator. "Consolas" is eight
  // units, well within the 32-unit array.
  std::memset(codigo.lfFaceName, 0, sizeof(codigo.lfFaceName));
  std::memcpy(codigo.lfFaceName, CARA_CODIGO.data(), CARA_CODIGO.size() * sizeof(char16_t));

  LOGFONTW titulo = base;
  // This inherits the message font's sign, so a character-height request stays a character-height
  // request.
  titulo.lfHeight = altura_fuente_titulo(base.lfHeight);
  titulo.lfWeight = PESO_NEGRITA;

  // CreateFontIndirectW returns null for any font it cannot make, and that null is stored as it
  // is.
  return Fuentes{CreateFontIndirectW(&base), CreateFontIndirectW(&codigo), CreateFontIndirectW(&titulo)};
}

void mover_escalado(HWND ventana, int x, int y, int ancho_caja, int alto_caja) {
  const int dpi = dpi_sistema();
  // Each edge is scaled separately, so the right edge can differ from a scaled sum: x = 1 and
  // width 1 at 144 DPI give 1 + 1 = 2 pixels, where escalar(2, 144) is 3.
  mover(ventana, {escalar(x, dpi), escalar(y, dpi), escalar(ancho_caja, dpi), escalar(alto_caja, dpi)});
}

void mover(HWND ventana, const Caja& caja) {
  exigir_sin_prestamos("MoveWindow");
  MoveWindow(ventana, caja.x, caja.y, caja.ancho, caja.alto, TRUE);
}

void traer_al_frente(HWND ventana) {
  exigir_sin_prestamos("ShowWindow");
  ShowWindow(ventana, SW_SHOW);
  // SW_SHOW alone leaves a minimized or maximized window as it is; SW_RESTORE brings it back to
  // its normal size.
  ShowWindow(ventana, SW_RESTORE);
  // The result is not checked; the system may refuse to change the foreground window.
  SetForegroundWindow(ventana);
}

void mostrar_control(HWND ventana, bool mostrar) {
  // Only the window's own WS_VISIBLE bit is tested, so a control inside a hidden panel still
  // counts as visible.
  const bool visible = (GetWindowLongW(ventana, GWL_STYLE) & WS_VISIBLE) != 0;
  if (visible == mostrar) return;
  exigir_sin_prestamos("ShowWindow");
  ShowWindow(ventana, mostrar ? SW_SHOW : SW_HIDE);
}

void habilitar_control(HWND ventana, bool habilitar) {
  if ((IsWindowEnabled(ventana) != FALSE) == habilitar) return;
  exigir_sin_prestamos("EnableWindow");
  EnableWindow(ventana, habilitar ? TRUE : FALSE);
}

void poner_texto(HWND ventana, std::string_view texto) {
  exigir_sin_prestamos("SetWindowTextW");
  SetWindowTextW(ventana, ancho(texto).c_str());
}

void poner_texto_si_cambia(HWND ventana, std::string_view texto) {
  if (leer_texto(ventana) != texto) poner_texto(ventana, texto);
}

void marcar_casilla(HWND casilla, bool marcada) {
  const WPARAM marca = marcada ? BST_CHECKED : BST_UNCHECKED;
  exigir_sin_prestamos("SendMessageW");
  // A box that reports BST_INDETERMINATE matches neither mark, so it is always set.
  if (static_cast<WPARAM>(SendMessageW(casilla, BM_GETCHECK, 0, 0)) == marca) return;
  SendMessageW(casilla, BM_SETCHECK, marca, 0);
}

namespace {

// The height of one line of a multi-line edit control: that of its font.
int altura_linea(HWND edicion) {
  exigir_sin_prestamos("SendMessageW");
  const auto fuente = reinterpret_cast<HFONT>(SendMessageW(edicion, WM_GETFONT, 0, 0));
  // Without a font of its own the control draws with the font a fresh DC holds, so that font is
  // measured when WM_GETFONT returns null.
  const DcPantalla dc(edicion);
  if (!dc) return 0;
  std::optional<Seleccion> seleccion;
  if (fuente) seleccion.emplace(dc.get(), fuente);
  TEXTMETRICW metricas{};
  // A failed measurement yields 0, which makes reemplazar_texto repaint the whole client area.
  if (!GetTextMetricsW(dc.get(), &metricas)) return 0;
  return metricas.tmHeight;
}

// Only range, page and position are compared; nTrackPos and the mask are not.
bool misma_barra(const SCROLLINFO& a, const SCROLLINFO& b) {
  return a.nMin == b.nMin && a.nMax == b.nMax && a.nPage == b.nPage && a.nPos == b.nPos;
}

}  // namespace

void reemplazar_texto(HWND edicion, std::string_view anterior, std::string_view texto) {
  // Both texts are converted to UTF-16 so the change's offsets are in the units the control
  // counts.
  const std::u16string viejo = a_utf16(anterior);
  const std::u16string nuevo = a_utf16(texto);
  const std::optional<CambioTexto> cambio = cambio_texto(viejo, nuevo);
  if (!cambio) return;
  // Offsets taken from `anterior` are meaningful only when the control's length matches it.
  if (GetWindowTextLengthW(edicion) != static_cast<int>(viejo.size())) {
    // It does not hold what it is said to: nothing to keep, the whole text.
    poner_texto(edicion, texto);
    return;
  }
  const auto enviar = [edicion](UINT mensaje, WPARAM w, LPARAM l) {
    exigir_sin_prestamos("SendMessageW");
    return SendMessageW(edicion, mensaje, w, l);
  };
  DWORD desde = 0;
  DWORD hasta = 0;
  enviar(EM_GETSEL, reinterpret_cast<WPARAM>(&desde), reinterpret_cast<LPARAM>(&hasta));
  const int primera = static_cast<int>(enviar(EM_GETFIRSTVISIBLELINE, 0, 0));
  const int lineas_antes = static_cast<int>(enviar(EM_GETLINECOUNT, 0, 0));
  const std::size_t fin = cambio->inicio + cambio->quitados;
  const int primera_cambiada = static_cast<int>(enviar(EM_LINEFROMCHAR, cambio->inicio, 0));
  int primera_intacta = static_cast<int>(enviar(EM_LINEFROMCHAR, fin, 0));
  if (static_cast<std::size_t>(enviar(EM_LINEINDEX, primera_intacta, 0)) != fin) ++primera_intacta;
  SCROLLINFO barra_antes{};
  barra_antes.cbSize = sizeof barra_antes;
  barra_antes.fMask = SIF_ALL;
  // Read now, while redraw is still on, so that afterwards only a scroll bar whose values changed
  // is drawn again.
  GetScrollInfo(edicion, SB_VERT, &barra_antes);

  // Selecting the run, replacing it and putting the reader's selection back each scroll the
  // caret into view, wherever the reader looks; the view is then taken back to the reader's
  // line. So the control is kept from drawing for the whole change, wherever the view is and
  // wherever the change lies, and afterwards only what it shows differently is drawn: the
  // changed lines in view, and its scroll bar when the bar's values changed.
  enviar(WM_SETREDRAW, FALSE, 0);
  enviar(EM_SETSEL, cambio->inicio, fin);
  const std::wstring puesto(cambio->puesto.begin(), cambio->puesto.end());
  // FALSE: nothing to undo; the text is the program's, not the user's.
  enviar(EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(puesto.c_str()));
  if (GetWindowTextLengthW(edicion) != static_cast<int>(nuevo.size())) {
    // The control took less than it was given (its text limit): the whole text, then, drawn
    // whole.
    poner_texto(edicion, texto);
    enviar(WM_SETREDRAW, TRUE, 0);
    RedrawWindow(edicion, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE);
    return;
  }
  // Example: a caret at 10 after a run with inicio 3 that removed 2 units and put in 5 moves to
  // 13.
  enviar(EM_SETSEL, trasladar_posicion(desde, *cambio), trasladar_posicion(hasta, *cambio));
  const int lineas_despues = static_cast<int>(enviar(EM_GETLINECOUNT, 0, 0));
  const int objetivo = primera_linea_tras_cambio(primera, primera_intacta, lineas_antes, lineas_despues);
  const int ahora = static_cast<int>(enviar(EM_GETFIRSTVISIBLELINE, 0, 0));
  if (ahora != objetivo) enviar(EM_LINESCROLL, 0, objetivo - ahora);
  // Read again because EM_LINESCROLL may stop short of the target, for example near the end of the
  // text. The band is computed from where the view actually is.
  const int primera_despues = static_cast<int>(enviar(EM_GETFIRSTVISIBLELINE, 0, 0));
  enviar(WM_SETREDRAW, TRUE, 0);

  // Drawn again: the band of the area that holds the lines shown otherwise. Without a line
  // height to place them by, the whole area.
  const LineasARepintar repintar = lineas_a_repintar(primera_cambiada, primera_intacta, lineas_antes,
                                                     lineas_despues, primera, primera_despues);
  RECT banda{};
  GetClientRect(edicion, &banda);
  if (const int alto = altura_linea(edicion); alto > 0) {
    RECT formato{};
    enviar(EM_GETRECT, 0, reinterpret_cast<LPARAM>(&formato));
    // GetClientRect puts banda.top at 0, so this is the formatting rectangle's offset from the
    // client area's top.
    const FranjaPixeles f =
        franja_a_repintar(repintar, primera_despues, alto, formato.top - banda.top, banda.bottom - banda.top);
    // The bottom is set from the original top before the top itself moves.
    banda.bottom = banda.top + f.abajo;
    banda.top += f.arriba;
  }
  // An empty band, with no changed line in view, sends nothing to repaint.
  if (banda.top < banda.bottom) InvalidateRect(edicion, &banda, TRUE);

  SCROLLINFO barra{};
  barra.cbSize = sizeof barra;
  barra.fMask = SIF_ALL;
  // While redraw was off the bar was not drawn. Setting the same values again with TRUE draws it,
  // and SIF_DISABLENOSCROLL shows the bar disabled rather than hidden when there is nothing to
  // scroll.
  if (GetScrollInfo(edicion, SB_VERT, &barra) && !misma_barra(barra, barra_antes)) {
    barra.fMask = SIF_PAGE | SIF_POS | SIF_RANGE | SIF_DISABLENOSCROLL;
    SetScrollInfo(edicion, SB_VERT, &barra, TRUE);
  }
}

std::string leer_texto(HWND ventana) {
  const int largo = GetWindowTextLengthW(ventana);
  if (largo <= 0) return {};
  // One extra unit for the terminating null that GetWindowTextW writes.
  std::vector<wchar_t> unidades(static_cast<std::size_t>(largo) + 1);
  const int leidos = GetWindowTextW(ventana, unidades.data(), largo + 1);
  // Only the units actually copied are converted, and a failed read counts as zero.
  return estrecho({unidades.data(), static_cast<std::size_t>(leidos > 0 ? leidos : 0)});
}

void distribuir_ventana_estado(const VentanaEstado& v) {
  if (!v.ventana) return;
  RECT cliente{};
  // On failure the layout is computed for a 0 × 0 client area.
  if (!GetClientRect(v.ventana, &cliente)) cliente = RECT{};
  // A client rectangle starts at (0, 0), so right and bottom are its width and height.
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
