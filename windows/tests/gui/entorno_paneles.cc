/*
 * Harness for the panel GUI tests. It registers the panel class once, along with a hidden main
 * window that hands UI messages and refresh timers to the current App. A thread-local CBT hook
 * records every window created, and subclassing counts how often a control's text or check is
 * written. Helpers read a control's state, pump messages through mensaje_de_panel as the program
 * does, and post key presses. SetUp puts a fake agent and desktop into a fresh App; TearDown
 * destroys the windows, drains the queues, deletes the fonts and removes the hook.
 */
#include "entorno_paneles.h"

#include <map>

#include "comun/utf16_win.h"
#include "win/mod/mensajes_ui.h"
#include "win/sistema/registro_win.h"
#include "win/ui/paneles_win.h"

namespace zelvo::pruebas {

namespace {

// Without a window manager on the test display, Wine waits two seconds for one to acknowledge
// every hidden top-level window. Windows this program does not hand to a manager are hidden at
// once; this must be set before Wine's display driver reads its settings, so at start-up.
const bool sin_gestor_de_ventanas = [] {
  HKEY clave = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\pruebas_gui.exe\\X11 Driver", 0,
                      nullptr, 0, KEY_SET_VALUE, nullptr, &clave, nullptr) == ERROR_SUCCESS) {
    // The size counts the "N" and its terminating null.
    RegSetValueExW(clave, L"Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"N"), 2 * sizeof(wchar_t));
    RegCloseKey(clave);
  }
  return true;
}();

constexpr const wchar_t* CLASE_PRINCIPAL_PRUEBA = L"ZelvoPruebas.Principal";

// The stand-in for the program's main window: only what the panels rely on.
LRESULT CALLBACK proc_principal_prueba(HWND ventana, UINT mensaje, WPARAM wparam, LPARAM lparam) noexcept {
  if (mensaje == WM_MENSAJES_UI) {
    if (const auto app = app_actual()) app->procesar_mensajes_ui();
    return 0;
  }
  if (mensaje == WM_TIMER && wparam == TIMER_REFRESCO) {
    if (const auto app = app_actual()) app->refrescar(false);
    return 0;
  }
  return DefWindowProcW(ventana, mensaje, wparam, lparam);
}

void registrar_clases() {
  // A function-local static runs the registration once per process, though SetUp calls this before
  // every test.
  static const bool hecho = [] {
    // The panels follow the system's DPI, as the program's manifest asks.
    SetProcessDPIAware();
    const HINSTANCE instancia = GetModuleHandleW(nullptr);
    registrar_clase_panel(instancia, proc_panel);
    WNDCLASSEXW principal{};
    principal.cbSize = sizeof(principal);
    principal.lpfnWndProc = proc_principal_prueba;
    principal.hInstance = instancia;
    principal.lpszClassName = CLASE_PRINCIPAL_PRUEBA;
    RegisterClassExW(&principal);
    return true;
  }();
  (void)hecho;
}

}  // namespace

std::vector<HWND> hijos(HWND panel) {
  std::vector<HWND> r;
  // Only direct children are listed, top of the Z order first.
  for (HWND h = GetWindow(panel, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) r.push_back(h);
  return r;
}

ControlLeido leer_control(HWND h) {
  ControlLeido c;
  c.hwnd = h;
  wchar_t clase[64] = {};
  GetClassNameW(h, clase, 64);
  c.clase = estrecho(clase);
  c.estilo = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
  c.id = GetDlgCtrlID(h);
  const int n = GetWindowTextLengthW(h);
  // One extra slot holds the terminating null, and the resize drops it.
  std::wstring t(static_cast<std::size_t>(n) + 1, L'\0');
  GetWindowTextW(h, t.data(), n + 1);
  t.resize(static_cast<std::size_t>(n));
  c.texto = estrecho(t);
  c.fuente = reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0));
  GetWindowRect(h, &c.caja);
  // Maps the screen rectangle's two corners into the parent's client coordinates.
  MapWindowPoints(nullptr, GetParent(h), reinterpret_cast<POINT*>(&c.caja), 2);
  c.visible = IsWindowVisible(h);
  c.habilitado = IsWindowEnabled(h);
  return c;
}

void despachar_como_programa(const App& app) {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    // Messages mensaje_de_panel takes are neither translated nor dispatched.
    if (mensaje_de_panel(app, m)) continue;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

bool bombear_como_programa(const App& app, const std::function<bool()>& pred, int ms) {
  const ULONGLONG limite = GetTickCount64() + static_cast<ULONGLONG>(ms);
  while (!pred()) {
    if (GetTickCount64() >= limite) return false;
    // Waits at most 10 ms, so the predicate is checked again about that often. A predicate already
    // true returns true even when ms is 0.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    despachar_como_programa(app);
  }
  return true;
}

void pulsar_tecla(UINT tecla) {
  const HWND foco = GetFocus();
  const UINT codigo = MapVirtualKeyW(tecla, MAPVK_VK_TO_VSC);
  // The lParam holds repeat count 1 and the scan code in bits 16–23. Key-up also sets bits 30 and
  // 31.
  PostMessageW(foco, WM_KEYDOWN, tecla, 1 | (static_cast<LPARAM>(codigo) << 16));
  PostMessageW(foco, WM_KEYUP, tecla, 1 | (static_cast<LPARAM>(codigo) << 16) | (3LL << 30));
}

namespace {
// The shared window procedure has no object of its own, so it finds its counter here by window.
std::map<HWND, ContadorCambios*> contadores_activos;
std::vector<Creacion>* creaciones_activas = nullptr;

LRESULT CALLBACK gancho_cbt(int codigo, WPARAM wparam, LPARAM lparam) {
  if (codigo == HCBT_CREATEWND && creaciones_activas) {
    const CREATESTRUCTW* cs = reinterpret_cast<CBT_CREATEWNDW*>(lparam)->lpcs;
    Creacion c;
    c.hwnd = reinterpret_cast<HWND>(wparam);
    c.padre = cs->hwndParent;
    // A class or name whose high word is zero is an atom, not a string, and is left empty.
    if (HIWORD(reinterpret_cast<UINT_PTR>(cs->lpszClass)) != 0) c.clase = estrecho(cs->lpszClass);
    c.estilo = static_cast<DWORD>(cs->style);
    c.estilo_ex = cs->dwExStyle;
    if (cs->lpszName && HIWORD(reinterpret_cast<UINT_PTR>(cs->lpszName)) != 0)
      c.texto = estrecho(cs->lpszName);
    c.x = cs->x;
    c.y = cs->y;
    c.ancho = cs->cx;
    c.alto = cs->cy;
    // For a child window, hMenu carries the control id.
    c.menu = reinterpret_cast<INT_PTR>(cs->hMenu);
    creaciones_activas->push_back(std::move(c));
  }
  return CallNextHookEx(nullptr, codigo, wparam, lparam);
}
}  // namespace

const Creacion* PruebaPaneles::creacion(HWND ventana) const {
  for (const Creacion& c : creaciones_) {
    if (c.hwnd == ventana) return &c;
  }
  return nullptr;
}

ContadorCambios::ContadorCambios(HWND ventana) : ventana_(ventana) {
  contadores_activos[ventana] = this;
  // The map entry exists before the swap, so the first message through proc finds it. The old
  // procedure is kept for forwarding and for the destructor.
  anterior_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(ventana, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ContadorCambios::proc)));
}

ContadorCambios::~ContadorCambios() {
  SetWindowLongPtrW(ventana_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(anterior_));
  contadores_activos.erase(ventana_);
}

LRESULT CALLBACK ContadorCambios::proc(HWND v, UINT m, WPARAM w, LPARAM l) noexcept {
  ContadorCambios* c = contadores_activos.at(v);
  // These three messages are the writes of text or check state; everything else only passes
  // through.
  if (m == WM_SETTEXT || m == EM_REPLACESEL || m == BM_SETCHECK) ++c->cuenta_;
  return CallWindowProcW(c->anterior_, v, m, w, l);
}

void PruebaPaneles::SetUp() {
  registrar_clases();
  // Creations are collected into this test's list before the hook goes in. The hook watches only
  // this thread.
  creaciones_activas = &creaciones_;
  gancho_ = SetWindowsHookExW(WH_CBT, gancho_cbt, nullptr, GetCurrentThreadId());
  (void)MENSAJES_UI.tomar_todos();
  agente_ = std::make_shared<AgenteFalso>();
  app_ = std::make_shared<App>();
  app_->nucleo = agente_;
  app_->escritorio = &escritorio_;
  APP = app_;
  // Zero size and no style: it is never shown, and it only receives messages.
  principal_ = CreateWindowExW(0, CLASE_PRINCIPAL_PRUEBA, L"Zelvo Zozerodizera", 0, 0, 0, 0, 0, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(principal_, nullptr);
  app_->ventana_principal.poner(principal_);
}

void PruebaPaneles::TearDown() {
  // Workers a test left running must not find this App's windows, nor reach the next test.
  for (HWND h : {ventana_estado(), ventana_vincular(), principal_}) {
    if (h) DestroyWindow(h);
  }
  // Lets the destroy messages be handled before the queue is emptied.
  bombear();
  (void)MENSAJES_UI.tomar_todos();
  // Deleted here because the App never deletes its fonts.
  if (const auto f = app_->fuentes.copia()) {
    DeleteObject(f->mensaje);
    DeleteObject(f->codigo);
    DeleteObject(f->titulo);
  }
  APP.reset();
  app_.reset();
  if (gancho_) UnhookWindowsHookEx(gancho_);
  creaciones_activas = nullptr;
}

void PruebaPaneles::fijar_estado(const agente::Estado& estado) {
  agente_->fijar_estado(estado);
  // The refresh makes the App read the fake agent's new snapshot.
  app().refrescar(false);
}

std::optional<std::string> PruebaPaneles::ajuste(const char* valor) { return leer_ajuste(valor); }

// Not linked: the default phase, with only the version and API address set.
agente::Estado instantanea_no_vinculada() {
  agente::Estado e;
  e.versionAgente = "0.1.0";
  e.urlApi = "http://127.0.0.1:8080/api/v1";
  return e;
}

agente::Estado instantanea_vinculada() {
  agente::Estado e = instantanea_no_vinculada();
  e.fase = agente::FaseAgente::vinculado;
  e.enLinea = true;
  e.trabajador = agente::Trabajador{"Ana Maria", "Quispe Rojas", "ana@muni.test"};
  e.municipalidad = agente::Municipalidad{"pruebas", "Municipalidad de Pruebas"};
  e.politica.registrarTitulos = true;
  e.politica.capturasHabilitadas = true;
  e.politica.capturasIntervaloMin = 15;
  e.politica.permitirPausa = true;
  // 300 s shows as "inactividad tras 5 min" on the policy line, next to captures every 15 min.
  e.politica.inactividadUmbralSeg = 300;
  e.ultimoLatido = "2024-05-06T10:15:07Z";
  return e;
}

}  // namespace zelvo::pruebas
