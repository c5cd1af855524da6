// Creation of the agent and the restore of what the previous run left behind.
#include "agente/agente_impl.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "agente/direccion.h"
#include "agente/rutas.h"
#include "agente/valores_vinculo.h"
#include "agente/vinculacion.h"
#include "modelo/identidad.h"
#include "modelo/tiempo.h"

namespace agente {

std::string marca_de_tiempo(Instante ahora) {
  std::string marca = serializar_fecha_segundos(ahora);
  std::erase(marca, ':');
  return marca;
}

std::string aviso_cola_apartada(const std::filesystem::path& apartada) {
  return std::string(AVISO_COLA_DANADA) + utf8_de(apartada.filename()) + std::string(AVISO_COLA_DANADA_FIN);
}

AgenteImpl::AgenteImpl(Config config, Cola cola, ClienteApi api, std::unique_ptr<AlmacenSeguro> almacen,
                       EstadoInterno estado, std::shared_ptr<const Reloj> reloj,
                       std::chrono::milliseconds plazo_detener, std::optional<std::string> aviso_inicio)
    : config_(std::move(config)),
      cola_(std::move(cola)),
      api_(std::move(api)),
      almacen_(std::move(almacen)),
      estado_(std::in_place, std::move(estado)),
      reloj_(std::move(reloj)),
      plazo_detener_(plazo_detener),
      aviso_inicio_(std::move(aviso_inicio)) {}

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

  // A damaged file would otherwise fail every start, with nothing in the program to get out of
  // it: it is set aside (kept, for whoever wants to look at it) and the user is told once.
  auto abierta = Cola::abrir_apartando_danada(dir / std::string(ARCHIVO_COLA),
                                              marca_de_tiempo(reloj->ahora_utc()), opciones.renombrar_cola);
  if (!abierta) return inesperado(std::move(abierta).error());
  Cola cola = std::move(abierta->cola);
  std::optional<std::string> aviso;
  if (abierta->apartada) aviso = aviso_cola_apartada(*abierta->apartada);

  if (!almacen) return inesperado(ErrorApi(ErrorApi::Almacenamiento{"no hay almacen de credenciales"}));
  auto leido = almacen->leer();
  if (!leido) return inesperado(ErrorApi(ErrorApi::Almacenamiento{std::move(leido).error()}));
  std::optional<std::string> token = std::move(leido).value();
  if (token && defecto_del_token(*token)) {
    // The rules that refuse such a token from the server hold for the stored one: it would go
    // out as a broken Authorization header, or not at all, for as long as it is kept. It counts
    // as no token, and goes from the store (best effort) so that the PC can be linked again.
    token.reset();
    (void)almacen->borrar();
  }

  // What the previous run left in the kv table. Only a value that is really absent costs the
  // link: a read that fails (a busy or broken file) keeps the token, and the link waits, without
  // recording, until a cycle reads the values (`AgenteImpl::releer_vinculo`). The set-aside file,
  // if any, stays for whoever wants to look at it.
  auto leidos = leer_valores_vinculo(cola);
  VinculoRestaurado vinculo = leidos ? restaurar_vinculo(*leidos) : VinculoRestaurado{};
  std::optional<std::string> error_lectura;
  if (token && !leidos) {
    error_lectura = leidos.error().texto();
  } else if (token && !vinculo.completo()) {
    token.reset();
    (void)almacen->borrar();
    aviso = aviso ? *aviso + std::string(AVISO_VINCULAR_OTRA_VEZ) : std::string(AVISO_VINCULACION_PERDIDA);
  }
  // Without a token the PC is not linked, whatever kv "perfil" says: the credential may have been
  // removed behind the agent's back, and the name of whoever used the PC before must not show.
  // The row stays: a new link compares it with its own worker.
  PerfilRestaurado perfil = token ? std::move(vinculo.perfil) : PerfilRestaurado{};

  const Instante ahora = reloj->ahora_utc();
  Tramos tramos = Tramos::nuevo(vinculo.politica, ahora);
  const InstanteMonotono ahora_monotono = reloj->ahora_monotono();

  EstadoInterno estado{
      .tramos = std::move(tramos),
      .politica = std::move(vinculo.politica),
      .token = std::move(token),
      .agente_id = std::move(perfil.agente_id),
      .trabajador = std::move(perfil.trabajador),
      .municipalidad = std::move(perfil.municipalidad),
      .slug = std::move(vinculo.slug),
      .ultimo_error = std::nullopt,
      .proximo_intento = ahora_monotono,
      .fallos = 0,
      .proximo_latido = ahora_monotono,
      .ultimo_intento_captura = std::nullopt,
      .ultimo_latido = std::nullopt,
      .ultima_captura = std::nullopt,
      .permisos = Permisos{},
      .en_linea = false,
      .revocado = vinculo.revocado,
      .politica_pendiente = true,
      .sesion_iniciada = false,
      .dominios_soportados = config.dominiosSoportados,
      .vinculacion = std::nullopt,
      .error_vinculacion = std::nullopt,
      .aviso_aceptado = std::move(vinculo.aviso_aceptado),
      .vinculo_sin_leer = error_lectura.has_value(),
      .fallos_reparacion = 0,
      .proxima_reparacion = ahora_monotono,
      .error_grabacion = std::move(error_lectura),
  };

  auto agente = std::shared_ptr<AgenteImpl>(new AgenteImpl(
      std::move(config), std::move(cola), std::move(api).value(), std::move(almacen), std::move(estado),
      std::move(reloj), opciones.plazo_detener.value_or(PLAZO_DETENER), std::move(aviso)));
  // What an earlier run left in the capture folder and nothing will upload: partial files of
  // captures it was stopped while storing, and files whose rows are gone (a run stopped between
  // dropping rows and their files).
  agente->borrar_capturas_a_medias();
  agente->borrar_capturas_descartadas();
  return agente;
}

}  // namespace agente
