#include "win/mod/arranque.h"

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
// A variable that is set but empty names no folder: taken as it is, it would put the data in
// "\Zelvo Productividad" at the root of the current drive, one folder for every user of the PC.
bool con_texto(const std::optional<std::string>& variable) { return variable && !variable->empty(); }

std::string base_datos(const std::optional<std::string>& localappdata,
                       const std::optional<std::string>& userprofile) {
  if (con_texto(localappdata)) return *localappdata;
  if (con_texto(userprofile)) {
    std::string base(*userprofile);
    base.append(SUFIJO_APPDATA_LOCAL);
    return base;
  }
  return std::string(1, '.');
}
}  // namespace

std::string carpeta_datos(const std::optional<std::string>& localappdata,
                          const std::optional<std::string>& userprofile) {
  std::string base = base_datos(localappdata, userprofile);
  while (!base.empty() && (base.back() == '\\' || base.back() == '/')) base.pop_back();
  base.push_back('\\');
  base.append(CARPETA_PROGRAMA);
  return base;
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
  const nlohmann::json valor = {
      {"urlApi", datos.url_api},
      {"dirDatos", datos.carpeta_datos},
      {"nombreEquipo", datos.nombre_equipo},
      {"versionAgente", VERSION_AGENTE},
      {"versionSo", datos.version_so},
      {"plataforma", PLATAFORMA},
      {"dominiosSoportados", false},
  };
  return agente::Config::desde_valor(valor);
}

}  // namespace zelvo
