/*
 * Creates, fills and refreshes the link window for the App. abrir_ventana_vincular builds the
 * panel if needed, refreshes every window and then brings the panel forward.
 * crear_ventana_vincular makes each control listed in CONTROLES_VINCULAR with its font and scaled
 * box, files its handle under its phase group and its role, stores the record, and then restores
 * the last identifier typed. actualizar_ventana_vincular does nothing until that record holds a
 * window; after that it turns the snapshot, the busy flag, the App's error and the field's text
 * into a view, then shows, hides, fills and enables controls to match it.
 */
#include <string>

#include "win/mod/app_win.h"
#include "win/mod/vinculacion.h"
#include "win/sistema/registro_win.h"
#include "win/ui/paneles_win.h"
#include "win/ui/vista_vincular.h"

namespace zelvo {

void App::abrir_ventana_vincular() {
  crear_ventana_vincular();
  actualizar_ventanas();
  const HWND panel = ventana_vincular.leer()->ventana;
  traer_al_frente(panel);
}

void App::crear_ventana_vincular() {
  // The panel is made once; later calls keep the existing window and its controls.
  if (ventana_vincular.leer()->ventana) return;
  const HWND ventana = crear_panel(TITULO_VINCULAR, ANCHO_VINCULAR, ALTO_VINCULAR, false);
  const Fuentes fuentes_panel = obtener_fuentes();
  VentanaVincular v;
  v.ventana = ventana;
  for (const ControlVincular& c : CONTROLES_VINCULAR) {
    // Any font value other than codigo or titulo gets the message font.
    const HFONT fuente = c.fuente == FuentePanel::codigo   ? fuentes_panel.codigo
                         : c.fuente == FuentePanel::titulo ? fuentes_panel.titulo
                                                           : fuentes_panel.mensaje;
    const HWND h = crear_control(*this, ventana, c.tipo, c.texto, c.id, fuente);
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
  // The saved identifier is written only after the record is stored; with no saved value the field
  // stays as created.
  if (const std::optional<std::string> ultimo = leer_ajuste(VALOR_ULTIMO_SLUG)) poner_texto(slug, *ultimo);
}

void App::actualizar_ventana_vincular() {
  const VentanaVincular v = ventana_vincular.copia();
  if (!v.ventana) return;
  // The field is read first, so whether Continue is enabled follows what is typed right now.
  const std::string slug = leer_texto(v.slug);
  VistaVincular vista;
  {
    const auto e = instantanea.leer();
    const auto error = error_vincular.leer();
    // The snapshot and error are read inside this block, so both reads end before any control is
    // touched below.
    vista = vista_vincular(*e, vinculando.copia(), *error, slug);
  }
  for (const HWND h : v.controles_fase1) mostrar_control(h, vista.fase == FaseVincular::identificador);
  for (const HWND h : v.controles_fase2) mostrar_control(h, vista.fase == FaseVincular::pendiente);
  mostrar_control(v.listo, vista.fase == FaseVincular::listo);
  // With no pending code the control keeps whatever text it last had.
  if (vista.codigo) poner_texto(v.codigo, *vista.codigo);
  poner_texto(v.continuar, vista.texto_continuar);
  habilitar_control(v.continuar, vista.continuar_habilitado);
  poner_texto(v.estado, vista.estado);
}

}  // namespace zelvo
