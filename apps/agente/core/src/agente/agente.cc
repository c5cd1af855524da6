// Creation of the agent and the restore of what the previous run left behind.
#include "agente/agente_impl.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "agente/direccion.h"
#include "modelo/identidad.h"

namespace agente {

namespace {

std::filesystem::path ruta_desde_utf8(const std::string& texto) {
  return std::filesystem::path(std::u8string(texto.begin(), texto.end()));
}

}  // namespace

AgenteImpl::AgenteImpl(Config config, Cola cola, ClienteApi api, std::unique_ptr<AlmacenSeguro> almacen,
                       EstadoInterno estado, std::shared_ptr<const Reloj> reloj,
                       std::chrono::milliseconds plazo_detener)
    : config_(std::move(config)),
      cola_(std::move(cola)),
      api_(std::move(api)),
      almacen_(std::move(almacen)),
      estado_(std::in_place, std::move(estado)),
      reloj_(std::move(reloj)),
      plazo_detener_(plazo_detener) {}

AgenteImpl::~AgenteImpl() {
  // Only reachable once the thread (which holds a reference) has ended or was never started,
  // but a handle may still be stored when no stop ran: let it go rather than terminate.
  auto hilo = control_.hilo.bloquear();
  if (*hilo && (*hilo)->joinable()) (*hilo)->detach();
}

Resultado<std::shared_ptr<Agente>> Agente::nuevo(Config config, std::unique_ptr<AlmacenSeguro> almacen) {
  auto agente = AgenteImpl::crear(std::move(config), std::move(almacen));
  if (!agente) return inesperado(std::move(agente).error());
  return std::shared_ptr<Agente>(std::move(agente).value());
}

Resultado<std::shared_ptr<AgenteImpl>> AgenteImpl::crear(Config config,
                                                         std::unique_ptr<AlmacenSeguro> almacen,
                                                         OpcionesAgente opciones) {
  std::shared_ptr<const Reloj> reloj = opciones.reloj ? std::move(opciones.reloj) : reloj_sistema();

  auto base = direccion_base_api(config.urlApi);
  if (!base) return inesperado(std::move(base).error());

  auto api = opciones.ajustes_api
                 ? ClienteApi::nuevo(*base, config.versionAgente, config.plataforma, *opciones.ajustes_api)
                 : ClienteApi::nuevo(*base, config.versionAgente, config.plataforma);
  if (!api) return inesperado(std::move(api).error());

  const std::filesystem::path dir = ruta_desde_utf8(config.dirDatos);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return inesperado(ErrorApi(ErrorApi::Almacenamiento{ec.message()}));

  auto cola = Cola::abrir(dir / "cola.sqlite3");
  if (!cola) return inesperado(std::move(cola).error());

  if (!almacen) return inesperado(ErrorApi(ErrorApi::Almacenamiento{"no hay almacen de credenciales"}));
  auto token = almacen->leer();
  if (!token) return inesperado(ErrorApi(ErrorApi::Almacenamiento{std::move(token).error()}));

  // Unreadable rows restore as absent or default: a damaged row must not keep the agent from
  // starting.
  Politica politica = Politica::por_defecto();
  if (auto texto = cola->leer_kv("politica")) {
    if (auto leida = Politica::desde_texto(*texto)) politica = std::move(leida).value();
  }
  PerfilRestaurado perfil = restaurar_perfil(cola->leer_kv("perfil"));

  const Instante ahora = reloj->ahora_utc();
  Tramos tramos = Tramos::nuevo(politica, ahora);
  std::optional<std::string> slug = cola->leer_kv("slug");
  const bool revocado = cola->leer_kv("revocado").has_value();
  const InstanteMonotono ahora_monotono = reloj->ahora_monotono();

  EstadoInterno estado{
      .tramos = std::move(tramos),
      .politica = std::move(politica),
      .token = std::move(token).value(),
      .agente_id = std::move(perfil.agente_id),
      .trabajador = std::move(perfil.trabajador),
      .municipalidad = std::move(perfil.municipalidad),
      .slug = std::move(slug),
      .ultimo_error = std::nullopt,
      .proximo_intento = ahora_monotono,
      .fallos = 0,
      .proximo_latido = ahora_monotono,
      .ultimo_intento_captura = std::nullopt,
      .ultimo_latido = std::nullopt,
      .ultima_captura = std::nullopt,
      .permisos = Permisos{},
      .en_linea = false,
      .revocado = revocado,
      .politica_pendiente = true,
      .sesion_iniciada = false,
      .dominios_soportados = config.dominiosSoportados,
  };

  return std::shared_ptr<AgenteImpl>(
      new AgenteImpl(std::move(config), std::move(cola).value(), std::move(api).value(), std::move(almacen),
                     std::move(estado), std::move(reloj), opciones.plazo_detener.value_or(PLAZO_DETENER)));
}

}  // namespace agente
