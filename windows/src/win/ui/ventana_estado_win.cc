#include <array>
#include <string>

#include "comun/utf16_win.h"
#include "win/mod/app_win.h"
#include "win/mod/vinculacion.h"
#include "win/sistema/inicio_automatico_win.h"
#include "win/ui/paneles_win.h"
#include "win/ui/texto_estado.h"

namespace zelvo {

namespace {

constexpr std::string_view TEXTO_CONFIRMAR_DESVINCULAR =
    "Se detiene el registro y se borran el token y los datos pendientes de este equipo. Para volver a "
    "registrar tendrás que vincularlo de nuevo.";
constexpr std::string_view TITULO_CONFIRMAR_DESVINCULAR = "¿Desvincular este equipo?";
constexpr UINT TIPO_CONFIRMAR_DESVINCULAR = MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2;

}  // namespace

void App::mostrar_ventana_estado() {
  if (!ventana_estado.leer()->ventana) {
    const HWND ventana = crear_panel(TITULO_ESTADO, ANCHO_ESTADO, ALTO_ESTADO, true);
    std::array<HWND, CONTROLES_ESTADO.size()> h{};
    for (std::size_t i = 0; i < CONTROLES_ESTADO.size(); ++i) {
      const ControlEstado& c = CONTROLES_ESTADO[i];
      h[i] = crear_control(*this, ventana, c.tipo, c.texto, c.id);
    }
    // Creating the controls sent messages to the panel procedure, which reads this record: it
    // is filled only now that every control exists.
    ventana_estado.poner(VentanaEstado{ventana, h[0], h[1], h[2], h[3], h[4], h[5], h[6]});
    texto_estado.poner({});
    distribuir_ventana_estado(*this);
  }
  const HWND panel = ventana_estado.leer()->ventana;
  traer_al_frente(panel);
  actualizar_ventanas();
}

void App::actualizar_ventanas() {
  actualizar_ventana_vincular();
  const VentanaEstado v = ventana_estado.copia();
  if (!v.ventana || !IsWindowVisible(v.ventana)) return;

  std::string texto;
  BotonesEstado botones;
  {
    const auto e = instantanea.leer();
    texto = con_crlf(componer_texto_estado(*e));
    botones = botones_estado(*e);
  }
  // The text area is rewritten only when its text changed: setting it scrolls it back to the top.
  if (texto != *texto_estado.leer()) {
    poner_texto(v.texto, texto);
    texto_estado.poner(std::move(texto));
  }

  mostrar_control(v.pausa, botones.mostrar_pausa);
  mostrar_control(v.desvincular, botones.mostrar_desvincular);
  habilitar_control(v.ver_actividad, botones.ver_actividad_habilitado);
  const bool inicio = inicio_automatico_activo();
  exigir_sin_prestamos("SendMessageW");
  SendMessageW(v.inicio_automatico, BM_SETCHECK, inicio ? BST_CHECKED : BST_UNCHECKED, 0);
  poner_texto(v.pausa, botones.texto_pausa);

  const std::string linea = linea_mensaje(mensaje_estado.copia(), error_inicio);
  if (linea != leer_texto(v.mensaje)) poner_texto(v.mensaje, linea);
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

}  // namespace zelvo
