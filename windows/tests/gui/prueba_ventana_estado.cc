// The status window as real windows: its controls, layout, minimum size, tab order, colours,
// the texts it keeps current, the start-at-logon box and the unlink confirmation.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "comun/utf16_win.h"
#include "entorno_paneles.h"
#include "soporte/avisos_de_prueba.h"
#include "soporte/captura_png_win.h"
#include "win/mod/mensajes_ui.h"
#include "win/mod/vinculacion.h"
#include "win/sistema/inicio_automatico_win.h"
#include "win/sistema/registro_win.h"
#include "win/ui/diseno.h"
#include "win/ui/paneles_win.h"
#include "win/ui/texto_estado.h"

namespace zelvo::pruebas {
namespace {

using agente::ActividadAgente;

class VentanaEstado : public PruebaPaneles {
 protected:
  // The status window shown for a snapshot; its controls in creation order.
  std::vector<ControlLeido> mostrar(const agente::Estado& estado) {
    fijar_estado(estado);
    app().mostrar_ventana_estado();
    bombear();
    std::vector<ControlLeido> r;
    for (HWND h : hijos(ventana_estado())) r.push_back(leer_control(h));
    return r;
  }
  ControlLeido por_id(int id) { return leer_control(GetDlgItem(ventana_estado(), id)); }
  HWND mensaje() { return app().ventana_estado.leer()->mensaje; }
  int s(int v) { return escalar(v, dpi_sistema()); }
};

TEST_F(VentanaEstado, ControlesEnOrdenConClaseEstiloTextoYFuente) {
  const std::vector<ControlLeido> c = mostrar(instantanea_vinculada());
  ASSERT_EQ(c.size(), CONTROLES_ESTADO.size());
  const HFONT fuente = app().fuentes.copia()->mensaje;
  ASSERT_NE(fuente, nullptr);
  const char* clases[] = {"Edit", "Button", "Button", "Button", "Button", "Static", "Button"};
  for (std::size_t i = 0; i < c.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(c[i].id, CONTROLES_ESTADO[i].id);
    EXPECT_STRCASEEQ(c[i].clase.c_str(), clases[i]);
    const Creacion* creada = creacion(c[i].hwnd);
    ASSERT_NE(creada, nullptr);
    EXPECT_EQ(creada->estilo, estilo_control(CONTROLES_ESTADO[i].tipo));
    EXPECT_EQ(creada->estilo_ex, 0u);
    EXPECT_EQ(creada->texto, CONTROLES_ESTADO[i].texto);
    EXPECT_EQ(creada->padre, ventana_estado());
    EXPECT_EQ(creada->menu, CONTROLES_ESTADO[i].id);
    EXPECT_EQ((Caja{creada->x, creada->y, creada->ancho, creada->alto}), (Caja{0, 0, 10, 10}));
    // What the window keeps: the edit control draws its own border instead of WS_BORDER.
    const DWORD propio = i == 0 ? WS_BORDER : 0;
    EXPECT_EQ(c[i].estilo, estilo_control(CONTROLES_ESTADO[i].tipo) & ~propio);
    EXPECT_EQ(c[i].fuente, fuente);
  }
  EXPECT_EQ(c[1].texto,
            "Iniciar Zelvo Zozerodizera al abrir sesión (aparece en Configuración › Aplicaciones › Inicio)");
  EXPECT_EQ(c[2].texto, "Ver mi actividad");
  EXPECT_EQ(c[3].texto, "Pausar registro");
  EXPECT_EQ(c[4].texto, "Desvincular este equipo…");
  EXPECT_EQ(c[6].texto, "Cerrar");

  const ControlLeido panel = leer_control(ventana_estado());
  EXPECT_EQ(panel.texto, "Estado – Zelvo Zozerodizera");
  const Creacion* creado = creacion(ventana_estado());
  ASSERT_NE(creado, nullptr);
  EXPECT_EQ(creado->clase, "ZelvoProductividad.Panel");
  EXPECT_EQ(creado->estilo, 0x00CF0000u);
  EXPECT_EQ(creado->padre, nullptr);
  RECT marco{0, 0, s(580), s(640)};
  AdjustWindowRectEx(&marco, WS_OVERLAPPEDWINDOW, FALSE, 0);
  const int w = marco.right - marco.left, h = marco.bottom - marco.top;
  EXPECT_EQ((Caja{creado->x, creado->y, creado->ancho, creado->alto}),
            (Caja{(GetSystemMetrics(SM_CXSCREEN) - w) / 2, (GetSystemMetrics(SM_CYSCREEN) - h) / 3, w, h}));
  EXPECT_EQ(panel.estilo & 0xFFFF0000u, WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS);
  RECT cliente{};
  GetClientRect(ventana_estado(), &cliente);
  EXPECT_EQ(cliente.right, s(580));
  EXPECT_EQ(cliente.bottom, s(640));
  EXPECT_LE(h, GetSystemMetrics(SM_CYSCREEN)) << "the screen is too small for this check";
}

TEST_F(VentanaEstado, PosicionesLeidasDeLasVentanas) {
  mostrar(instantanea_vinculada());
  RECT cliente{};
  GetClientRect(ventana_estado(), &cliente);
  const DistribucionEstado d = distribuir_estado(cliente.right, cliente.bottom, dpi_sistema());
  const auto caja = [&](int id) {
    const RECT r = por_id(id).caja;
    return Caja{r.left, r.top, r.right - r.left, r.bottom - r.top};
  };
  EXPECT_EQ(caja(ID_CERRAR), d.cerrar);
  EXPECT_EQ(caja(ID_VER_ACTIVIDAD), d.ver_actividad);
  EXPECT_EQ(caja(ID_PAUSA), d.pausa);
  EXPECT_EQ(caja(ID_DESVINCULAR), d.desvincular);
  EXPECT_EQ(caja(ID_INICIO_AUTOMATICO), d.inicio_automatico);
  EXPECT_EQ(caja(ID_TEXTO_ESTADO), d.texto);
  const RECT m = leer_control(mensaje()).caja;
  EXPECT_EQ((Caja{m.left, m.top, m.right - m.left, m.bottom - m.top}), d.mensaje);

  // The same figures written out for the DPIs the tests run at.
  if (dpi_sistema() == 96) {
    EXPECT_EQ(caja(ID_CERRAR), (Caja{478, 600, 90, 28}));
    EXPECT_EQ(caja(ID_VER_ACTIVIDAD), (Caja{12, 600, 130, 28}));
    EXPECT_EQ(caja(ID_PAUSA), (Caja{150, 600, 130, 28}));
    EXPECT_EQ(caja(ID_DESVINCULAR), (Caja{288, 600, 170, 28}));
    EXPECT_EQ((Caja{m.left, m.top, m.right - m.left, m.bottom - m.top}), (Caja{12, 550, 556, 44}));
    EXPECT_EQ(caja(ID_INICIO_AUTOMATICO), (Caja{12, 522, 556, 24}));
    EXPECT_EQ(caja(ID_TEXTO_ESTADO), (Caja{12, 12, 556, 502}));
  } else if (dpi_sistema() == 120) {
    // 640 × 1.25 is more than the test screen's height allows: look at a client area of
    // 725 × 700 instead.
    RECT marco{0, 0, 725, 700};
    AdjustWindowRectEx(&marco, WS_OVERLAPPEDWINDOW, FALSE, 0);
    SetWindowPos(ventana_estado(), nullptr, 0, 0, marco.right - marco.left, marco.bottom - marco.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(caja(ID_CERRAR), (Caja{598, 650, 112, 35}));
    EXPECT_EQ(caja(ID_VER_ACTIVIDAD), (Caja{15, 650, 162, 35}));
    EXPECT_EQ(caja(ID_PAUSA), (Caja{187, 650, 162, 35}));
    EXPECT_EQ(caja(ID_DESVINCULAR), (Caja{360, 650, 212, 35}));
    EXPECT_EQ(leer_control(mensaje()).caja.top, 588);
    EXPECT_EQ(caja(ID_INICIO_AUTOMATICO), (Caja{15, 553, 695, 30}));
    EXPECT_EQ(caja(ID_TEXTO_ESTADO), (Caja{15, 15, 695, 528}));
  }

  // Resizing lays the controls out again.
  RECT w{};
  GetWindowRect(ventana_estado(), &w);
  MoveWindow(ventana_estado(), w.left, w.top, (w.right - w.left) + 100, (w.bottom - w.top) + 50, TRUE);
  GetClientRect(ventana_estado(), &cliente);
  EXPECT_EQ(caja(ID_CERRAR), distribuir_estado(cliente.right, cliente.bottom, dpi_sistema()).cerrar);
}

TEST_F(VentanaEstado, NoSeAchicaBajoElMinimo) {
  mostrar(instantanea_vinculada());
  RECT w{};
  GetWindowRect(ventana_estado(), &w);
  MoveWindow(ventana_estado(), w.left, w.top, 100, 100, TRUE);
  GetWindowRect(ventana_estado(), &w);
  EXPECT_EQ(w.right - w.left, s(480));
  EXPECT_EQ(w.bottom - w.top, s(420));
  // Its text area keeps its minimum height however low the client area gets.
  EXPECT_GE(por_id(ID_TEXTO_ESTADO).caja.bottom - por_id(ID_TEXTO_ESTADO).caja.top, s(60));

  // The link window takes no minimum, but the message is answered without the default.
  app().crear_ventana_vincular();
  MINMAXINFO info{};
  info.ptMinTrackSize = {7, 9};
  EXPECT_EQ(SendMessageW(ventana_vincular(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);
  EXPECT_EQ(info.ptMinTrackSize.x, 7);
  EXPECT_EQ(info.ptMinTrackSize.y, 9);
}

TEST_F(VentanaEstado, OrdenDeTabulacion) {
  mostrar(instantanea_vinculada());
  SetFocus(GetDlgItem(ventana_estado(), ID_TEXTO_ESTADO));
  std::vector<int> vistos;
  for (int i = 0; i < 6; ++i) {
    pulsar_tecla(VK_TAB);
    const HWND antes = GetFocus();
    bombear_como_programa(
        app(), [&] { return GetFocus() != antes; }, 2000);
    vistos.push_back(GetDlgCtrlID(GetFocus()));
  }
  EXPECT_EQ(vistos, (std::vector<int>{ID_INICIO_AUTOMATICO, ID_VER_ACTIVIDAD, ID_PAUSA, ID_DESVINCULAR,
                                      ID_CERRAR, ID_TEXTO_ESTADO}));
  // And back with Shift+Tab from the text area, which wants every key for itself.
  BYTE teclas[256] = {};
  GetKeyboardState(teclas);
  teclas[VK_SHIFT] = 0x80;
  SetKeyboardState(teclas);
  pulsar_tecla(VK_TAB);
  bombear_como_programa(
      app(), [&] { return GetDlgCtrlID(GetFocus()) != ID_TEXTO_ESTADO; }, 2000);
  teclas[VK_SHIFT] = 0;
  SetKeyboardState(teclas);
  EXPECT_EQ(GetDlgCtrlID(GetFocus()), ID_CERRAR);
}

TEST_F(VentanaEstado, TextoDelEstadoSoloCuandoCambia) {
  agente::Estado e = instantanea_vinculada();
  mostrar(e);
  const HWND texto = GetDlgItem(ventana_estado(), ID_TEXTO_ESTADO);
  EXPECT_EQ(leer_control(texto).texto, con_crlf(componer_texto_estado(e)));
  EXPECT_EQ(app().texto_estado.copia(), con_crlf(componer_texto_estado(e)));
  ContadorCambios cuenta_texto(texto);
  app().refrescar(false);
  app().refrescar(false);
  EXPECT_EQ(cuenta_texto.cuenta(), 0);
  e.pendientes = 7;
  fijar_estado(e);
  app().refrescar(false);
  EXPECT_EQ(cuenta_texto.cuenta(), 1);
  EXPECT_NE(leer_control(texto).texto.find("Pendientes de enviar: 7\r\n"), std::string::npos);
}

// The text area's line that the reader sees first, and its selection.
struct Lugar {
  int primera = 0;
  std::wstring linea;
  DWORD desde = 0, hasta = 0;
};
Lugar lugar(HWND texto) {
  Lugar l;
  l.primera = static_cast<int>(SendMessageW(texto, EM_GETFIRSTVISIBLELINE, 0, 0));
  wchar_t linea[512] = {};
  linea[0] = static_cast<wchar_t>(std::size(linea) - 1);
  const LRESULT n = SendMessageW(texto, EM_GETLINE, l.primera, reinterpret_cast<LPARAM>(linea));
  l.linea.assign(linea, static_cast<std::size_t>(n));
  SendMessageW(texto, EM_GETSEL, reinterpret_cast<WPARAM>(&l.desde), reinterpret_cast<LPARAM>(&l.hasta));
  return l;
}
// Where a piece of text starts in the text area, in UTF-16 units.
DWORD posicion(HWND texto, std::string_view pieza) {
  const std::wstring todo = ancho(leer_texto(texto));
  const std::size_t p = todo.find(ancho(pieza));
  EXPECT_NE(p, std::wstring::npos) << pieza;
  return static_cast<DWORD>(p);
}

// The status window at its smallest, where its text needs scrolling; answers its text area.
HWND texto_al_minimo(HWND ventana) {
  RECT w{};
  GetWindowRect(ventana, &w);
  MoveWindow(ventana, w.left, w.top, 100, 100, TRUE);
  return GetDlgItem(ventana, ID_TEXTO_ESTADO);
}

TEST_F(VentanaEstado, ElLectorConservaSuLugar) {
  agente::Estado e = instantanea_vinculada();
  e.pendientes = 3;
  mostrar(e);
  const HWND texto = texto_al_minimo(ventana_estado());
  // The reader selects a few words of the privacy paragraph and scrolls down to read it.
  constexpr std::string_view PRIVACIDAD = "Nunca se registran";
  const DWORD p = posicion(texto, PRIVACIDAD);
  SendMessageW(texto, EM_SETSEL, p, p + PRIVACIDAD.size());
  // First at the top, the selection out of view below: the view stays at the top.
  SendMessageW(texto, EM_LINESCROLL, 0, -SendMessageW(texto, EM_GETFIRSTVISIBLELINE, 0, 0));
  e.pendientes = 4;
  fijar_estado(e);
  bombear();
  EXPECT_EQ(leer_control(texto).texto, con_crlf(componer_texto_estado(e)));
  EXPECT_EQ(lugar(texto).primera, 0);
  EXPECT_EQ(lugar(texto).desde, p);
  e.pendientes = 3;
  fijar_estado(e);
  // Then further down.
  SendMessageW(texto, EM_LINESCROLL, 0, 12 - SendMessageW(texto, EM_GETFIRSTVISIBLELINE, 0, 0));
  bombear();
  const Lugar antes = lugar(texto);
  ASSERT_EQ(antes.primera, 12) << "the text is too short to scroll";

  // A segment closes and a heartbeat goes: the pending count and the heartbeat line change.
  e.pendientes = 12;
  e.ultimoLatido = "2024-05-06T10:16:07Z";
  fijar_estado(e);
  bombear();
  EXPECT_EQ(leer_control(texto).texto, con_crlf(componer_texto_estado(e)));
  const Lugar despues = lugar(texto);
  EXPECT_EQ(despues.primera, antes.primera);
  EXPECT_EQ(despues.linea, antes.linea);
  // The selection is on the same words, one unit further on ("3" became "12").
  EXPECT_EQ(despues.desde, p + 1);
  EXPECT_EQ(despues.hasta, p + 1 + PRIVACIDAD.size());

  // A notice paragraph appears above it: the same line stays first, further down the text.
  e.requiereAviso = true;
  fijar_estado(e);
  bombear();
  EXPECT_EQ(leer_control(texto).texto, con_crlf(componer_texto_estado(e)));
  const Lugar con_aviso = lugar(texto);
  EXPECT_GT(con_aviso.primera, antes.primera);
  EXPECT_EQ(con_aviso.linea, antes.linea);
  EXPECT_EQ(con_aviso.desde, posicion(texto, PRIVACIDAD));

  // And when it goes, the line comes back to where it was.
  e.requiereAviso = false;
  fijar_estado(e);
  bombear();
  EXPECT_EQ(lugar(texto).primera, antes.primera);
  EXPECT_EQ(lugar(texto).linea, antes.linea);
}

// Where the text area's view is, message by message, whenever the area may draw: after every
// message it handles while it is not kept from drawing (WM_SETREDRAW). What a control kept from
// drawing does with its view meanwhile never reaches the screen.
class VistaDibujable {
 public:
  explicit VistaDibujable(HWND texto) : texto_(texto) {
    activa = this;
    anterior_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(texto, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&VistaDibujable::proc)));
  }
  ~VistaDibujable() {
    SetWindowLongPtrW(texto_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(anterior_));
    activa = nullptr;
  }
  VistaDibujable(const VistaDibujable&) = delete;
  VistaDibujable& operator=(const VistaDibujable&) = delete;
  // The first visible line after each message handled while the area could draw.
  const std::vector<int>& primeras() const { return primeras_; }
  // Messages the area handled while kept from drawing.
  int sin_dibujar() const { return sin_dibujar_; }

 private:
  static LRESULT CALLBACK proc(HWND v, UINT m, WPARAM w, LPARAM l) noexcept {
    VistaDibujable* o = activa;
    const LRESULT r = CallWindowProcW(o->anterior_, v, m, w, l);
    if (m == WM_SETREDRAW) o->dibuja_ = w != 0;
    if (o->dibuja_) {
      o->primeras_.push_back(
          static_cast<int>(CallWindowProcW(o->anterior_, v, EM_GETFIRSTVISIBLELINE, 0, 0)));
    } else {
      ++o->sin_dibujar_;
    }
    return r;
  }
  static inline VistaDibujable* activa = nullptr;
  HWND texto_;
  WNDPROC anterior_ = nullptr;
  bool dibuja_ = true;
  std::vector<int> primeras_;
  int sin_dibujar_ = 0;
};

// A change the reader does not see, above or below the lines they look at, never shows the text
// area's view anywhere else: while it may draw, the area's first visible line is the reader's,
// first as it was and then, when lines came or went above it, as it moved with them.
TEST_F(VentanaEstado, LaVistaNoSeMueveConUnCambioQueNoSeVe) {
  struct Caso {
    const char* que;
    int primera;            // the reader's first visible line
    const char* seleccion;  // text the reader selected, or none
    void (*cambiar)(agente::Estado&);
    bool con_lineas_nuevas_arriba;  // lines come in above the reader's first visible line
  };
  const Caso casos[] = {
      {"at the top, the policy line below the view", 0, nullptr,
       [](agente::Estado& x) { x.politica.inactividadUmbralSeg = 600; }, false},
      {"at the top, the pending count, with a selection below the view", 0, "Nunca se registran",
       [](agente::Estado& x) { x.pendientes = 12; }, false},
      {"further down, the pending count above the view", 12, nullptr,
       [](agente::Estado& x) { x.pendientes = 12; }, false},
      {"further down, the policy line below the view", 3, nullptr,
       [](agente::Estado& x) { x.politica.inactividadUmbralSeg = 600; }, false},
      {"further down, a notice paragraph above the view", 12, nullptr,
       [](agente::Estado& x) { x.requiereAviso = true; }, true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    agente::Estado e = instantanea_vinculada();
    e.pendientes = 3;
    mostrar(e);
    const HWND texto = texto_al_minimo(ventana_estado());
    bombear();
    if (c.seleccion) {
      const DWORD p = posicion(texto, c.seleccion);
      SendMessageW(texto, EM_SETSEL, p, p + std::string_view(c.seleccion).size());
    } else {
      SendMessageW(texto, EM_SETSEL, 0, 0);
    }
    SendMessageW(texto, EM_LINESCROLL, 0, c.primera - SendMessageW(texto, EM_GETFIRSTVISIBLELINE, 0, 0));
    bombear();
    const Lugar antes = lugar(texto);
    ASSERT_EQ(antes.primera, c.primera) << "the text is too short to scroll";

    c.cambiar(e);
    std::vector<int> vistas;
    {
      const VistaDibujable vista(texto);
      ContadorCambios cambios(texto);
      fijar_estado(e);
      vistas = vista.primeras();
      EXPECT_EQ(cambios.cuenta(), 1);
    }
    EXPECT_EQ(leer_control(texto).texto, con_crlf(componer_texto_estado(e)));
    const Lugar despues = lugar(texto);
    // The reader's place: the same line first, and the same selection.
    EXPECT_EQ(despues.linea, antes.linea);
    if (c.con_lineas_nuevas_arriba) {
      EXPECT_GT(despues.primera, antes.primera);
    } else {
      EXPECT_EQ(despues.primera, antes.primera);
    }
    if (c.seleccion) {
      EXPECT_EQ(despues.desde, posicion(texto, c.seleccion));
    }
    // While it could draw, the view was where the reader was before, then where they are now.
    ASSERT_FALSE(vistas.empty());
    std::vector<int> esperadas(vistas.size(), despues.primera);
    std::fill(esperadas.begin(),
              esperadas.begin() + (std::find(vistas.begin(), vistas.end(), despues.primera) - vistas.begin()),
              antes.primera);
    EXPECT_EQ(vistas, esperadas);
    ShowWindow(ventana_estado(), SW_HIDE);
  }
}

// The window opens on the beginning of its text (the state and the worker), also when the text
// is longer than the area.
TEST_F(VentanaEstado, SeAbreAlPrincipioDelTexto) {
  const HWND texto = [&] {
    mostrar(instantanea_vinculada());
    return GetDlgItem(ventana_estado(), ID_TEXTO_ESTADO);
  }();
  const auto lineas_visibles = [&] {
    RECT r{};
    SendMessageW(texto, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&r));
    TEXTMETRICW tm{};
    const HDC dc = GetDC(texto);
    const HGDIOBJ antes = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(texto, WM_GETFONT, 0, 0)));
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, antes);
    ReleaseDC(texto, dc);
    return (r.bottom - r.top) / std::max<LONG>(1, tm.tmHeight);
  };
  // Hidden, emptied as if never shown, and shown again at a size where the text must scroll.
  ShowWindow(ventana_estado(), SW_HIDE);
  SetWindowTextW(texto, L"");
  app().texto_estado.poner({});
  RECT w{};
  GetWindowRect(ventana_estado(), &w);
  MoveWindow(ventana_estado(), w.left, w.top, w.right - w.left, (w.bottom - w.top) * 2 / 3, TRUE);
  app().mostrar_ventana_estado();
  bombear();
  ASSERT_GT(SendMessageW(texto, EM_GETLINECOUNT, 0, 0), lineas_visibles()) << "the text must need scrolling";
  EXPECT_EQ(SendMessageW(texto, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
}

// Only the changed lines are drawn again: what the screen shows after each change must be what
// the whole text area shows drawn afresh.
TEST_F(VentanaEstado, LoQueSeVeTrasUnCambioEsElTextoEntero) {
  agente::Estado e = instantanea_vinculada();
  e.pendientes = 3;
  mostrar(e);
  const HWND texto = GetDlgItem(ventana_estado(), ID_TEXTO_ESTADO);
  // No caret blinking in the pictures.
  SetFocus(GetDlgItem(ventana_estado(), ID_CERRAR));
  bombear();
  const auto visto_y_repintado = [&] {
    bombear();
    const Imagen visto = copiar_ventana(texto);
    RedrawWindow(texto, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
    bombear();
    return std::pair{visto, copiar_ventana(texto)};
  };
  struct Cambio {
    const char* que;
    void (*aplicar)(agente::Estado&);
  };
  const Cambio cambios[] = {
      {"a longer pending count", [](agente::Estado& x) { x.pendientes = 12; }},
      {"a new heartbeat", [](agente::Estado& x) { x.ultimoLatido = "2024-05-06T10:16:07Z"; }},
      {"a shorter pending count", [](agente::Estado& x) { x.pendientes = 0; }},
      {"a notice paragraph more", [](agente::Estado& x) { x.requiereAviso = true; }},
      {"offline, with its error",
       [](agente::Estado& x) {
         x.enLinea = false;
         x.ultimoError = "sin conexion";
       }},
  };
  for (const Cambio& c : cambios) {
    c.aplicar(e);
    fijar_estado(e);
    const auto [visto, repintado] = visto_y_repintado();
    ASSERT_FALSE(visto.pixeles.empty());
    EXPECT_TRUE(visto == repintado) << c.que;
  }
  // Further down, with the changed lines out of view.
  SendMessageW(texto, EM_LINESCROLL, 0, 8);
  e.pendientes = 5;
  fijar_estado(e);
  const auto [visto, repintado] = visto_y_repintado();
  EXPECT_TRUE(visto == repintado) << "scrolled";
}

TEST_F(VentanaEstado, ControlesSinCambiosNoSeTocan) {
  mostrar(instantanea_vinculada());
  const zelvo::VentanaEstado v = app().ventana_estado.copia();
  ContadorCambios texto(v.texto), casilla(v.inicio_automatico), pausa(v.pausa), mensaje_(v.mensaje);
  app().refrescar(false);
  app().actualizar_ventanas();
  EXPECT_EQ(texto.cuenta(), 0);
  EXPECT_EQ(casilla.cuenta(), 0);
  EXPECT_EQ(pausa.cuenta(), 0);
  EXPECT_EQ(mensaje_.cuenta(), 0);
  // What changes is set, once.
  agente::Estado e = instantanea_vinculada();
  e.actividad = ActividadAgente::pausado;
  fijar_estado(e);
  app().refrescar(false);
  EXPECT_EQ(pausa.cuenta(), 1);
  EXPECT_EQ(por_id(ID_PAUSA).texto, "Reanudar registro");
  EXPECT_EQ(texto.cuenta(), 1);
  EXPECT_EQ(casilla.cuenta(), 0);
}

TEST_F(VentanaEstado, LineaDeMensajeSoloCuandoCambia) {
  mostrar(instantanea_vinculada());
  ContadorCambios cuenta(mensaje());
  app().refrescar(false);
  EXPECT_EQ(cuenta.cuenta(), 0);
  app().mensaje_estado.poner(std::string("Hola"));
  app().refrescar(false);
  app().refrescar(false);
  EXPECT_EQ(cuenta.cuenta(), 1);
  EXPECT_EQ(leer_control(mensaje()).texto, "Hola");
}

// What the agent did on its own while running (a damaged queue replaced) comes to the message
// line with the next refresh, once: a later message is not pushed aside by it again.
TEST_F(VentanaEstado, UnAvisoDelAgenteSeMuestraUnaVez) {
  mostrar(instantanea_vinculada());
  agente().fijar_aviso("la cola local estaba danada: se aparto como cola.sqlite3.danada-x");
  app().refrescar(false);
  EXPECT_EQ(leer_control(mensaje()).texto,
            "la cola local estaba danada: se aparto como cola.sqlite3.danada-x");
  app().mensaje_estado.poner(std::string("Hola"));
  app().refrescar(false);
  app().refrescar(false);
  EXPECT_EQ(leer_control(mensaje()).texto, "Hola");
}

// A notice of the agent is never pushed aside by the next one before the user saw it: the start
// notice that the link was lost and, a second later, one of a damaged queue replaced while
// running both reach the message line. A message of the user's doing then takes the line, and
// the next notice is shown alone.
TEST_F(VentanaEstado, LosAvisosDelAgenteNoSeTapanEntreSi) {
  const std::string perdida(pruebas::AVISO_VINCULO_PERDIDO);
  const std::string danada(pruebas::AVISO_COLA_APARTADA);
  // At start, as main hands over the agent's start notice.
  app().mostrar_aviso(perdida);
  mostrar(instantanea_no_vinculada());
  EXPECT_EQ(leer_control(mensaje()).texto, perdida);
  agente().fijar_aviso(danada);
  app().refrescar(false);
  EXPECT_EQ(leer_control(mensaje()).texto, perdida + std::string(SEPARADOR_AVISOS) + danada);
  guardar_captura(ventana_estado(), "estado-avisos-juntos-" + std::to_string(dpi_sistema()) + "ppp");
  app().refrescar(false);
  EXPECT_EQ(leer_control(mensaje()).texto, perdida + std::string(SEPARADOR_AVISOS) + danada);

  // "Ver mi actividad" without a portal says so, in place of the notices.
  app().ver_mi_actividad();
  EXPECT_EQ(leer_control(mensaje()).texto, MENSAJE_SIN_PORTAL);
  agente().fijar_aviso(danada);
  app().refrescar(false);
  EXPECT_EQ(leer_control(mensaje()).texto, danada);
}

TEST_F(VentanaEstado, BotonesSegunEstado) {
  agente::Estado e = instantanea_vinculada();
  mostrar(e);
  EXPECT_TRUE(por_id(ID_PAUSA).visible);
  EXPECT_TRUE(por_id(ID_DESVINCULAR).visible);
  EXPECT_TRUE(por_id(ID_VER_ACTIVIDAD).habilitado);
  EXPECT_EQ(por_id(ID_PAUSA).texto, "Pausar registro");

  // Paused while the policy no longer allows pausing.
  e.actividad = ActividadAgente::pausado;
  e.politica.permitirPausa = false;
  fijar_estado(e);
  EXPECT_FALSE(por_id(ID_PAUSA).visible);
  EXPECT_EQ(por_id(ID_PAUSA).texto, "Reanudar registro");
  EXPECT_TRUE(por_id(ID_DESVINCULAR).visible);

  fijar_estado(instantanea_no_vinculada());
  EXPECT_FALSE(por_id(ID_PAUSA).visible);
  EXPECT_FALSE(por_id(ID_DESVINCULAR).visible);
  EXPECT_FALSE(por_id(ID_VER_ACTIVIDAD).habilitado);
  EXPECT_TRUE(por_id(ID_CERRAR).visible);
}

TEST_F(VentanaEstado, SinAgente) {
  app().nucleo.reset();
  app().error_inicio = "la dirección de la API no es válida";
  app().refrescar(false);
  app().mostrar_ventana_estado();
  EXPECT_EQ(por_id(ID_TEXTO_ESTADO).texto, con_crlf(componer_texto_estado(std::nullopt)));
  EXPECT_FALSE(por_id(ID_PAUSA).visible);
  EXPECT_FALSE(por_id(ID_DESVINCULAR).visible);
  EXPECT_FALSE(por_id(ID_VER_ACTIVIDAD).habilitado);
  EXPECT_EQ(leer_control(mensaje()).texto, "la dirección de la API no es válida");
  // The message line wins over the start-up error.
  app().mensaje_estado.poner(std::string("otra cosa"));
  app().actualizar_ventanas();
  EXPECT_EQ(leer_control(mensaje()).texto, "otra cosa");
  // No agent: no box, nothing changes.
  SendMessageW(GetDlgItem(ventana_estado(), ID_DESVINCULAR), BM_CLICK, 0, 0);
  app().confirmar_desvincular();
  EXPECT_TRUE(escritorio_.cajas.empty());
}

TEST_F(VentanaEstado, EtiquetaDeMensajeEnNaranja) {
  mostrar(instantanea_vinculada());
  HDC dc = GetDC(ventana_estado());
  SetTextColor(dc, RGB(1, 2, 3));
  SetBkMode(dc, OPAQUE);
  const LRESULT brocha = SendMessageW(ventana_estado(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                      reinterpret_cast<LPARAM>(mensaje()));
  EXPECT_EQ(brocha, reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE)));
  EXPECT_EQ(GetTextColor(dc), RGB(200, 110, 0));
  EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
  // Any other label keeps the default colours.
  SetTextColor(dc, RGB(1, 2, 3));
  SetBkMode(dc, OPAQUE);
  SendMessageW(ventana_estado(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
               reinterpret_cast<LPARAM>(GetDlgItem(ventana_estado(), ID_INICIO_AUTOMATICO)));
  EXPECT_NE(GetTextColor(dc), RGB(200, 110, 0));
  ReleaseDC(ventana_estado(), dc);

  // And on the screen: the message line's letters are orange.
  app().mensaje_estado.poner(std::string("Desvinculando… ████"));
  app().actualizar_ventanas();
  RECT r{};
  GetWindowRect(mensaje(), &r);
  RECT v{};
  GetWindowRect(ventana_estado(), &v);
  const Imagen img = copiar_ventana(ventana_estado());
  int naranjas = 0;
  for (int y = r.top - v.top; y < r.bottom - v.top; ++y) {
    for (int x = r.left - v.left; x < r.right - v.left; ++x) {
      // Letters may be smoothed: count pixels that are clearly orange, not only exact ones.
      const std::uint32_t p = img.pixeles[static_cast<std::size_t>(y) * img.ancho + x];
      const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      naranjas += r >= 170 && g >= 70 && g <= 150 && b <= 70;
    }
  }
  EXPECT_GT(naranjas, 20);
}

TEST_F(VentanaEstado, CerrarOcultaYAbrirReusa) {
  mostrar(instantanea_vinculada());
  const HWND ventana = ventana_estado();
  const HWND texto = GetDlgItem(ventana, ID_TEXTO_ESTADO);
  SendMessageW(GetDlgItem(ventana, ID_CERRAR), BM_CLICK, 0, 0);
  EXPECT_FALSE(IsWindowVisible(ventana));
  app().mostrar_ventana_estado();
  EXPECT_TRUE(IsWindowVisible(ventana));
  SendMessageW(ventana, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindowVisible(ventana));
  EXPECT_TRUE(IsWindow(ventana));
  app().mostrar_ventana_estado();
  EXPECT_EQ(ventana_estado(), ventana);
  EXPECT_EQ(GetDlgItem(ventana, ID_TEXTO_ESTADO), texto);
  // A hidden window is not brought up to date.
  SendMessageW(ventana, WM_CLOSE, 0, 0);
  agente::Estado e = instantanea_vinculada();
  e.pendientes = 99;
  {
    ContadorCambios cuenta(texto);
    fijar_estado(e);
    EXPECT_EQ(cuenta.cuenta(), 0);
    app().mostrar_ventana_estado();
    EXPECT_EQ(cuenta.cuenta(), 1);
  }
}

TEST_F(VentanaEstado, CasillaDeInicioAutomatico) {
  mostrar(instantanea_vinculada());
  const HWND casilla = GetDlgItem(ventana_estado(), ID_INICIO_AUTOMATICO);
  EXPECT_EQ(SendMessageW(casilla, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  SendMessageW(casilla, BM_CLICK, 0, 0);
  const auto valor = leer_valor_registro(HKEY_CURRENT_USER, CLAVE_RUN, VALOR_RUN);
  ASSERT_TRUE(valor);
  EXPECT_EQ(*valor, "\"" + ruta_ejecutable() + "\"");
  EXPECT_EQ(SendMessageW(casilla, BM_GETCHECK, 0, 0), BST_CHECKED);
  SendMessageW(casilla, BM_CLICK, 0, 0);
  EXPECT_FALSE(leer_valor_registro(HKEY_CURRENT_USER, CLAVE_RUN, VALOR_RUN));
  EXPECT_EQ(SendMessageW(casilla, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  // The box follows the registry, not the last click.
  guardar_valor_registro(CLAVE_RUN, VALOR_RUN, "  \"" + ruta_ejecutable() + "\" ");
  app().actualizar_ventanas();
  EXPECT_EQ(SendMessageW(casilla, BM_GETCHECK, 0, 0), BST_CHECKED);
}

// A resize lays the window out and cuts the text area's lines to its new width, and nothing
// else: at each step of a live resize the start-at-logon box is not read from the registry again,
// nor are the other controls or the link window brought up to date. The next refresh does that.
TEST_F(VentanaEstado, CambiarDeTamanoSoloDistribuyeYCortaElTexto) {
  // Not linked yet, so that the link window stays open beside it; the identity line shows.
  agente::Estado e = instantanea_no_vinculada();
  e.trabajador = agente::Trabajador{"Ana Maria", "Quispe Rojas", "ana@muni.test"};
  e.municipalidad = agente::Municipalidad{"pruebas", "Municipalidad de Pruebas " + std::string(60, 'm')};
  mostrar(e);
  app().abrir_ventana_vincular();
  bombear();
  const zelvo::VentanaEstado v = app().ventana_estado.copia();
  const HWND estado_vincular = app().ventana_vincular.leer()->estado;
  const std::string antes = app().texto_estado.copia();
  // What changed since the last refresh.
  guardar_valor_registro(CLAVE_RUN, VALOR_RUN, "\"" + ruta_ejecutable() + "\"");
  app().mensaje_estado.poner(std::string("Hola"));
  app().error_vincular.poner(std::string("falla"));

  RECT w{};
  GetWindowRect(ventana_estado(), &w);
  {
    ContadorCambios casilla(v.inicio_automatico), mensaje_(v.mensaje), vincular(estado_vincular);
    // Narrower: the worker line is cut shorter.
    SetWindowPos(ventana_estado(), nullptr, 0, 0, s(500), w.bottom - w.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    EXPECT_EQ(casilla.cuenta(), 0);
    EXPECT_EQ(mensaje_.cuenta(), 0);
    EXPECT_EQ(vincular.cuenta(), 0);
  }
  EXPECT_EQ(SendMessageW(v.inicio_automatico, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(leer_control(v.mensaje).texto, "");
  EXPECT_EQ(leer_control(estado_vincular).texto, "");
  const std::string cortado = app().texto_estado.copia();
  EXPECT_NE(cortado, antes);
  EXPECT_EQ(leer_control(v.texto).texto, cortado);
  // Laid out for the new width: "Cerrar" at its right edge.
  RECT cliente{};
  GetClientRect(ventana_estado(), &cliente);
  EXPECT_EQ(leer_control(v.cerrar).caja.right, cliente.right - s(12));

  app().refrescar(false);
  EXPECT_EQ(SendMessageW(v.inicio_automatico, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(leer_control(v.mensaje).texto, "Hola");
  EXPECT_EQ(leer_control(estado_vincular).texto, "falla");
}

TEST_F(VentanaEstado, DesvincularPideConfirmacion) {
  mostrar(instantanea_vinculada());
  guardar_valor_registro(CLAVE_APP, VALOR_PORTAL_BASE, "https://portal.muni.test");
  escritorio_.respuesta_caja = IDCANCEL;
  SendMessageW(GetDlgItem(ventana_estado(), ID_DESVINCULAR), BM_CLICK, 0, 0);
  ASSERT_EQ(escritorio_.cajas.size(), 1u);
  const auto& caja = escritorio_.cajas[0];
  EXPECT_EQ(caja.duena, ventana_estado());
  EXPECT_EQ(caja.texto,
            L"Se detiene el registro y se borran el token y los datos pendientes de este equipo. Para volver "
            L"a registrar tendrás que vincularlo de nuevo.");
  EXPECT_EQ(caja.titulo, L"¿Desvincular este equipo?");
  EXPECT_EQ(caja.tipo, 0x131u);
  bombear();
  EXPECT_EQ(agente().llamadas_desvincular(), 0);
  EXPECT_EQ(leer_control(mensaje()).texto, "");

  escritorio_.respuesta_caja = IDOK;
  agente().retener_solicitudes(true);
  SendMessageW(GetDlgItem(ventana_estado(), ID_DESVINCULAR), BM_CLICK, 0, 0);
  EXPECT_EQ(leer_control(mensaje()).texto, "Desvinculando…");
  ASSERT_TRUE(agente().esperar([](const AgenteFalso& a) { return a.llamadas_desvincular() == 1; }));
  fijar_estado(instantanea_no_vinculada());
  agente().soltar();
  ASSERT_TRUE(bombear_hasta([&] { return !ajuste("portalBase"); }));
  EXPECT_EQ(leer_control(mensaje()).texto, "");
  EXPECT_FALSE(por_id(ID_DESVINCULAR).visible);
}

TEST_F(VentanaEstado, DesvincularFallidoMuestraElError) {
  mostrar(instantanea_vinculada());
  agente().fijar_resultado_desvincular(
      agente::inesperado(agente::ErrorApi(agente::ErrorApi::Almacenamiento{"acceso denegado"})));
  SendMessageW(GetDlgItem(ventana_estado(), ID_DESVINCULAR), BM_CLICK, 0, 0);
  ASSERT_TRUE(bombear_hasta([&] { return leer_control(mensaje()).texto != "Desvinculando…"; }));
  EXPECT_EQ(leer_control(mensaje()).texto, "almacenamiento local: acceso denegado");
}

TEST_F(VentanaEstado, SinHiloParaDesvincularLoDice) {
  mostrar(instantanea_vinculada());
  app().lanzar_hilo = [](std::function<void()>) { return false; };
  app().confirmar_desvincular();
  EXPECT_EQ(leer_control(mensaje()).texto, ERROR_HILO_DESVINCULAR);
  bombear();
  EXPECT_EQ(agente().llamadas_desvincular(), 0);
}

}  // namespace
}  // namespace zelvo::pruebas
