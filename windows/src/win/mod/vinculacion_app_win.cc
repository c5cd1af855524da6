// Linking, unlinking and the pause on the App's side: the refresh that takes each new snapshot
// (and completes a link the user is watching), the enrolment and unlink workers and what they
// report to the UI thread, cancelling a pending link, the pause toggle and "Ver mi actividad".
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "texto/texto.h"
#include "win/mod/app_win.h"
#include "win/mod/mensajes_ui.h"
#include "win/mod/vinculacion.h"
#include "win/sistema/registro_win.h"
#include "win/sistema/reglas.h"
#include "win/sistema/url_win.h"
#include "win/ui/paneles_win.h"
#include "win/ui/texto_estado.h"

namespace zelvo {

namespace {

// Hands a worker's result to the UI thread. A failed post is not lost: the message waits in the
// list for the next WM_MENSAJES_UI.
void entregar(MensajeUi mensaje, HWND ventana_principal) {
  MENSAJES_UI.agregar(std::move(mensaje));
  PostMessageW(ventana_principal, WM_MENSAJES_UI, 0, 0);
}

template <class... F>
struct Visitante : F... {
  using F::operator()...;
};

}  // namespace

bool lanzar_hilo_desligado(std::function<void()> cuerpo) {
  try {
    std::thread(std::move(cuerpo)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void hilo_vinculacion(std::string slug, std::shared_ptr<agente::Agente> nucleo, HWND ventana_principal) {
  MensajeUi mensaje;
  try {
    agente::Resultado<agente::Vinculacion> r = nucleo->iniciar_vinculacion(slug);
    if (r) {
      mensaje.contenido = MensajeUi::Vinculacion{std::move(*r)};
    } else {
      mensaje.contenido = MensajeUi::Error{r.error().texto()};
    }
  } catch (const std::exception& e) {
    // Whatever happened, the UI thread must hear back, or the link window stays busy.
    mensaje.contenido = MensajeUi::Error{e.what()};
  }
  entregar(std::move(mensaje), ventana_principal);
  nucleo.reset();
}

void hilo_desvincular(std::shared_ptr<agente::Agente> nucleo, HWND ventana_principal) {
  MensajeUi mensaje;
  try {
    const agente::Resultado<agente::Nada> r = nucleo->desvincular();
    mensaje.contenido = MensajeUi::Desvinculado{r ? std::nullopt : std::optional(r.error().texto())};
  } catch (const std::exception& e) {
    mensaje.contenido = MensajeUi::Desvinculado{std::string(e.what())};
  }
  entregar(std::move(mensaje), ventana_principal);
  nucleo.reset();
}

void App::refrescar(bool forzar_icono) {
  std::optional<agente::Estado> estado;
  if (nucleo) estado = nucleo->estado();
  // What the agent did on its own meanwhile (a damaged queue replaced) is said once, like what
  // it did at start.
  if (nucleo) {
    if (const std::optional<std::string> aviso = nucleo->tomar_aviso()) mostrar_aviso(*aviso);
  }
  const bool fase_vinculando = estado && estado->fase == agente::FaseAgente::vinculando;
  instantanea.poner(std::move(estado));
  completar_vinculacion_visible();

  vinculando.poner(fase_vinculando || solicitud_en_curso.copia());
  actualizar_icono(forzar_icono);
  actualizar_ventanas();
}

void App::mostrar_aviso(std::string_view aviso) {
  std::string linea = mensaje_con_aviso(mensaje_estado.copia(), avisos_en_mensaje.copia(), aviso);
  mensaje_estado.poner(linea);
  avisos_en_mensaje.poner(std::move(linea));
}

void App::iniciar_vinculacion(const std::string& slug) {
  if (!nucleo) {
    // The tray still offers the link window when the core could not start: Continuar says why
    // it cannot link rather than do nothing.
    error_vincular.poner(error_sin_nucleo(error_inicio));
    actualizar_ventanas();
    return;
  }
  const std::string s(agente::recortar_espacios(slug));
  vinculando.poner(true);
  solicitud_en_curso.poner(true);
  error_vincular.poner(std::nullopt);
  (void)guardar_valor_registro(CLAVE_APP, VALOR_ULTIMO_SLUG, agente::a_minusculas(s));
  const bool lanzado = lanzar_hilo(
      [s, agente = nucleo, ventana = ventana_principal.copia()] { hilo_vinculacion(s, agente, ventana); });
  if (!lanzado) {
    // No worker means no message will ever clear the busy flags.
    vinculando.poner(false);
    solicitud_en_curso.poner(false);
    error_vincular.poner(std::string(ERROR_HILO_VINCULACION));
  }
  actualizar_ventanas();
}

void App::procesar_mensajes_ui() {
  for (MensajeUi& m : MENSAJES_UI.tomar_todos()) {
    solicitud_en_curso.poner(false);
    std::visit(Visitante{
                   [&](MensajeUi::Vinculacion& v) {
                     // The portal's address is kept, and the page opened, from the written form
                     // that was checked; a refused address leaves no portal address behind, so
                     // "Ver mi actividad" says it is not known. The user pressed Continuar: the
                     // red line says why the browser did not open.
                     agente::Esperado<std::string, std::string> escrita =
                         url_para_navegador(v.vinculacion.urlVerificacion);
                     if (!escrita) {
                       borrar_valor_registro(CLAVE_APP, VALOR_PORTAL_BASE);
                       error_vincular.poner(std::move(escrita).error());
                       return;
                     }
                     (void)guardar_valor_registro(CLAVE_APP, VALOR_PORTAL_BASE, base_portal(*escrita));
                     (void)abrir_url(*escrita, *escritorio);
                   },
                   [&](MensajeUi::Error& e) {
                     vinculando.poner(false);
                     error_vincular.poner(std::move(e.texto));
                   },
                   [&](MensajeUi::Desvinculado& d) {
                     borrar_valor_registro(CLAVE_APP, VALOR_PORTAL_BASE);
                     mensaje_estado.poner(std::move(d.error));
                   },
               },
               m.contenido);
  }
  refrescar(false);
}

void App::completar_vinculacion_visible() {
  std::optional<std::string> slug;
  {
    const auto e = instantanea.leer();
    if (!*e || (*e)->fase != agente::FaseAgente::vinculado) return;
    if ((*e)->municipalidad) slug = (*e)->municipalidad->slug;
  }
  const HWND ventana = ventana_vincular.leer()->ventana;
  if (!ventana || !IsWindowVisible(ventana)) return;
  if (slug) (void)guardar_valor_registro(CLAVE_APP, VALOR_ULTIMO_SLUG, *slug);
  // Its controls go to the "done" phase while it still shows, as it is left alone once hidden:
  // a button of the pending link left shown inside the hidden window would keep the mouse
  // tracked for it (under Wine, a timer polling the pointer for as long as the window is hidden).
  actualizar_ventana_vincular();
  mostrar_control(ventana, false);
  mensaje_estado.poner(std::string(MENSAJE_VINCULADO));
  mostrar_ventana_estado();
}

void App::cancelar_vinculacion() {
  if (nucleo) nucleo->cancelar_vinculacion();
  refrescar(false);
}

void App::alternar_pausa() {
  const agente::TipoEventoSesion tipo = tipo_alternar_pausa(*instantanea.leer());
  if (nucleo) {
    const agente::Resultado<agente::Nada> r = nucleo->registrar_evento_sesion(tipo);
    mensaje_estado.poner(r ? std::nullopt : std::optional(r.error().texto()));
  }
  refrescar(false);
}

void App::ver_mi_actividad() {
  if (const std::optional<std::string> portal = leer_ajuste(VALOR_PORTAL_BASE)) {
    // Checked again when it is read back: anyone who can write the user's registry chose it.
    if (auto abierta = abrir_url(*portal, *escritorio); !abierta) {
      mensaje_estado.poner(std::move(abierta).error());
      actualizar_ventanas();
    }
    return;
  }
  mensaje_estado.poner(std::string(MENSAJE_SIN_PORTAL));
  actualizar_ventanas();
}

}  // namespace zelvo
