// The status and link windows as the App drives them: their window procedure, creating them
// once from the tables of win/ui/diseno.h, bringing them up to date with the snapshot and the
// App's messages, the unlink confirmation, and their fonts. The Win32 building blocks are in
// win/ui/paneles_win.h.
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "comun/celda.h"
#include "comun/utf16_win.h"
#include "texto/texto.h"
#include "win/mod/app_win.h"
#include "win/mod/vinculacion.h"
#include "win/sistema/inicio_automatico_win.h"
#include "win/sistema/registro_win.h"
#include "win/sistema/url_win.h"
#include "win/ui/medidor_lineas_win.h"
#include "win/ui/paneles_win.h"
#include "win/ui/texto_estado.h"
#include "win/ui/vista_vincular.h"

namespace zelvo {

namespace {

constexpr COLORREF COLOR_ERROR_VINCULAR = RGB(200, 0, 0);
constexpr COLORREF COLOR_MENSAJE_ESTADO = RGB(200, 110, 0);

constexpr std::string_view TEXTO_CONFIRMAR_DESVINCULAR =
    "Se detiene el registro y se borran el token y los datos pendientes de este equipo. Para volver a "
    "registrar tendrás que vincularlo de nuevo.";
constexpr std::string_view TITULO_CONFIRMAR_DESVINCULAR = "¿Desvincular este equipo?";
constexpr UINT TIPO_CONFIRMAR_DESVINCULAR = MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2;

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

// The status text area's text for the snapshot e. Minimised, the area has no width to cut lines
// to: its text waits for the restore, whose WM_SIZE comes back here.
void poner_texto_si_hay_ancho(App& app, const VentanaEstado& v, const std::optional<agente::Estado>& e) {
  if (!IsIconic(v.ventana)) app.poner_texto_estado(v.texto, e);
}

// The link window's controls for the App's state, visible or not; each control touched only
// when what it shows changes.
void poner_al_dia_vincular(App& app) {
  const VentanaVincular v = app.ventana_vincular.copia();
  if (!v.ventana) return;
  const std::string slug = leer_texto(v.slug);
  VistaVincular vista;
  {
    const auto e = app.instantanea.leer();
    const auto error = app.error_vincular.leer();
    vista = vista_vincular(*e, app.vinculando.copia(), *error, slug);
  }
  for (const HWND h : v.controles_fase1) mostrar_control(h, vista.fase == FaseVincular::identificador);
  for (const HWND h : v.controles_fase2) mostrar_control(h, vista.fase == FaseVincular::pendiente);
  mostrar_control(v.listo, vista.fase == FaseVincular::listo);
  if (vista.codigo) poner_texto_si_cambia(v.codigo, *vista.codigo);
  poner_texto_si_cambia(v.continuar, vista.texto_continuar);
  habilitar_control(v.continuar, vista.continuar_habilitado);
  poner_texto_si_cambia(v.estado, vista.estado);
}

}  // namespace

LRESULT CALLBACK proc_panel(HWND ventana, UINT mensaje, WPARAM wparam, LPARAM lparam) noexcept {
  try {
    const std::shared_ptr<App> app = app_actual();
    if (!app) return DefWindowProcW(ventana, mensaje, wparam, lparam);
    switch (mensaje) {
      case WM_SIZE:
        // Only the status window is laid out by its size; the link window's layout is fixed.
        // Nothing else depends on the size: the other controls, the start-at-logon box and the
        // link window wait for the next refresh, not for every step of a live resize.
        if (ventana == app->ventana_estado.leer()->ventana) {
          const VentanaEstado v = app->ventana_estado.copia();
          distribuir_ventana_estado(v);
          // The lines with a server's text are cut to the text area's new width.
          if (IsWindowVisible(v.ventana)) poner_texto_si_hay_ancho(*app, v, app->instantanea.copia());
        }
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

bool mensaje_de_panel(const App& app, MSG& msg) {
  const HWND paneles[] = {app.ventana_vincular.leer()->ventana, app.ventana_estado.leer()->ventana};
  for (const HWND panel : paneles) {
    if (!panel || !IsWindowVisible(panel)) continue;
    exigir_sin_prestamos("IsDialogMessageW");
    if (IsDialogMessageW(panel, &msg)) return true;
  }
  return false;
}

Fuentes App::obtener_fuentes() {
  if (const auto hechas = fuentes.copia()) return *hechas;
  const Fuentes hechas = crear_fuentes();
  fuentes.poner(hechas);
  return hechas;
}

void App::mostrar_ventana_estado() {
  if (!ventana_estado.leer()->ventana) {
    const HWND ventana = crear_panel(TITULO_ESTADO, ANCHO_ESTADO, ALTO_ESTADO, true);
    const HFONT fuente = obtener_fuentes().mensaje;
    std::array<HWND, CONTROLES_ESTADO.size()> h{};
    for (std::size_t i = 0; i < CONTROLES_ESTADO.size(); ++i) {
      const ControlEstado& c = CONTROLES_ESTADO[i];
      h[i] = crear_control(ventana, c.tipo, c.texto, c.id, fuente);
    }
    // Creating the controls sent messages to the panel procedure, which reads this record: it
    // is filled only now that every control exists.
    ventana_estado.poner(VentanaEstado{ventana, h[0], h[1], h[2], h[3], h[4], h[5], h[6]});
    texto_estado.poner({});
    distribuir_ventana_estado(ventana_estado.copia());
  }
  const HWND panel = ventana_estado.leer()->ventana;
  traer_al_frente(panel);
  actualizar_ventanas();
}

void App::actualizar_ventanas() {
  actualizar_ventana_vincular();
  const VentanaEstado v = ventana_estado.copia();
  // A hidden window is brought up to date when it is shown (mostrar_ventana_estado).
  if (!v.ventana || !IsWindowVisible(v.ventana)) return;

  // A copy: asking the text area for its width and font sends it messages.
  const std::optional<agente::Estado> e = instantanea.copia();
  const BotonesEstado botones = botones_estado(e);
  poner_texto_si_hay_ancho(*this, v, e);

  // Each control is touched only when what it shows changes.
  mostrar_control(v.pausa, botones.mostrar_pausa);
  mostrar_control(v.desvincular, botones.mostrar_desvincular);
  habilitar_control(v.ver_actividad, botones.ver_actividad_habilitado);
  marcar_casilla(v.inicio_automatico, inicio_automatico_activo());
  poner_texto_si_cambia(v.pausa, botones.texto_pausa);
  poner_texto_si_cambia(v.mensaje, linea_mensaje(mensaje_estado.copia(), error_inicio));
}

void App::poner_texto_estado(HWND area, const std::optional<agente::Estado>& e) {
  // Measured again only when the text or the width changed.
  std::string sin_medir = componer_texto_estado(e);
  const int ancho_texto = ancho_formato(area);
  std::optional<std::string> texto;
  if (const auto ultimo = texto_medido.leer(); ultimo->sin_medir == sin_medir && ultimo->ancho == ancho_texto)
    texto = ultimo->medido;
  if (!texto) {
    const MedidorLineas medidor(area);
    texto = con_crlf(componer_texto_estado(e, medidor.medida()));
    texto_medido.poner(TextoMedido{std::move(sin_medir), ancho_texto, *texto});
  }
  // Only the lines that changed are replaced, and the reader keeps their place: the text is
  // long, and it changes at every closed segment and every heartbeat.
  const std::string anterior = texto_estado.copia();
  if (*texto == anterior) return;
  reemplazar_texto(area, anterior, *texto);
  texto_estado.poner(std::move(*texto));
}

void App::confirmar_desvincular() {
  if (!nucleo) return;
  HWND duena = ventana_estado.leer()->ventana;
  if (!duena) duena = ventana_principal.copia();
  const int respuesta =
      escritorio->caja_mensaje(duena, ancho(TEXTO_CONFIRMAR_DESVINCULAR), ancho(TITULO_CONFIRMAR_DESVINCULAR),
                               TIPO_CONFIRMAR_DESVINCULAR);
  if (respuesta != IDOK) return;
  const bool lanzado = lanzar_hilo(
      [agente = nucleo, ventana = ventana_principal.copia()] { hilo_desvincular(agente, ventana); });
  // Without a worker nothing was unlinked: say so instead of waiting for a message that never
  // comes.
  mensaje_estado.poner(std::string(lanzado ? MENSAJE_DESVINCULANDO : ERROR_HILO_DESVINCULAR));
  actualizar_ventanas();
}

void App::abrir_ventana_vincular() {
  crear_ventana_vincular();
  // Up to date before it shows: while hidden it is left alone.
  poner_al_dia_vincular(*this);
  actualizar_ventanas();
  const HWND panel = ventana_vincular.leer()->ventana;
  traer_al_frente(panel);
}

void App::crear_ventana_vincular() {
  if (ventana_vincular.leer()->ventana) return;
  const HWND ventana = crear_panel(TITULO_VINCULAR, ANCHO_VINCULAR, ALTO_VINCULAR, false);
  const Fuentes fuentes_panel = obtener_fuentes();
  VentanaVincular v;
  v.ventana = ventana;
  for (const ControlVincular& c : CONTROLES_VINCULAR) {
    const HFONT fuente = c.fuente == FuentePanel::codigo   ? fuentes_panel.codigo
                         : c.fuente == FuentePanel::titulo ? fuentes_panel.titulo
                                                           : fuentes_panel.mensaje;
    // A font that could not be made gives way to the message font.
    const HWND h = crear_control(ventana, c.tipo, c.texto, c.id, fuente ? fuente : fuentes_panel.mensaje);
    mover_escalado(h, c.caja.x, c.caja.y, c.caja.ancho, c.caja.alto);
    if (c.grupo == GrupoVincular::fase1) v.controles_fase1.push_back(h);
    if (c.grupo == GrupoVincular::fase2) v.controles_fase2.push_back(h);
    switch (c.papel) {
      case PapelVincular::slug:
        v.slug = h;
        break;
      case PapelVincular::continuar:
        v.continuar = h;
        break;
      case PapelVincular::codigo:
        v.codigo = h;
        break;
      case PapelVincular::estado:
        v.estado = h;
        break;
      case PapelVincular::listo:
        v.listo = h;
        break;
      case PapelVincular::ninguno:
        break;
    }
  }
  const HWND slug = v.slug;
  // Stored only now that every control exists: creating them sent messages to the panel
  // procedure, which reads this record.
  ventana_vincular.poner(std::move(v));
  if (const std::optional<std::string> ultimo = leer_ajuste(VALOR_ULTIMO_SLUG)) poner_texto(slug, *ultimo);
}

void App::actualizar_ventana_vincular() {
  const HWND ventana = ventana_vincular.leer()->ventana;
  // A hidden window is brought up to date when it is shown (abrir_ventana_vincular).
  if (!ventana || !IsWindowVisible(ventana)) return;
  poner_al_dia_vincular(*this);
}

}  // namespace zelvo
