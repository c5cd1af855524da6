#include "win/mod/arranque_win.h"

#include <windows.h>
// windows.h first: the shell headers build on it.
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include "comun/raii_win.h"
#include "comun/utf16_win.h"
#include "win/sistema/registro_win.h"

namespace zelvo {

std::vector<std::u16string> argumentos_proceso() {
  std::vector<std::u16string> argumentos;
  int cuantos = 0;
  wchar_t** lista = CommandLineToArgvW(GetCommandLineW(), &cuantos);
  if (!lista) return argumentos;
  const MemoriaLocalPropia memoria(lista);
  for (int i = 1; i < cuantos; ++i) {
    const std::wstring_view a(lista[i]);
    argumentos.emplace_back(a.begin(), a.end());
  }
  return argumentos;
}

std::optional<std::string> variable_entorno(const char* nombre) {
  const std::wstring nombre_w = ancho(nombre);
  // The size asked for includes the NUL, so a variable that is set but empty answers 1.
  const DWORD necesario = GetEnvironmentVariableW(nombre_w.c_str(), nullptr, 0);
  if (necesario == 0) return std::nullopt;
  std::wstring valor(necesario, L'\0');
  // An empty value reads as 0 and leaves the last error as it was: clear it, or an earlier
  // lookup's ERROR_ENVVAR_NOT_FOUND would turn "set but empty" into "not set".
  SetLastError(ERROR_SUCCESS);
  const DWORD largo = GetEnvironmentVariableW(nombre_w.c_str(), valor.data(), necesario);
  if (largo >= necesario) return std::nullopt;  // changed in between
  if (largo == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  valor.resize(largo);
  return desde_utf16_estricto(
      std::u16string_view(reinterpret_cast<const char16_t*>(valor.data()), valor.size()));
}

std::optional<std::string> carpeta_appdata_local() {
  PWSTR ruta = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &ruta);
  // The buffer is the caller's to free even when the call fails.
  const MemoriaComPropia memoria(ruta);
  if (FAILED(hr) || ruta == nullptr) return std::nullopt;
  const std::wstring_view texto(ruta);
  return desde_utf16_estricto(
      std::u16string_view(reinterpret_cast<const char16_t*>(texto.data()), texto.size()));
}

DatosConfig datos_config() {
  DatosConfig datos;
  datos.carpeta_datos = carpeta_datos(variable_entorno("LOCALAPPDATA"), variable_entorno("USERPROFILE"),
                                      carpeta_appdata_local());
  datos.url_api = url_api(variable_entorno("ZELVO_API_URL"), leer_ajuste(VALOR_API_URL));
  datos.version_so = version_so(
      numero_compilacion(leer_valor_registro(HKEY_LOCAL_MACHINE, CLAVE_VERSION_WINDOWS, VALOR_COMPILACION)));
  datos.nombre_equipo = nombre_equipo(variable_entorno("COMPUTERNAME"));
  return datos;
}

}  // namespace zelvo
