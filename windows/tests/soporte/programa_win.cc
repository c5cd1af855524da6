#include "soporte/programa_win.h"

#include <algorithm>
#include <cwctype>
#include <stdexcept>

#include "comun/utf16_win.h"
#include "win/mod/app_win.h"

namespace zelvo::pruebas {

namespace {

std::wstring mayusculas(std::wstring t) {
  for (wchar_t& c : t) c = static_cast<wchar_t>(std::towupper(c));
  return t;
}

// This process's environment with the story's changes, as CreateProcessW takes it: sorted
// NAME=VALUE strings, each NUL-terminated, then one more NUL.
std::wstring bloque_entorno(const std::map<std::string, std::optional<std::string>>& cambios) {
  std::map<std::wstring, std::wstring> variables;  // upper-case name -> NAME=VALUE
  if (wchar_t* actual = GetEnvironmentStringsW()) {
    for (const wchar_t* p = actual; *p; p += wcslen(p) + 1) {
      const std::wstring linea(p);
      // Entries such as "=C:=C:\..." keep the current directory of each drive: keep them.
      const auto igual = linea.find(L'=', 1);
      if (igual == std::wstring::npos) continue;
      variables[mayusculas(linea.substr(0, igual))] = linea;
    }
    FreeEnvironmentStringsW(actual);
  }
  for (const auto& [nombre, valor] : cambios) {
    const std::wstring n = ancho(nombre);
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
  return L"\"" + a + L"\"";
}

struct Busqueda {
  DWORD pid;
  const wchar_t* clase;
  const wchar_t* titulo;
  std::vector<HWND> halladas;
};

BOOL CALLBACK por_cada_ventana(HWND ventana, LPARAM datos) {
  auto& b = *reinterpret_cast<Busqueda*>(datos);
  DWORD pid = 0;
  GetWindowThreadProcessId(ventana, &pid);
  if (pid != b.pid) return TRUE;
  wchar_t clase[256] = {};
  GetClassNameW(ventana, clase, 256);
  if (wcscmp(clase, b.clase) != 0) return TRUE;
  if (b.titulo && ancho(texto_ventana(ventana)) != b.titulo) return TRUE;
  b.halladas.push_back(ventana);
  return TRUE;
}

}  // namespace

std::wstring ruta_programa_compilado() {
  std::string ruta = "Z:" ZELVO_RUTA_PROGRAMA;
  std::replace(ruta.begin(), ruta.end(), '/', '\\');
  return ancho(ruta);
}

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
  wchar_t texto[2048] = {};
  DWORD_PTR copiados = 0;
  if (!SendMessageTimeoutW(ventana, WM_GETTEXT, std::size(texto), reinterpret_cast<LPARAM>(texto),
                           SMTO_ABORTIFHUNG, 5000, &copiados)) {
    return {};
  }
  return estrecho(std::wstring_view(texto, copiados));
}

ProgramaEnPrueba::ProgramaEnPrueba(OpcionesPrograma opciones) : datos_("zelvo-programa") {
  auto entorno = opciones.entorno;
  entorno.try_emplace("LOCALAPPDATA", datos_.ruta().string());
  if (opciones.con_servidor && !entorno.contains("ZELVO_API_URL")) {
    const char* url = std::getenv("ZELVO_PRUEBA_URL_API");
    if (!url)
      throw std::runtime_error("ZELVO_PRUEBA_URL_API is not set: run under con-servidor-municipal.sh");
    entorno["ZELVO_API_URL"] = url;
  }
  std::wstring bloque = bloque_entorno(entorno);

  const std::wstring programa = ruta_programa_compilado();
  std::wstring linea = argumento_citado(programa);
  for (const auto& a : opciones.argumentos) linea += L" " + argumento_citado(a);

  STARTUPINFOW inicio{};
  inicio.cb = sizeof(inicio);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(programa.c_str(), linea.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                      bloque.data(), nullptr, &inicio, &info)) {
    throw std::runtime_error("CreateProcessW failed: " + std::to_string(GetLastError()));
  }
  proceso_ = info.hProcess;
  hilo_ = info.hThread;
  pid_ = info.dwProcessId;
}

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

bool ProgramaEnPrueba::enviar(UINT mensaje, WPARAM wparam, LPARAM lparam, LRESULT* resultado, int ms) const {
  const HWND v = ventana_principal();
  DWORD_PTR r = 0;
  if (!v || !SendMessageTimeoutW(v, mensaje, wparam, lparam, SMTO_NORMAL, static_cast<UINT>(ms), &r))
    return false;
  if (resultado) *resultado = static_cast<LRESULT>(r);
  return true;
}

std::optional<DWORD> ProgramaEnPrueba::esperar_fin(int ms) const {
  if (WaitForSingleObject(proceso_, static_cast<DWORD>(ms)) != WAIT_OBJECT_0) return std::nullopt;
  DWORD codigo = 0;
  GetExitCodeProcess(proceso_, &codigo);
  return codigo;
}

std::optional<DWORD> ProgramaEnPrueba::cerrar(int ms) {
  if (const auto codigo = esperar_fin(0)) return codigo;
  publicar(WM_CLOSE);
  return esperar_fin(ms);
}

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

void ProgramaEnPrueba::aceptar(const Caja& caja) {
  PostMessageW(caja.ventana, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(caja.ventana, IDOK)));
}

}  // namespace zelvo::pruebas
