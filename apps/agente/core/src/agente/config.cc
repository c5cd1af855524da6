#include "agente/config.h"

#include "modelo/json.h"

namespace agente {

namespace {

constexpr CampoJson<Config> kCamposConfig[] = {
    {"urlApi", Presencia::requerida,
     [](LectorJson& l, Config& r) { return guardar(leer_texto(l), r.urlApi); }},
    {"dirDatos", Presencia::requerida,
     [](LectorJson& l, Config& r) { return guardar(leer_texto(l), r.dirDatos); }},
    {"nombreEquipo", Presencia::requerida,
     [](LectorJson& l, Config& r) { return guardar(leer_texto(l), r.nombreEquipo); }},
    {"versionAgente", Presencia::requerida,
     [](LectorJson& l, Config& r) { return guardar(leer_texto(l), r.versionAgente); }},
    {"versionSo", Presencia::requerida,
     [](LectorJson& l, Config& r) { return guardar(leer_texto(l), r.versionSo); }},
    {"plataforma", Presencia::por_defecto,
     [](LectorJson& l, Config& r) { return guardar(leer_texto(l), r.plataforma); }},
    {"dominiosSoportados", Presencia::por_defecto,
     [](LectorJson& l, Config& r) { return guardar(leer_booleano(l), r.dominiosSoportados); }},
    {"intervaloLatidoSeg", Presencia::por_defecto,
     [](LectorJson& l, Config& r) { return guardar(leer_u64(l), r.intervaloLatidoSeg); }},
    {"tickMs", Presencia::por_defecto,
     [](LectorJson& l, Config& r) { return guardar(leer_u64(l), r.tickMs); }},
    {"esperaBaseMs", Presencia::por_defecto,
     [](LectorJson& l, Config& r) { return guardar(leer_u64(l), r.esperaBaseMs); }},
    {"esperaMaxMs", Presencia::por_defecto,
     [](LectorJson& l, Config& r) { return guardar(leer_u64(l), r.esperaMaxMs); }},
};
constexpr RegistroJson<Config> kRegistroConfig{"struct Config", kCamposConfig};

Esperado<Config, ErrorJson> leer_config(LectorJson& l) { return leer_registro(l, kRegistroConfig); }

}  // namespace

Esperado<Config, std::string> Config::desde_valor(const nlohmann::json& valor) {
  return leer_de_valor(valor, leer_config);
}

Esperado<Config, std::string> Config::desde_texto(std::string_view texto) {
  return leer_de_texto(texto, leer_config);
}

}  // namespace agente
