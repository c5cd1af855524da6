// The status window's text area as it wraps, read back line by line from the real edit control:
// a line that shows a server's text stays one visual line, so that no server text can begin a
// visual line of its own and pass there for one of the program's lines, also after a resize.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "comun/utf16_win.h"
#include "entorno_paneles.h"
#include "soporte/captura_png_win.h"
#include "win/ui/diseno.h"
#include "win/ui/paneles_win.h"
#include "win/ui/texto_estado.h"

namespace zelvo::pruebas {
namespace {

// What a server would like to pass for the program's policy line.
constexpr std::string_view POLITICA_FALSA = "Política vigente: títulos no, dominios no, sin capturas";

// With its words joined by no-break spaces, which an edit control does not wrap at.
std::string sin_cortes(std::string_view texto) {
  std::string r;
  for (char c : texto) r += c == ' ' ? std::string("\u00A0") : std::string(1, c);
  return r;
}

// One line of the text, and how the control shows it.
struct LineaLeida {
  std::string texto;
  std::vector<std::string> visuales;
};

class LineasEstado : public PruebaPaneles {
 protected:
  HWND texto() { return GetDlgItem(ventana_estado(), ID_TEXTO_ESTADO); }

  void mostrar(const agente::Estado& e) {
    fijar_estado(e);
    app().mostrar_ventana_estado();
    bombear();
  }

  // The text's lines, each with the visual lines the control wrapped it onto (EM_LINEINDEX and
  // EM_LINELENGTH for where each visual line starts and how long it is, EM_LINEFROMCHAR for
  // which ones a line covers).
  std::vector<LineaLeida> leer_lineas() {
    const HWND h = texto();
    const int largo = GetWindowTextLengthW(h);
    std::wstring w(static_cast<std::size_t>(largo) + 1, L'\0');
    GetWindowTextW(h, w.data(), largo + 1);
    w.resize(static_cast<std::size_t>(largo));
    const auto visual = [&](LRESULT i) {
      const LRESULT inicio = SendMessageW(h, EM_LINEINDEX, static_cast<WPARAM>(i), 0);
      const LRESULT n = SendMessageW(h, EM_LINELENGTH, static_cast<WPARAM>(inicio), 0);
      return estrecho(
          std::wstring_view(w).substr(static_cast<std::size_t>(inicio), static_cast<std::size_t>(n)));
    };
    std::vector<LineaLeida> r;
    std::size_t desde = 0;
    while (desde <= w.size()) {
      std::size_t fin = w.find(L"\r\n", desde);
      if (fin == std::wstring::npos) fin = w.size();
      LineaLeida l;
      l.texto = estrecho(std::wstring_view(w).substr(desde, fin - desde));
      const LRESULT primera = SendMessageW(h, EM_LINEFROMCHAR, desde, 0);
      const LRESULT ultima = SendMessageW(h, EM_LINEFROMCHAR, fin, 0);
      for (LRESULT i = primera; i <= ultima; ++i) l.visuales.push_back(visual(i));
      r.push_back(std::move(l));
      desde = fin + 2;
    }
    // Together the lines cover every visual line once.
    std::size_t visuales = 0;
    for (const LineaLeida& l : r) visuales += l.visuales.size();
    EXPECT_EQ(SendMessageW(h, EM_GETLINECOUNT, 0, 0), static_cast<LRESULT>(visuales));
    return r;
  }

  // Every line that shows a server's text (es_del_servidor) is one visual line, and those named
  // by cortada end in "…"; no visual line begins with the server's sentence. Gives the lines
  // read.
  std::vector<LineaLeida> comprobar(const std::function<bool(const std::string&)>& es_del_servidor,
                                    const std::function<bool(const std::string&)>& cortada) {
    const std::vector<LineaLeida> lineas = leer_lineas();
    int del_servidor = 0;
    for (const LineaLeida& l : lineas) {
      for (const std::string& v : l.visuales) {
        EXPECT_FALSE(v.starts_with("Política vigente: títulos no")) << v;
        EXPECT_FALSE(v.starts_with("Política\u00A0vigente")) << v;
      }
      if (!es_del_servidor(l.texto)) continue;
      ++del_servidor;
      EXPECT_EQ(l.visuales.size(), 1u) << l.texto;
      if (cortada(l.texto)) {
        EXPECT_TRUE(l.texto.ends_with("…")) << l.texto;
      }
    }
    EXPECT_GT(del_servidor, 0);
    return lineas;
  }

  // The client width of the status window set to ancho pixels, its height kept.
  void ancho_cliente(int ancho) {
    RECT cliente{};
    GetClientRect(ventana_estado(), &cliente);
    RECT marco{0, 0, ancho, cliente.bottom};
    AdjustWindowRectEx(&marco, WS_OVERLAPPEDWINDOW, FALSE, 0);
    SetWindowPos(ventana_estado(), nullptr, 0, 0, marco.right - marco.left, marco.bottom - marco.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    bombear();
  }

  // How wide the text area draws a text, with its own font.
  int ancho_de(const std::string& t) {
    const HWND h = texto();
    HDC dc = GetDC(h);
    const HGDIOBJ antes = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)));
    const std::wstring w = ancho(t);
    SIZE s{};
    GetTextExtentPoint32W(dc, w.c_str(), static_cast<int>(w.size()), &s);
    SelectObject(dc, antes);
    ReleaseDC(h, dc);
    return s.cx;
  }
  int ancho_formato() {
    RECT r{};
    SendMessageW(texto(), EM_GETRECT, 0, reinterpret_cast<LPARAM>(&r));
    return r.right - r.left;
  }

  std::string ppp() { return std::to_string(dpi_sistema()) + "ppp"; }
};

bool es_trabajador(const std::string& l) { return l.starts_with("Ana "); }
bool es_linea_del_servidor(const std::string& l) {
  return es_trabajador(l) || l.starts_with("Último latido: ") || l.starts_with("la API respondio") ||
         l.starts_with("Versión ");
}

TEST_F(LineasEstado, NombreLargoConEspaciosDurosQuedaEnSuLineaYSigueAlAncho) {
  agente::Estado e = instantanea_vinculada();
  e.trabajador->apellidos = "Quispe Rojas de la Cruz";
  e.municipalidad->nombre = "Municipalidad de Pruebas " + sin_cortes(POLITICA_FALSA);
  mostrar(e);
  // Without the cut the line would wrap here.
  const std::string entera = "Ana Maria Quispe Rojas de la Cruz · " + e.municipalidad->nombre;
  ASSERT_GT(ancho_de(entera), ancho_formato());
  guardar_captura(ventana_estado(), "estado-nombre-largo-" + ppp());

  const auto cortada = [](const std::string& l) { return es_trabajador(l); };
  std::vector<LineaLeida> lineas = comprobar(es_linea_del_servidor, cortada);
  ASSERT_GT(lineas.size(), 1u);
  const std::string antes = lineas[1].texto;
  EXPECT_TRUE(antes.starts_with("Ana Maria Quispe Rojas de la Cruz · Municipalidad de Pruebas")) << antes;
  EXPECT_LE(ancho_de(antes), ancho_formato());

  // Narrower: cut again, shorter.
  ancho_cliente(1);  // the window's minimum width
  lineas = comprobar(es_linea_del_servidor, cortada);
  const std::string angosta = lineas[1].texto;
  EXPECT_LT(angosta.size(), antes.size()) << angosta;
  EXPECT_TRUE(angosta.starts_with("Ana Maria Quispe Rojas de la Cruz · ")) << angosta;
  guardar_captura(ventana_estado(), "estado-nombre-largo-angosto-" + ppp());

  // Wide enough for all of it: whole again.
  ancho_cliente(ancho_de(entera) + escalar(100, dpi_sistema()));
  lineas = comprobar(es_linea_del_servidor, [](const std::string&) { return false; });
  EXPECT_EQ(lineas[1].texto, entera);
}

// Minimised, the window has no width to cut to: its text waits for the restore, and then is as
// it was.
TEST_F(LineasEstado, MinimizadaNoCortaDeNuevo) {
  agente::Estado e = instantanea_vinculada();
  e.trabajador->apellidos = "Quispe Rojas de la Cruz";
  e.municipalidad->nombre = "Municipalidad de Pruebas " + sin_cortes(POLITICA_FALSA);
  mostrar(e);
  const std::string antes = app().texto_estado.copia();
  ShowWindow(ventana_estado(), SW_MINIMIZE);
  bombear();
  ASSERT_TRUE(IsIconic(ventana_estado()));
  app().refrescar(false);
  EXPECT_EQ(app().texto_estado.copia(), antes);
  ShowWindow(ventana_estado(), SW_RESTORE);
  bombear();
  EXPECT_EQ(app().texto_estado.copia(), antes);
  comprobar(es_linea_del_servidor, es_trabajador);
}

// With plain spaces the control wraps before the first word that does not fit: padding puts the
// server's sentence there.
TEST_F(LineasEstado, NombreRellenadoConEspaciosComunes) {
  agente::Estado e = instantanea_vinculada();
  e.municipalidad->nombre = "Municipalidad de Pruebas " + std::string(POLITICA_FALSA);
  mostrar(e);
  const int formato = ancho_formato();
  std::string relleno = "Ana";
  while (ancho_de(relleno + "x Quispe Rojas · Municipalidad de Pruebas ") <= formato && relleno.size() < 80) {
    relleno += 'x';
  }
  e.trabajador->nombres = relleno;
  fijar_estado(e);
  bombear();
  const std::vector<LineaLeida> lineas = comprobar(es_linea_del_servidor, es_trabajador);
  EXPECT_TRUE(lineas[1].texto.starts_with(relleno + " Quispe Rojas · ")) << lineas[1].texto;
}

// Letters the message font may not have are drawn from another font: the measure must still
// agree with the control.
TEST_F(LineasEstado, OtrasEscriturasQuedanEnSuLinea) {
  agente::Estado e = instantanea_vinculada();
  std::string nombre;
  for (int i = 0; i < 12; ++i) nombre += "市役所";
  e.municipalidad->nombre = nombre + " " + sin_cortes(POLITICA_FALSA);
  // Arabic and Devanagari letters, and a letter with two combining accents.
  e.trabajador->apellidos =
      "Quispe Rojas \u0645\u062D\u0645\u062F \u0928\u0645\u0633\u062A\u06D2 e\u0301\u0301";
  mostrar(e);
  comprobar(es_linea_del_servidor, es_trabajador);
  guardar_captura(ventana_estado(), "estado-otras-escrituras-" + ppp());
}

TEST_F(LineasEstado, ErrorSinConexionQuedaEnSuLinea) {
  agente::Estado e = instantanea_vinculada();
  e.enLinea = false;
  e.pendientes = 12;
  e.ultimoError = "la API respondio 502: " + std::string(40, 'x') + " " + sin_cortes(POLITICA_FALSA);
  mostrar(e);
  ASSERT_GT(ancho_de(e.ultimoError.value()), ancho_formato());
  const std::vector<LineaLeida> lineas = comprobar(
      es_linea_del_servidor, [](const std::string& l) { return l.starts_with("la API respondio"); });
  bool visto = false;
  for (const LineaLeida& l : lineas) visto = visto || l.texto.starts_with("la API respondio 502: xxxx");
  EXPECT_TRUE(visto);
  guardar_captura(ventana_estado(), "estado-error-largo-" + ppp());
}

// A queue that cannot be set aside: the label and the storage line say that nothing is saved.
TEST_F(LineasEstado, ErrorDeAlmacenamientoQuedaEnSuLinea) {
  agente::Estado e = instantanea_vinculada();
  e.errorAlmacenamiento = "almacenamiento local: no se pudo apartar la cola danada";
  mostrar(e);
  const std::vector<LineaLeida> lineas = leer_lineas();
  ASSERT_FALSE(lineas.empty());
  EXPECT_EQ(lineas[0].texto, "Error al guardar la actividad");
  int vistas = 0;
  for (const LineaLeida& l : lineas) {
    if (!l.texto.starts_with("La actividad no se puede guardar o enviar: almacenamiento local: no se"))
      continue;
    ++vistas;
    EXPECT_EQ(l.visuales.size(), 1u) << l.texto;
  }
  EXPECT_EQ(vistas, 1);
  guardar_captura(ventana_estado(), "estado-sin-apartar-" + ppp());
}

}  // namespace
}  // namespace zelvo::pruebas
