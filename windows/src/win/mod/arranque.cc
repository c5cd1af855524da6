#include "win/mod/arranque.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "comun/utf16.h"
#include "texto/texto.h"

namespace zelvo {

ArgumentosPrograma leer_argumentos(const std::vector<std::u16string>& argumentos) {
  ArgumentosPrograma r;
  for (std::size_t i = 0; i < argumentos.size(); ++i) {
    const std::u16string& a = argumentos[i];
    if (a == ARG_VINCULAR && i + 1 < argumentos.size()) {
      const std::u16string& siguiente = argumentos[i + 1];
      if (siguiente.size() >= 2 && siguiente.starts_with(u"--")) continue;
      r.slug = desde_utf16(siguiente);
      ++i;
    } else if (a == ARG_ESTADO) {
      r.mostrar_estado = true;
    }
  }
  return r;
}

namespace {

bool es_separador(char c) { return c == '\\' || c == '/'; }

std::string_view sin_separadores_finales(std::string_view base) {
  while (!base.empty() && es_separador(base.back())) base.remove_suffix(1);
  return base;
}

// The steps of a path, split at every separator (empty ones included).
bool con_paso_relativo(std::string_view pasos) {
  while (!pasos.empty()) {
    std::size_t fin = 0;
    while (fin < pasos.size() && !es_separador(pasos[fin])) ++fin;
    const std::string_view paso = pasos.substr(0, fin);
    if (paso == "." || paso == "..") return true;
    pasos.remove_prefix(fin == pasos.size() ? fin : fin + 1);
  }
  return false;
}

bool es_letra(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool es_base_absoluta(std::string_view base) {
  base = sin_separadores_finales(base);
  std::string_view resto;
  if (base.size() >= 2 && es_separador(base[0]) && es_separador(base[1])) {
    // \\servidor\recurso[\...]: neither part empty, and no "." or "?" namespace.
    std::string_view ruta = base.substr(2);
    const std::size_t fin_servidor = std::min(ruta.find_first_of("\\/"), ruta.size());
    const std::string_view servidor = ruta.substr(0, fin_servidor);
    if (servidor.empty() || servidor == "." || servidor == "?" || fin_servidor == ruta.size()) return false;
    resto = ruta.substr(fin_servidor + 1);
    if (resto.empty() || es_separador(resto.front())) return false;
  } else {
    // X:\ and at least one folder after it.
    if (base.size() < 4 || !es_letra(base[0]) || base[1] != ':' || !es_separador(base[2])) return false;
    resto = base.substr(3);
  }
  if (resto.find(':') != std::string_view::npos) return false;
  return !con_paso_relativo(resto);
}

std::optional<std::string> carpeta_datos(const std::optional<std::string>& localappdata,
                                         const std::optional<std::string>& userprofile,
                                         const std::optional<std::string>& appdata_local) {
  // Anything else would put the data where it depends on how the program was started, at worst
  // at the root of a drive, where every user of the PC may read a folder that one created.
  std::optional<std::string> base;
  if (localappdata && es_base_absoluta(*localappdata)) {
    base = *localappdata;
  } else if (userprofile && es_base_absoluta(*userprofile)) {
    base = *userprofile;
    base->append(SUFIJO_APPDATA_LOCAL);
  } else if (appdata_local && es_base_absoluta(*appdata_local)) {
    base = *appdata_local;
  } else {
    return std::nullopt;
  }
  std::string carpeta(sin_separadores_finales(*base));
  carpeta.push_back('\\');
  carpeta.append(CARPETA_PROGRAMA);
  return carpeta;
}

std::string url_api(const std::optional<std::string>& entorno, const std::optional<std::string>& registro) {
  for (const auto* candidato : {&entorno, &registro}) {
    if (!*candidato) continue;
    const std::string_view recortado = agente::recortar_espacios(**candidato);
    if (!recortado.empty()) return std::string(recortado);
  }
  return std::string(URL_API_PREDETERMINADA);
}

std::uint32_t numero_compilacion(const std::optional<std::string>& texto) {
  if (!texto) return 0;
  std::string_view t = *texto;
  if (t.starts_with('+')) t.remove_prefix(1);
  if (t.empty()) return 0;
  std::uint64_t valor = 0;
  for (const char c : t) {
    if (c < '0' || c > '9') return 0;
    valor = valor * 10 + static_cast<std::uint64_t>(c - '0');
    if (valor > UINT32_MAX) return 0;
  }
  return static_cast<std::uint32_t>(valor);
}

std::string version_so(std::uint32_t compilacion) { return "10.0." + std::to_string(compilacion); }

std::string nombre_equipo(const std::optional<std::string>& computername) {
  return computername ? *computername : std::string(NOMBRE_EQUIPO_PREDETERMINADO);
}

agente::Esperado<agente::Config, std::string> leer_config(const DatosConfig& datos) {
  if (!datos.carpeta_datos) return agente::inesperado(std::string(ERROR_SIN_CARPETA_DATOS));
  const nlohmann::json valor = {
      {"urlApi", datos.url_api},
      {"dirDatos", *datos.carpeta_datos},
      {"nombreEquipo", datos.nombre_equipo},
      {"versionAgente", VERSION_AGENTE},
      {"versionSo", datos.version_so},
      {"plataforma", PLATAFORMA},
      {"dominiosSoportados", false},
  };
  return agente::Config::desde_valor(valor);
}

}  // namespace zelvo
