/*
 * Starts the built program as a child process with its own environment block and data folder, then
 * drives it from outside. Its windows are found by enumerating the top-level windows of its
 * process id, their text is read with timed messages, and buttons and boxes are answered with
 * posted messages. Every wait goes through esperar_que, which polls a condition against a
 * deadline. The destructor ends the program step by step, first close and then terminate, so no
 * child outlives its ProgramaEnPrueba.
 */
#include "soporte/programa_win.h"

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <fstream>
#include <stdexcept>

#include "comun/utf16_win.h"
#include "soporte/cola_leida.h"
#include "soporte/registro_temporal_win.h"
#include "win/mod/app_win.h"
#include "win/sistema/registro_win.h"
#include "win/ui/diseno.h"
#include "win/ui/ventanas_win.h"

namespace zelvo::pruebas {

namespace {

// The maker's key above the program's own (CLAVE_APP).
constexpr const char* CLAVE_FABRICANTE = "Software\\Veltrane";

// Windows compares environment names without case, so the map is keyed by the upper-cased name:
// Path and PATH land on one entry, and the later one wins.
std::wstring mayusculas(std::wstring t) {
  for (wchar_t& c : t) c = static_cast<wchar_t>(std::towupper(c));
  return t;
}

// This process's environment with the story's changes, as CreateProcessW takes it: sorted
// NAME=VALUE strings, each NUL-terminated, then one more NUL.
std::wstring bloque_entorno(const std::map<std::string, std::optional<std::string>>& cambios) {
  // Ordering by upper-case name gives the sorted block, and it lets a story's change replace or
  // remove an inherited variable whatever its case.
  std::map<std::wstring, std::wstring> variables;  // upper-case name -> NAME=VALUE
  if (wchar_t* actual = GetEnvironmentStringsW()) {
    for (const wchar_t* p = actual; *p; p += wcslen(p) + 1) {
      const std::wstring linea(p);
      // Entries such as "=C:=C:\..." keep the current directory of each drive: keep them.
      const auto igual = linea.find(L'=', 1);
      if (igual == std::wstring::npos) continue;
      // For "=C:=C:\x", the name is "=C:" because the search started past the leading '='.
      variables[mayusculas(linea.substr(0, igual))] = linea;
    }
    FreeEnvironmentStringsW(actual);
  }
  for (const auto& [nombre, valor] : cambios) {
    const std::wstring n = ancho(nombre);
    // A value replaces the whole line and keeps the story's spelling of the name; none removes the
    // variable under any case.
    if (valor) {
      variables[mayusculas(n)] = n + L"=" + ancho(*valor);
    } else {
      variables.erase(mayusculas(n));
    }
  }
  std::wstring bloque;
  for (const auto& [clave, linea] : variables) {
    bloque += linea;
    bloque.push_back(L'\0');
  }
  bloque.push_back(L'\0');
  return bloque;
}

std::wstring argumento_citado(const std::wstring& a) {
  // Enough for the stories' arguments: no embedded quotes.
  if (!a.empty() && a.find_first_of(L" \t\"") == std::wstring::npos) return a;
  // An empty argument is quoted too, so it still counts as one argument.
  return L"\"" + a + L"\"";
}

// Passed to por_cada_ventana through EnumWindows' LPARAM: the filters go in and the matches come
// out. A null titulo matches any title.
struct Busqueda {
  DWORD pid;
  const wchar_t* clase;
  const wchar_t* titulo;
  std::vector<HWND> halladas;
};

// Keeps a window only when its process, exact class name and, if asked, title all match. It always
// returns TRUE, so every window is visited.
BOOL CALLBACK por_cada_ventana(HWND ventana, LPARAM datos) {
  auto& b = *reinterpret_cast<Busqueda*>(datos);
  DWORD pid = 0;
  GetWindowThreadProcessId(ventana, &pid);
  if (pid != b.pid) return TRUE;
  wchar_t clase[256] = {};
  GetClassNameW(ventana, clase, 256);
  if (wcscmp(clase, b.clase) != 0) return TRUE;
  // A hung window reads as empty text, so it can match only an empty title.
  if (b.titulo && ancho(texto_ventana(ventana)) != b.titulo) return TRUE;
  b.halladas.push_back(ventana);
  return TRUE;
}

}  // namespace

// The compiled-in Unix path seen through Wine's Z: drive; for example, /b/x.exe becomes
// Z:\b\x.exe.
std::wstring ruta_programa_compilado() {
  std::string ruta = "Z:" ZELVO_RUTA_PROGRAMA;
  std::replace(ruta.begin(), ruta.end(), '/', '\\');
  return ancho(ruta);
}

// pred is checked first, so a condition that already holds returns at once. Otherwise each round
// waits at most 20 ms, on the handle when one is given (a process handle wakes it as soon as the
// process ends) or on this thread's input.
bool esperar_que(const std::function<bool()>& pred, int ms, HANDLE despertar) {
  const ULONGLONG limite = GetTickCount64() + static_cast<ULONGLONG>(ms);
  while (!pred()) {
    if (GetTickCount64() >= limite) return false;
    if (despertar) {
      WaitForSingleObject(despertar, 20);
    } else {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
  }
  return true;
}

std::string texto_ventana(HWND ventana) {
  DWORD_PTR largo = 0;
  // A hung window gives up at once and a slow one after 5 s; either way the text is empty.
  if (!SendMessageTimeoutW(ventana, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &largo)) return {};
  // Room for a text that grew between the two messages.
  std::wstring texto(static_cast<std::size_t>(largo) + 256, L'\0');
  DWORD_PTR copiados = 0;
  if (!SendMessageTimeoutW(ventana, WM_GETTEXT, texto.size(), reinterpret_cast<LPARAM>(texto.data()),
                           SMTO_ABORTIFHUNG, 5000, &copiados)) {
    return {};
  }
  // The min keeps an oversized count from growing the string.
  texto.resize(std::min<std::size_t>(copiados, texto.size()));
  return estrecho(texto);
}

// Only direct children are listed. Each rectangle is mapped from screen to the parent's client
// coordinates, so it can be compared with layout positions.
std::vector<Control> controles(HWND ventana) {
  std::vector<Control> lista;
  for (HWND hijo = GetWindow(ventana, GW_CHILD); hijo; hijo = GetWindow(hijo, GW_HWNDNEXT)) {
    Control c;
    c.ventana = hijo;
    c.id = GetDlgCtrlID(hijo);
    wchar_t clase[64] = {};
    GetClassNameW(hijo, clase, 64);
    c.clase = clase;
    c.texto = texto_ventana(hijo);
    c.visible = IsWindowVisible(hijo) != FALSE;
    c.habilitado = IsWindowEnabled(hijo) != FALSE;
    GetWindowRect(hijo, &c.lugar);
    MapWindowPoints(nullptr, ventana, reinterpret_cast<POINT*>(&c.lugar), 2);
    lista.push_back(std::move(c));
  }
  return lista;
}

// The first match in the system's child order wins.
Control control(HWND ventana, int id) {
  for (Control& c : controles(ventana)) {
    if (c.id == id) return c;
  }
  return {};
}

// Posted, not sent, so a click that opens a modal box does not block the test; true only means the
// message was queued.
bool pulsar(HWND boton) { return boton && PostMessageW(boton, BM_CLICK, 0, 0); }

// Sent with a 5 s bound, so on true the control already holds the text.
bool escribir_en(HWND edicion, const std::string& texto) {
  const std::wstring t = ancho(texto);
  DWORD_PTR r = 0;
  return edicion && SendMessageTimeoutW(edicion, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()),
                                        SMTO_ABORTIFHUNG, 5000, &r) != 0;
}

// A temporary folder is made only when the story gives none. kv values are written before the
// process starts, so the program finds them at its first read, and a failed write throws.
ProgramaEnPrueba::ProgramaEnPrueba(OpcionesPrograma opciones) {
  if (opciones.datos) {
    datos_ = *opciones.datos;
  } else {
    propia_.emplace("zelvo-programa");
    datos_ = propia_->ruta();
  }
  if (!opciones.kv.empty() && !escribir_kv(datos_ / "Zelvo Productividad" / "cola.sqlite3", opciones.kv)) {
    throw std::runtime_error("no se pudo escribir la tabla kv de la cola");
  }
  auto entorno = opciones.entorno;
  // try_emplace keeps a LOCALAPPDATA that the story set itself.
  entorno.try_emplace("LOCALAPPDATA", datos_.string());
  // A story that names ZELVO_API_URL, even to remove it, keeps its choice; otherwise the runner
  // must provide the URL or this throws.
  if (opciones.con_servidor && !entorno.contains("ZELVO_API_URL")) {
    const char* url = std::getenv("ZELVO_PRUEBA_URL_API");
    if (!url) throw std::runtime_error("ZELVO_PRUEBA_URL_API is not set: run under con-servidor.sh");
    entorno["ZELVO_API_URL"] = url;
  }
  std::wstring bloque = bloque_entorno(entorno);

  const std::wstring programa = ruta_programa_compilado();
  std::wstring linea = argumento_citado(programa);
  for (const auto& a : opciones.argumentos) linea += L" " + argumento_citado(a);

  STARTUPINFOW inicio{};
  inicio.cb = sizeof(inicio);
  PROCESS_INFORMATION info{};
  // No handle inheritance. CREATE_UNICODE_ENVIRONMENT matches the wide block, and linea.data()
  // gives the writable command line that CreateProcessW requires.
  if (!CreateProcessW(programa.c_str(), linea.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                      bloque.data(), nullptr, &inicio, &info)) {
    throw std::runtime_error("CreateProcessW failed: " + std::to_string(GetLastError()));
  }
  // Owned until the destructor closes them; copying is deleted, so they are closed once.
  proceso_ = info.hProcess;
  hilo_ = info.hThread;
  pid_ = info.dwProcessId;
}

// A program that already ended is left alone. Otherwise a bounded WM_CLOSE is tried, then
// termination with code 1 and one more wait before the handles are closed.
ProgramaEnPrueba::~ProgramaEnPrueba() {
  if (!esperar_fin(0)) {
    if (!cerrar()) {
      TerminateProcess(proceso_, 1);
      WaitForSingleObject(proceso_, ESPERA_MS);
    }
  }
  CloseHandle(hilo_);
  CloseHandle(proceso_);
}

// The second check rejects a program that reached its idle point and then ended.
bool ProgramaEnPrueba::esperar_listo(int ms) {
  return WaitForInputIdle(proceso_, static_cast<DWORD>(ms)) == 0 && !esperar_fin(0);
}

HWND ProgramaEnPrueba::ventana_principal() const {
  const auto v = ventanas(CLASE_PRINCIPAL);
  return v.empty() ? nullptr : v.front();
}

std::vector<HWND> ProgramaEnPrueba::ventanas(const wchar_t* clase, const wchar_t* titulo) const {
  Busqueda b{pid_, clase, titulo, {}};
  EnumWindows(por_cada_ventana, reinterpret_cast<LPARAM>(&b));
  return b.halladas;
}

bool ProgramaEnPrueba::publicar(UINT mensaje, WPARAM wparam, LPARAM lparam) const {
  const HWND v = ventana_principal();
  return v && PostMessageW(v, mensaje, wparam, lparam);
}

// Waits up to ms for the handler; the result is written only on success.
bool ProgramaEnPrueba::enviar(UINT mensaje, WPARAM wparam, LPARAM lparam, LRESULT* resultado, int ms) const {
  const HWND v = ventana_principal();
  DWORD_PTR r = 0;
  if (!v || !SendMessageTimeoutW(v, mensaje, wparam, lparam, SMTO_NORMAL, static_cast<UINT>(ms), &r))
    return false;
  if (resultado) *resultado = static_cast<LRESULT>(r);
  return true;
}

// The exit code is read only after the wait succeeds, so a running process gives none.
std::optional<DWORD> ProgramaEnPrueba::esperar_fin(int ms) const {
  if (WaitForSingleObject(proceso_, static_cast<DWORD>(ms)) != WAIT_OBJECT_0) return std::nullopt;
  DWORD codigo = 0;
  GetExitCodeProcess(proceso_, &codigo);
  return codigo;
}

std::optional<DWORD> ProgramaEnPrueba::cerrar(int ms) {
  if (const auto codigo = esperar_fin(0)) return codigo;
  // Waiting for input can end before the main window exists: a close posted then would reach no
  // one.
  esperar_que([&] { return ventana_principal() != nullptr || esperar_fin(0).has_value(); }, ms, proceso_);
  // When the wait above ran out with no window, publicar finds none and nothing is sent; the final
  // wait then decides.
  publicar(WM_CLOSE);
  return esperar_fin(ms);
}

// The first dialog-class window (#32770) of the process is taken. The process ending also stops
// the wait, leaving cajas empty, so none is returned.
std::optional<ProgramaEnPrueba::Caja> ProgramaEnPrueba::esperar_caja(int ms) const {
  std::vector<HWND> cajas;
  if (!esperar_que([&] { return !(cajas = ventanas(L"#32770")).empty() || esperar_fin(0); }, ms, proceso_) ||
      cajas.empty()) {
    return std::nullopt;
  }
  Caja caja;
  caja.ventana = cajas.front();
  caja.duena = GetWindow(caja.ventana, GW_OWNER);
  caja.titulo = texto_ventana(caja.ventana);
  // The message is the box's one static control with text (the icon's static has none).
  for (HWND hijo = GetWindow(caja.ventana, GW_CHILD); hijo; hijo = GetWindow(hijo, GW_HWNDNEXT)) {
    wchar_t clase[64] = {};
    GetClassNameW(hijo, clase, 64);
    if (_wcsicmp(clase, L"Static") != 0) continue;
    std::string texto = texto_ventana(hijo);
    if (!texto.empty()) caja.texto = std::move(texto);
  }
  return caja;
}

void ProgramaEnPrueba::aceptar(const Caja& caja) { responder(caja, IDOK); }

// Posts the WM_COMMAND that a click on that button would send, with the button's handle as lParam.
void ProgramaEnPrueba::responder(const Caja& caja, int boton) {
  PostMessageW(caja.ventana, WM_COMMAND, MAKEWPARAM(boton, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(caja.ventana, boton)));
}

bool ProgramaEnPrueba::matar() {
  if (esperar_fin(0)) return true;
  TerminateProcess(proceso_, 9);
  return esperar_fin().has_value();
}

HWND ProgramaEnPrueba::ventana_estado() const {
  const auto v = ventanas(CLASE_PANEL, ancho(std::string(TITULO_ESTADO)).c_str());
  return v.empty() ? nullptr : v.front();
}

HWND ProgramaEnPrueba::ventana_vincular() const {
  const auto v = ventanas(CLASE_PANEL, ancho(std::string(TITULO_VINCULAR)).c_str());
  return v.empty() ? nullptr : v.front();
}

std::string ProgramaEnPrueba::texto_estado() const {
  const HWND estado = ventana_estado();
  return estado ? texto_ventana(GetDlgItem(estado, ID_TEXTO_ESTADO)) : std::string();
}

std::string ProgramaEnPrueba::etiqueta() const {
  const std::string texto = texto_estado();
  return texto.substr(0, texto.find("\r\n"));
}

// The role's layout position is scaled to the system DPI, and the child of that class at exactly
// that place is taken, so the match depends on the layout and the DPI agreeing.
HWND ProgramaEnPrueba::control_vincular(PapelVincular papel) const {
  const HWND ventana = ventana_vincular();
  if (!ventana) return nullptr;
  const int dpi = static_cast<int>(GetDpiForSystem());
  for (const ControlVincular& c : CONTROLES_VINCULAR) {
    if (c.papel != papel) continue;
    // The one control of that class at that place.
    const std::wstring clase(clase_control(c.tipo).begin(), clase_control(c.tipo).end());
    for (const Control& hijo : controles(ventana)) {
      if (_wcsicmp(hijo.clase.c_str(), clase.c_str()) == 0 && hijo.lugar.left == escalar(c.caja.x, dpi) &&
          hijo.lugar.top == escalar(c.caja.y, dpi)) {
        return hijo.ventana;
      }
    }
  }
  return nullptr;
}

std::string ProgramaEnPrueba::mensaje_estado() const {
  // The message line is the status window's one label.
  for (const Control& c : controles(ventana_estado())) {
    if (_wcsicmp(c.clase.c_str(), L"Static") == 0) return c.texto;
  }
  return {};
}

bool ProgramaEnPrueba::esperar_texto_estado(const std::function<bool(const std::string&)>& pred,
                                            std::string* ultimo, int ms) const {
  std::string texto;
  // texto keeps the last read whether or not pred ever held.
  const bool hecho = esperar_que([&] { return pred(texto = texto_estado()); }, ms, proceso_);
  if (ultimo) *ultimo = texto;
  return hecho;
}

// Remembers which keys existed before the story, then removes the program's values so the story
// starts without them.
AjustesDelPrograma::AjustesDelPrograma() {
  habia_clave_ = HkcuTemporal::existe_clave(CLAVE_APP);
  habia_fabricante_ = HkcuTemporal::existe_clave(CLAVE_FABRICANTE);
  limpiar();
}

AjustesDelPrograma::~AjustesDelPrograma() {
  limpiar();
  // Only what the story made, and only when nothing else lives there (RegDeleteKeyW refuses a
  // key with subkeys).
  if (!habia_clave_) RegDeleteKeyW(HKEY_CURRENT_USER, ancho(CLAVE_APP).c_str());
  if (!habia_fabricante_) RegDeleteKeyW(HKEY_CURRENT_USER, ancho(CLAVE_FABRICANTE).c_str());
}

void AjustesDelPrograma::limpiar() {
  // A missing value or key makes the call fail, and that is ignored.
  for (const char* nombre : {VALOR_ULTIMO_SLUG, VALOR_PORTAL_BASE}) {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, ancho(CLAVE_APP).c_str(), ancho(nombre).c_str());
  }
}

std::optional<std::string> AjustesDelPrograma::leer(const std::string& nombre) {
  return leer_valor_registro(HKEY_CURRENT_USER, CLAVE_APP, nombre);
}

UrlsAbiertas::UrlsAbiertas() {
  const char* archivo = std::getenv("ZELVO_URLS_ABIERTAS");
  if (!archivo) throw std::runtime_error("ZELVO_URLS_ABIERTAS is not set (see tests/soporte/abridor)");
  // A Unix path, seen through Wine's Z: drive.
  std::string ruta = std::string("Z:") + archivo;
  std::replace(ruta.begin(), ruta.end(), '/', '\\');
  archivo_ = ancho(ruta);
  // The temporary ofstream creates or empties the file and closes it at once, so URLs from earlier
  // stories are not counted.
  std::ofstream(archivo_, std::ios::trunc);
}

std::vector<std::string> UrlsAbiertas::leer() const {
  std::vector<std::string> urls;
  std::ifstream entrada(archivo_);
  for (std::string linea; std::getline(entrada, linea);) {
    if (!linea.empty()) urls.push_back(linea);
  }
  return urls;
}

// Re-reads the whole file each round, skipping blank lines.
bool UrlsAbiertas::esperar(std::size_t cuantas, int ms) const {
  return esperar_que([&] { return leer().size() >= cuantas; }, ms);
}

}  // namespace zelvo::pruebas
