#include "win/ui/paneles_win.h"

#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "comun/celda.h"
#include "comun/utf16_win.h"
#include "texto/texto.h"
#include "win/sistema/url_win.h"

namespace zelvo {

namespace {

constexpr COLORREF COLOR_ERROR_VINCULAR = RGB(200, 0, 0);
constexpr COLORREF COLOR_MENSAJE_ESTADO = RGB(200, 110, 0);
// The size SystemParametersInfoW expects for the metrics of Windows Vista and later.
constexpr UINT TAMANO_METRICAS = 504;
static_assert(sizeof(NONCLIENTMETRICSW) == TAMANO_METRICAS);

std::wstring clase_ancha(TipoControl tipo) {
  const std::u16string_view c = clase_control(tipo);
  return std::wstring(c.begin(), c.end());
}

void comando(App& app, HWND panel, int id, int codigo, HWND control) {
  switch (id) {
    case ID_SLUG:
      if (codigo == EN_CHANGE) app.actualizar_ventana_vincular();
      break;
    case ID_CONTINUAR: {
      const HWND slug = app.ventana_vincular.leer()->slug;
      const std::string texto = leer_texto(slug);
      const std::string recortado(agente::recortar_espacios(texto));
      if (!recortado.empty() && !app.vinculando.copia()) app.iniciar_vinculacion(recortado);
      break;
    }
    case ID_ABRIR_PORTAL: {
      std::optional<std::string> url;
      if (const auto e = app.instantanea.leer(); *e && (*e)->vinculacion)
        url = (*e)->vinculacion->urlVerificacion;
      if (!url) break;
      // The user pressed the button: when nothing opens, the red line says why.
      if (auto abierta = abrir_url(*url, *app.escritorio); !abierta) {
        app.error_vincular.poner(std::move(abierta).error());
        app.actualizar_ventanas();
      }
      break;
    }
    case ID_CANCELAR:
      app.cancelar_vinculacion();
      break;
    case ID_VER_ACTIVIDAD:
      app.ver_mi_actividad();
      break;
    case ID_PAUSA:
      app.alternar_pausa();
      break;
    case ID_DESVINCULAR:
      app.confirmar_desvincular();
      break;
    case ID_INICIO_AUTOMATICO: {
      exigir_sin_prestamos("SendMessageW");
      const LRESULT marca = SendMessageW(control, BM_GETCHECK, 0, 0);
      app.cambiar_inicio_automatico(marca == BST_CHECKED);
      break;
    }
    case ID_CERRAR:
      mostrar_control(panel, false);
      break;
    default:
      break;
  }
}

LRESULT color_etiqueta(App& app, HWND ventana, WPARAM wparam, LPARAM lparam) {
  const auto control = reinterpret_cast<HWND>(lparam);
  std::optional<COLORREF> color;
  if (control && control == app.ventana_vincular.leer()->estado) {
    color = COLOR_ERROR_VINCULAR;
  } else if (control && control == app.ventana_estado.leer()->mensaje) {
    color = COLOR_MENSAJE_ESTADO;
  }
  if (!color) return DefWindowProcW(ventana, WM_CTLCOLORSTATIC, wparam, lparam);
  const auto dc = reinterpret_cast<HDC>(wparam);
  SetTextColor(dc, *color);
  SetBkMode(dc, TRANSPARENT);
  return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

// The multi-line text area, like any edit control inside a dialog box, asks its parent to move
// the focus when Tab is pressed in it; without this answer the focus could never leave it.
void siguiente_control(HWND panel, WPARAM wparam, LPARAM lparam) {
  const HWND destino =
      LOWORD(lparam) ? reinterpret_cast<HWND>(wparam) : GetNextDlgTabItem(panel, GetFocus(), wparam != 0);
  if (!destino) return;
  exigir_sin_prestamos("SetFocus");
  SetFocus(destino);
}

}  // namespace

void registrar_clase_panel(HINSTANCE instancia) {
  WNDCLASSEXW panel{};
  panel.cbSize = sizeof(panel);
  panel.lpfnWndProc = proc_panel;
  panel.hInstance = instancia;
  panel.hIcon = LoadIconW(instancia, MAKEINTRESOURCEW(1));
  panel.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  panel.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  panel.lpszClassName = CLASE_PANEL;
  RegisterClassExW(&panel);
}

LRESULT CALLBACK proc_panel(HWND ventana, UINT mensaje, WPARAM wparam, LPARAM lparam) noexcept {
  try {
    const std::shared_ptr<App> app = app_actual();
    if (!app) return DefWindowProcW(ventana, mensaje, wparam, lparam);
    switch (mensaje) {
      case WM_SIZE:
        // Only the status window is laid out by its size; the link window's layout is fixed.
        if (ventana == app->ventana_estado.leer()->ventana) distribuir_ventana_estado(*app);
        return DefWindowProcW(ventana, mensaje, wparam, lparam);
      case WM_CLOSE:
        mostrar_control(ventana, false);
        return 0;
      case WM_GETMINMAXINFO:
        if (ventana == app->ventana_estado.leer()->ventana) {
          const int dpi = dpi_sistema();
          auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
          info->ptMinTrackSize = {escalar(ANCHO_MINIMO_ESTADO, dpi), escalar(ALTO_MINIMO_ESTADO, dpi)};
        }
        return 0;
      case WM_COMMAND:
        comando(*app, ventana, LOWORD(wparam), HIWORD(wparam), reinterpret_cast<HWND>(lparam));
        return 0;
      case WM_CTLCOLORSTATIC:
        return color_etiqueta(*app, ventana, wparam, lparam);
      case WM_NEXTDLGCTL:
        siguiente_control(ventana, wparam, lparam);
        return 0;
      case DM_GETDEFID:
        // Enter in the link window presses "Continuar", its default button, as in a dialog box:
        // the dialog manager asks the window which button that is.
        if (ventana == app->ventana_vincular.leer()->ventana) return MAKELRESULT(ID_CONTINUAR, DC_HASDEFID);
        return DefWindowProcW(ventana, mensaje, wparam, lparam);
      default:
        return DefWindowProcW(ventana, mensaje, wparam, lparam);
    }
  } catch (...) {
    // Nothing may unwind into Windows; the message counts as handled.
    return 0;
  }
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

HWND crear_control(App& app, HWND padre, TipoControl tipo, std::string_view texto, int id, HFONT fuente) {
  exigir_sin_prestamos("CreateWindowExW");
  const HWND control =
      CreateWindowExW(0, clase_ancha(tipo).c_str(), ancho(texto).c_str(), estilo_control(tipo), 0, 0, 10, 10,
                      padre, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  if (!fuente) fuente = app.obtener_fuentes().mensaje;
  exigir_sin_prestamos("SendMessageW");
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(fuente), TRUE);
  return control;
}

Fuentes App::obtener_fuentes() {
  if (const auto hechas = fuentes.copia()) return *hechas;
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

  const Fuentes hechas{CreateFontIndirectW(&base), CreateFontIndirectW(&codigo),
                       CreateFontIndirectW(&titulo)};
  fuentes.poner(hechas);
  return hechas;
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

void distribuir_ventana_estado(App& app) {
  const VentanaEstado v = app.ventana_estado.copia();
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

bool mensaje_de_panel(const App& app, MSG& msg) {
  const HWND paneles[] = {app.ventana_vincular.leer()->ventana, app.ventana_estado.leer()->ventana};
  for (const HWND panel : paneles) {
    if (!panel || !IsWindowVisible(panel)) continue;
    exigir_sin_prestamos("IsDialogMessageW");
    if (IsDialogMessageW(panel, &msg)) return true;
  }
  return false;
}

}  // namespace zelvo
