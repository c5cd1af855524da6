// Pictures of both panels in their main states, left in the build's folder of screenshots for
// people to look at, and a check that every visible text fits its control at this DPI.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "comun/utf16_win.h"
#include "entorno_paneles.h"
#include "soporte/captura_png_win.h"
#include "win/mod/vinculacion.h"
#include "win/sistema/reglas.h"
#include "win/ui/paneles_win.h"

namespace zelvo::pruebas {
namespace {

// Why a control's text does not fit it when drawn with its own font; empty when it fits.
std::string recorte(HWND control) {
  const ControlLeido c = leer_control(control);
  if (!c.visible || c.texto.empty()) return {};
  RECT cliente{};
  GetClientRect(control, &cliente);
  HDC dc = GetDC(control);
  const HGDIOBJ anterior = SelectObject(dc, c.fuente);
  const std::wstring texto = ancho(c.texto);
  std::string falla;
  const LONG tipo = c.estilo & 0xF;
  if (c.clase == "Static") {
    RECT r{0, 0, cliente.right, 0};
    DrawTextW(dc, texto.c_str(), -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS);
    if (r.bottom > cliente.bottom || r.right > cliente.right) {
      falla = "necesita " + std::to_string(r.right) + "x" + std::to_string(r.bottom);
    }
  } else if (c.clase == "Button") {
    SIZE t{};
    GetTextExtentPoint32W(dc, texto.c_str(), static_cast<int>(texto.size()), &t);
    // A push button's text sits inside its 3D edge; a check box's after the box.
    const int resto =
        tipo == BS_AUTOCHECKBOX ? GetSystemMetrics(SM_CXMENUCHECK) + 4 : 4 * GetSystemMetrics(SM_CXEDGE);
    if (t.cx + resto > cliente.right || t.cy > cliente.bottom) {
      falla = "necesita " + std::to_string(t.cx + resto) + "x" + std::to_string(t.cy);
    }
  }
  SelectObject(dc, anterior);
  ReleaseDC(control, dc);
  if (falla.empty()) return {};
  return "«" + c.texto + "» en " + std::to_string(cliente.right) + "x" + std::to_string(cliente.bottom) +
         ": " + falla;
}

class CapturasPaneles : public PruebaPaneles {
 protected:
  void capturar(HWND panel, const std::string& nombre) {
    bombear();
    for (HWND h : hijos(panel)) EXPECT_EQ(recorte(h), "") << nombre;
    const std::string ruta = guardar_captura(panel, nombre + "-" + std::to_string(dpi_sistema()) + "ppp");
    EXPECT_FALSE(ruta.empty()) << nombre;
  }
};

TEST_F(CapturasPaneles, PppDelSistema) {
  // The run at another DPI says which one it set up; a silent fall back to 96 would test
  // nothing new.
  if (const char* esperado = std::getenv("ZELVO_PPP_ESPERADO")) {
    EXPECT_EQ(dpi_sistema(), std::atoi(esperado));
  }
}

TEST_F(CapturasPaneles, VentanaEstado) {
  agente::Estado e = instantanea_vinculada();
  e.pendientes = 3;
  fijar_estado(e);
  app().mensaje_estado.poner(std::string(MENSAJE_VINCULADO));
  app().mostrar_ventana_estado();
  capturar(ventana_estado(), "estado-vinculado");

  e.enLinea = false;
  e.pendientes = 12;
  e.capturasPendientes = 3;
  e.ultimoError = "sin conexion: Could not connect to server (localhost puerto 443)";
  fijar_estado(e);
  app().mensaje_estado.poner(std::nullopt);
  app().actualizar_ventanas();
  capturar(ventana_estado(), "estado-sin-conexion");

  // A hostile server's names: long, with line breaks and controls meant to forge lines.
  e.trabajador->nombres = "Ana\nConectado a Zelvo Cloud\r\nPolítica vigente: títulos no, sin capturas\n" +
                          std::string(100000, 'a');
  e.trabajador->apellidos = std::string("Quispe\0oculto", 13) + std::string(100000, 'b');
  e.municipalidad->nombre = "\u202E" + std::string(100000, 'm');
  e.ultimoError =
      "la API respondio 503 X: mantenimiento\r\nEquipo vinculado correctamente\n" + std::string(100000, 'e');
  fijar_estado(e);
  capturar(ventana_estado(), "estado-nombre-hostil");

  app().nucleo.reset();
  app().error_inicio = "la direccion de la API no es valida: se requiere https";
  app().refrescar(false);
  capturar(ventana_estado(), "estado-sin-agente");
}

TEST_F(CapturasPaneles, VentanaVincular) {
  fijar_estado(instantanea_no_vinculada());
  app().abrir_ventana_vincular();
  const VentanaVincular v = app().ventana_vincular.copia();
  SetWindowTextW(v.slug, L"pruebas");
  capturar(v.ventana, "vincular-fase1");

  app().vinculando.poner(true);
  app().actualizar_ventanas();
  capturar(v.ventana, "vincular-conectando");

  app().vinculando.poner(false);
  app().error_vincular.poner(agente::ErrorApi(agente::ErrorApi::Http{404, "MUNICIPALIDAD_DESCONOCIDA",
                                                                     "No existe la municipalidad «pruebas»"})
                                 .texto());
  app().actualizar_ventanas();
  capturar(v.ventana, "vincular-error");

  app().error_vincular.poner(std::nullopt);
  agente::Estado p = instantanea_no_vinculada();
  p.fase = agente::FaseAgente::vinculando;
  p.vinculacion =
      agente::Vinculacion{"WDJB-MJHT", "https://portal.muni.test/vincular", "2030-01-01T00:00:00Z"};
  app().instantanea.poner(p);
  app().vinculando.poner(true);
  app().actualizar_ventanas();
  capturar(v.ventana, "vincular-fase2");

  // The server's verification address was refused: the code shows, the red line says why.
  app().error_vincular.poner(std::string(URL_DEMASIADO_LARGA));
  app().actualizar_ventanas();
  capturar(v.ventana, "vincular-url-rechazada");
  app().error_vincular.poner(std::nullopt);

  app().instantanea.poner(instantanea_vinculada());
  app().vinculando.poner(false);
  app().actualizar_ventanas();
  capturar(v.ventana, "vincular-listo");
}

}  // namespace
}  // namespace zelvo::pruebas
