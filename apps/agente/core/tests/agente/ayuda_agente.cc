#include "ayuda_agente.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <string_view>
#include <system_error>
#include <utility>

#include "agente/rutas.h"
#include "cola/cola.h"

#include "api/ajustes_prueba.h"
#include "modelo/tiempo.h"

namespace agente::pruebas {

std::vector<std::string> ids_del_lote(const Solicitud& solicitud) {
  // Parsed into a variable first: a range-for over a member of a temporary would dangle.
  const nlohmann::json cuerpo = nlohmann::json::parse(solicitud.cuerpo);
  std::vector<std::string> ids;
  for (const auto& evento : cuerpo.at("eventos")) ids.push_back(evento.at("id").get<std::string>());
  return ids;
}

Respuesta aceptar_lote(const Solicitud& solicitud) {
  return Respuesta::json(200, nlohmann::json{{"aceptados", ids_del_lote(solicitud)}}.dump());
}

using namespace std::chrono_literals;

// --- AlmacenMemoria ----------------------------------------------------------------------------

class AlmacenMemoria::Almacen final : public AlmacenSeguro {
 public:
  explicit Almacen(std::shared_ptr<Datos> datos) : datos_(std::move(datos)) {}

  Esperado<std::optional<std::string>, std::string> leer() override {
    std::lock_guard<std::mutex> cerrojo(datos_->mutex);
    ++datos_->lecturas;
    datos_->cambio.notify_all();
    if (datos_->fallo_leer) return inesperado(*datos_->fallo_leer);
    return datos_->token;
  }

  Esperado<Nada, std::string> guardar(const std::string& token) override {
    std::function<void()> accion;
    {
      std::lock_guard<std::mutex> cerrojo(datos_->mutex);
      accion = datos_->al_guardar;
    }
    if (accion) accion();
    std::lock_guard<std::mutex> cerrojo(datos_->mutex);
    ++datos_->guardados;
    datos_->cambio.notify_all();
    if (datos_->fallo_guardar) return inesperado(*datos_->fallo_guardar);
    datos_->token = token;
    return Nada{};
  }

  Esperado<Nada, std::string> borrar() override {
    std::function<void()> accion;
    {
      std::lock_guard<std::mutex> cerrojo(datos_->mutex);
      accion = datos_->al_borrar;
    }
    // Counted even when the action throws, so that a test can wait for the attempt.
    struct Contar {
      Datos& d;
      ~Contar() {
        std::lock_guard<std::mutex> cerrojo(d.mutex);
        ++d.borrados;
        d.cambio.notify_all();
      }
    } contar{*datos_};
    if (accion) accion();
    std::lock_guard<std::mutex> cerrojo(datos_->mutex);
    if (datos_->fallo_borrar) return inesperado(*datos_->fallo_borrar);
    datos_->token.reset();
    return Nada{};
  }

 private:
  std::shared_ptr<Datos> datos_;
};

AlmacenMemoria::AlmacenMemoria(std::optional<std::string> token) : datos_(std::make_shared<Datos>()) {
  datos_->token = std::move(token);
}

std::unique_ptr<AlmacenSeguro> AlmacenMemoria::crear() { return std::make_unique<Almacen>(datos_); }

std::optional<std::string> AlmacenMemoria::token() const {
  std::lock_guard<std::mutex> cerrojo(datos_->mutex);
  return datos_->token;
}

void AlmacenMemoria::fijar_token(std::optional<std::string> token) {
  std::lock_guard<std::mutex> cerrojo(datos_->mutex);
  datos_->token = std::move(token);
}

void AlmacenMemoria::fallar_leer(std::optional<std::string> texto) {
  std::lock_guard<std::mutex> cerrojo(datos_->mutex);
  datos_->fallo_leer = std::move(texto);
}

void AlmacenMemoria::fallar_guardar(std::optional<std::string> texto) {
  std::lock_guard<std::mutex> cerrojo(datos_->mutex);
  datos_->fallo_guardar = std::move(texto);
}

void AlmacenMemoria::fallar_borrar(std::optional<std::string> texto) {
  std::lock_guard<std::mutex> cerrojo(datos_->mutex);
  datos_->fallo_borrar = std::move(texto);
}

void AlmacenMemoria::al_borrar(std::function<void()> accion) {
  std::lock_guard<std::mutex> cerrojo(datos_->mutex);
  datos_->al_borrar = std::move(accion);
}

void AlmacenMemoria::al_guardar(std::function<void()> accion) {
  std::lock_guard<std::mutex> cerrojo(datos_->mutex);
  datos_->al_guardar = std::move(accion);
}

int AlmacenMemoria::lecturas() const {
  std::lock_guard<std::mutex> cerrojo(datos_->mutex);
  return datos_->lecturas;
}

int AlmacenMemoria::guardados() const {
  std::lock_guard<std::mutex> cerrojo(datos_->mutex);
  return datos_->guardados;
}

int AlmacenMemoria::borrados() const {
  std::lock_guard<std::mutex> cerrojo(datos_->mutex);
  return datos_->borrados;
}

bool AlmacenMemoria::esperar_borrados(int cantidad, std::chrono::milliseconds plazo) const {
  std::unique_lock<std::mutex> cerrojo(datos_->mutex);
  return datos_->cambio.wait_for(cerrojo, plazo, [&] { return datos_->borrados >= cantidad; });
}

// --- RelojManual -------------------------------------------------------------------------------

Instante inicio_reloj_manual() {
  // 2024-05-06T10:00:00Z
  return Instante(std::chrono::seconds(1'714'989'600));
}

RelojManual::RelojManual() : utc_(inicio_reloj_manual()), monotono_(InstanteMonotono(1h)) {}

Instante RelojManual::ahora_utc() const {
  std::lock_guard<std::mutex> cerrojo(mutex_);
  return utc_;
}

InstanteMonotono RelojManual::ahora_monotono() const {
  std::lock_guard<std::mutex> cerrojo(mutex_);
  return monotono_;
}

void RelojManual::avanzar(std::chrono::nanoseconds d) {
  std::lock_guard<std::mutex> cerrojo(mutex_);
  utc_ += d;
  monotono_ += d;
}

void RelojManual::fijar_utc(Instante t) {
  std::lock_guard<std::mutex> cerrojo(mutex_);
  utc_ = t;
}

void RelojManual::fijar_monotono(InstanteMonotono t) {
  std::lock_guard<std::mutex> cerrojo(mutex_);
  monotono_ = t;
}

// --- Small helpers -----------------------------------------------------------------------------

Politica politica_version(std::int64_t version) {
  Politica p = Politica::por_defecto();
  p.version = version;
  return p;
}

std::vector<Evento> eventos_en_cola(AgenteImpl& agente) {
  std::vector<Evento> eventos;
  auto filas = agente.cola().leer_eventos(1'000'000);
  if (!filas) {
    ADD_FAILURE() << "la cola no se lee: " << filas.error().texto();
    return eventos;
  }
  for (const FilaEvento& fila : *filas) {
    auto evento = Evento::desde_texto(fila.json);
    if (!evento) {
      ADD_FAILURE() << "fila ilegible " << fila.id << ": " << evento.error();
      continue;
    }
    eventos.push_back(std::move(evento).value());
  }
  return eventos;
}

std::vector<std::string> sesiones_en_cola(AgenteImpl& agente) {
  std::vector<std::string> tipos;
  for (const Evento& e : eventos_en_cola(agente)) {
    if (const auto* s = std::get_if<Sesion>(&e.variante())) tipos.emplace_back(s->evento.nombre());
  }
  return tipos;
}

// --- PruebaAgente ------------------------------------------------------------------------------

std::filesystem::path PruebaAgente::dir_datos() const { return carpeta() / "datos"; }

Config PruebaAgente::config_base() const {
  Config config;
  config.urlApi = servidor_.url_base();
  const std::u8string ruta = dir_datos().u8string();
  config.dirDatos = std::string(ruta.begin(), ruta.end());
  config.nombreEquipo = "PC-PRUEBA";
  config.versionAgente = "0.1.0";
  config.versionSo = "10.0.19045";
  config.plataforma = "windows";
  config.dominiosSoportados = false;
  config.intervaloLatidoSeg = 60;
  config.tickMs = 500;
  config.esperaBaseMs = 2000;
  config.esperaMaxMs = 300000;
  return config;
}

OpcionesAgente PruebaAgente::opciones() const {
  OpcionesAgente opciones;
  opciones.reloj = reloj_;
  AjustesPrueba ajustes;
  ajustes.espera_cabeceras = 3s;
  ajustes.espera_cuerpo = 3s;
  // No proxy from the machine running the tests.
  ajustes.entorno = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  opciones.ajustes_api = std::move(ajustes);
  opciones.renombrar_cola = renombrar_cola_;
  return opciones;
}

std::shared_ptr<AgenteImpl> PruebaAgente::crear() { return crear(config_base()); }

std::shared_ptr<AgenteImpl> PruebaAgente::crear(Config config) {
  auto agente = AgenteImpl::crear(std::move(config), almacen_.crear(), opciones());
  if (!agente) {
    ADD_FAILURE() << "Agente::nuevo: " << agente.error().texto();
    return nullptr;
  }
  return std::move(agente).value();
}

std::shared_ptr<AgenteImpl> PruebaAgente::crear_vinculado() { return crear_vinculado(config_base()); }

void plantar_vinculo(const std::filesystem::path& dir_datos) {
  const std::filesystem::path ruta = dir_datos / "cola.sqlite3";
  std::error_code ec;
  if (std::filesystem::exists(ruta, ec)) {
    // A file a test damaged on purpose is the agent's to find as it is.
    std::ifstream archivo(ruta, std::ios::binary);
    std::string cabecera(16, '\0');
    archivo.read(cabecera.data(), static_cast<std::streamsize>(cabecera.size()));
    if (!std::filesystem::is_regular_file(ruta, ec) ||
        (archivo.gcount() > 0 && cabecera != std::string_view("SQLite format 3\0", 16))) {
      return;
    }
  }
  auto cola = Cola::abrir(ruta);
  if (!cola) {
    ADD_FAILURE() << "plantar_vinculo: " << cola.error().texto();
    return;
  }
  for (const auto& [clave, valor] : VALORES_VINCULO_PRUEBA) {
    if (!cola->leer_kv(clave)) {
      EXPECT_TRUE(cola->guardar_kv(clave, valor)) << clave;
    }
  }
}

std::shared_ptr<AgenteImpl> PruebaAgente::crear_vinculado(Config config) {
  almacen_.fijar_token(std::string(TOKEN_PRUEBA));
  plantar_vinculo(ruta_desde_utf8(config.dirDatos));
  return crear(std::move(config));
}

std::vector<Solicitud> PruebaAgente::solicitudes_a(std::string_view ruta) const {
  std::vector<Solicitud> elegidas;
  for (Solicitud& s : servidor_.solicitudes()) {
    if (s.ruta() == ruta) elegidas.push_back(std::move(s));
  }
  return elegidas;
}

}  // namespace agente::pruebas
