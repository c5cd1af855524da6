#include "win/sistema/primer_plano_win.h"

// windows.h first: the version header builds on it.
#include <winver.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "comun/raii_win.h"
#include "comun/utf16_win.h"
#include "texto/texto.h"
#include "win/sistema/reglas_muestreo.h"

namespace zelvo {

namespace {

// Long paths included: the largest path Windows can return.
constexpr DWORD kUnidadesRuta = 32768;
constexpr int kUnidadesClase = 64;

}  // namespace

std::optional<std::string> ruta_ejecutable(std::uint32_t pid) {
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return std::nullopt;
  HandlePropio proceso(h);
  std::wstring ruta(kUnidadesRuta, L'\0');
  DWORD unidades = kUnidadesRuta;
  const BOOL ok = QueryFullProcessImageNameW(proceso.get(), 0, ruta.data(), &unidades);
  proceso.reset();
  if (!ok) return std::nullopt;
  return estrecho(std::wstring_view(ruta.data(), unidades));
}

BOOL CALLBACK buscar_corewindow(HWND hijo, LPARAM lparam) noexcept {
  auto* busqueda = reinterpret_cast<BusquedaCoreWindow*>(lparam);
  wchar_t clase[kUnidadesClase];
  const int unidades = GetClassNameW(hijo, clase, kUnidadesClase);
  if (std::wstring_view(clase, unidades > 0 ? static_cast<std::size_t>(unidades) : 0) != CLASE_COREWINDOW) {
    return TRUE;
  }
  DWORD pid = 0;
  GetWindowThreadProcessId(hijo, &pid);
  if (pid == busqueda->pid_marco) return TRUE;
  busqueda->encontrado = 1;
  busqueda->pid = pid;
  return FALSE;
}

std::string nombre_visible(const std::string& ruta) {
  const std::wstring archivo = ancho(ruta);
  const DWORD tamano = GetFileVersionInfoSizeW(archivo.c_str(), nullptr);
  if (tamano == 0) return nombre_por_archivo(ruta);
  std::vector<unsigned char> recurso(tamano);
  if (!GetFileVersionInfoW(archivo.c_str(), 0, tamano, recurso.data())) return nombre_por_archivo(ruta);

  std::vector<Traduccion> lista;
  std::optional<std::span<const Traduccion>> traducciones;
  void* puntero = nullptr;
  UINT bytes = 0;
  if (VerQueryValueW(recurso.data(), L"\\VarFileInfo\\Translation", &puntero, &bytes) && puntero) {
    lista.resize(bytes / 4);
    for (std::size_t i = 0; i < lista.size(); ++i) {
      WORD par[2];
      std::memcpy(par, static_cast<const unsigned char*>(puntero) + i * 4, sizeof par);
      lista[i] = Traduccion{par[0], par[1]};
    }
    traducciones = lista;
  }
  const ConsultaVersion consultar = [&](std::u16string_view subbloque) -> std::optional<std::u16string_view> {
    const std::wstring nombre(subbloque.begin(), subbloque.end());
    void* valor = nullptr;
    UINT unidades = 0;
    if (!VerQueryValueW(recurso.data(), nombre.c_str(), &valor, &unidades) || !valor) return std::nullopt;
    return std::u16string_view(static_cast<const char16_t*>(valor), unidades);
  };
  std::optional<std::string> nombre = nombre_desde_version(traducciones, consultar);
  return nombre ? std::move(*nombre) : nombre_por_archivo(ruta);
}

std::optional<std::string> titulo_ventana(HWND ventana) {
  // The length is whatever the window answers (another process's, or ours): it only sizes the
  // buffer, within a fixed bound, and GetWindowTextW never writes past the size it is given.
  const std::size_t unidades = unidades_para_titulo(GetWindowTextLengthW(ventana));
  if (unidades == 0) return std::nullopt;
  std::wstring texto(unidades, L'\0');
  const int leidas = GetWindowTextW(ventana, texto.data(), static_cast<int>(unidades));
  if (leidas <= 0) return std::nullopt;
  // A window of this process answers WM_GETTEXT itself, and its count is only its word.
  const std::size_t escritas = std::min(static_cast<std::size_t>(leidas), unidades - 1);
  const std::string utf8 = estrecho(std::wstring_view(texto.data(), escritas));
  const std::string_view recortado = agente::recortar_espacios(utf8);
  if (recortado.empty()) return std::nullopt;
  return std::string(recortado);
}

double segundos_inactivo() {
  LASTINPUTINFO ultima{};
  ultima.cbSize = sizeof ultima;
  if (!GetLastInputInfo(&ultima)) return 0.0;
  return segundos_desde_tick(GetTickCount(), ultima.dwTime);
}

}  // namespace zelvo
