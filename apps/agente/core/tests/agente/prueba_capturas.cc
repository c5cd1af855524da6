// Screen captures: when one is due, how a JPEG is stored, the upload phase against the fake
// server, and the removal of capture files whose rows were dropped. Time is moved by hand and
// cycles are driven directly.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "agente/agente_impl.h"
#include "agente/capturas.h"
#include "ayuda_agente.h"

namespace agente::pruebas {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const std::string kPolitica(RUTA_POLITICA);
const std::string kLatido(RUTA_LATIDO);
const std::string kCapturas(RUTA_CAPTURAS);

Instante utc(int anio, unsigned mes, unsigned dia, int hora, int minuto, int segundo = 0) {
  using namespace std::chrono;
  return sys_days{year{anio} / month{mes} / day{dia}} + hours{hora} + minutes{minuto} + seconds{segundo};
}

std::vector<std::uint8_t> jpeg_de(std::size_t largo, std::uint8_t semilla = 7) {
  std::vector<std::uint8_t> bytes(largo);
  for (std::size_t i = 0; i < largo; ++i) bytes[i] = static_cast<std::uint8_t>(semilla + i * 31);
  return bytes;
}

std::string como_texto(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::string leer(const std::filesystem::path& ruta) {
  std::ifstream entrada(ruta, std::ios::binary);
  return std::string{std::istreambuf_iterator<char>(entrada), std::istreambuf_iterator<char>()};
}

// One part of a multipart/form-data body.
struct Parte {
  std::string nombre;
  std::optional<std::string> archivo;
  std::string tipo;
  std::string datos;
};

std::string parametro(const std::string& cabecera, const std::string& clave) {
  const std::string buscado = clave + "=\"";
  const auto i = cabecera.find(buscado);
  if (i == std::string::npos) return {};
  const auto inicio = i + buscado.size();
  return cabecera.substr(inicio, cabecera.find('"', inicio) - inicio);
}

std::vector<Parte> partes_de(const Solicitud& solicitud) {
  const std::string tipo = solicitud.cabeceras.valor("Content-Type");
  const std::string marca = "boundary=";
  const auto i = tipo.find(marca);
  if (i == std::string::npos) return {};
  std::string limite = tipo.substr(i + marca.size());
  if (!limite.empty() && limite.front() == '"') limite = limite.substr(1, limite.size() - 2);
  const std::string separador = "--" + limite;
  std::vector<Parte> partes;
  const std::string& cuerpo = solicitud.cuerpo;
  std::size_t pos = cuerpo.find(separador);
  while (pos != std::string::npos) {
    pos += separador.size();
    if (cuerpo.compare(pos, 2, "--") == 0) break;
    pos += 2;  // CRLF after the boundary
    const auto fin_cabeceras = cuerpo.find("\r\n\r\n", pos);
    const auto siguiente = cuerpo.find("\r\n" + separador, fin_cabeceras);
    if (fin_cabeceras == std::string::npos || siguiente == std::string::npos) break;
    Parte parte;
    std::size_t linea = pos;
    while (linea < fin_cabeceras) {
      const auto fin_linea = std::min(cuerpo.find("\r\n", linea), fin_cabeceras);
      const std::string texto = cuerpo.substr(linea, fin_linea - linea);
      if (texto.rfind("Content-Disposition:", 0) == 0) {
        parte.nombre = parametro(texto, "name");
        if (texto.find("filename=") != std::string::npos) parte.archivo = parametro(texto, "filename");
      } else if (texto.rfind("Content-Type:", 0) == 0) {
        parte.tipo = texto.substr(texto.find(':') + 2);
      }
      linea = fin_linea + 2;
    }
    parte.datos = cuerpo.substr(fin_cabeceras + 4, siguiente - fin_cabeceras - 4);
    partes.push_back(std::move(parte));
    pos = siguiente + 2;
  }
  return partes;
}

// The ids in the upload requests, in order.
std::vector<std::string> ids_subidos(const std::vector<Solicitud>& solicitudes) {
  std::vector<std::string> ids;
  for (const Solicitud& s : solicitudes) {
    for (const Parte& p : partes_de(s)) {
      if (p.nombre == "id") ids.push_back(p.datos);
    }
  }
  return ids;
}

Politica politica_con_capturas() {
  Politica p = Politica::por_defecto();
  p.capturas.habilitadas = true;
  p.capturas.soloEnJornada = false;
  p.capturas.intervaloMin = 15;
  p.permitirPausa = true;
  return p;
}

class CapturasAgente : public PruebaAgente {
 protected:
  std::filesystem::path carpeta() const { return dir_datos() / "capturas"; }

  // Linked, captures enabled every 15 minutes at any hour, the screen may be recorded.
  std::shared_ptr<AgenteImpl> crear_listo(Politica politica = politica_con_capturas()) {
    auto agente = crear_vinculado();
    if (!agente) return nullptr;
    {
      auto estado = agente->bloquear_estado();
      estado->politica = std::move(politica);
      estado->permisos.grabacionPantalla = true;
    }
    return agente;
  }

  // The file names in the capture folder, sorted.
  std::vector<std::string> archivos() const {
    std::vector<std::string> nombres;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(carpeta(), ec)) {
      nombres.push_back(e.path().filename().string());
    }
    std::sort(nombres.begin(), nombres.end());
    return nombres;
  }

  // Stores n captures, a millisecond apart, and answers their ids oldest first (ULIDs sort by
  // their millisecond).
  std::vector<std::string> guardar(AgenteImpl& agente, int n) {
    for (int i = 0; i < n; ++i) {
      EXPECT_TRUE(agente.guardar_captura(jpeg_de(100 + i, static_cast<std::uint8_t>(i)), i));
      reloj().avanzar(1ms);
    }
    std::vector<std::string> ids;
    for (const std::string& nombre : archivos()) ids.push_back(nombre.substr(0, 26));
    return ids;
  }

  void servidor_al_dia() {
    servidor().responder("GET", kPolitica, Respuesta::json(200, "{}"));
    servidor().responder("POST", kLatido, Respuesta::json(200, "{}"));
  }

  std::vector<Solicitud> subidas() const { return solicitudes_a(RUTA_CAPTURAS); }
};

// --- Is a capture due -------------------------------------------------------------------------

struct CasoPuerta {
  const char* nombre;
  std::function<void(AgenteImpl&, EstadoInterno&)> preparar;
  bool debida;
};

void PrintTo(const CasoPuerta& caso, std::ostream* os) { *os << caso.nombre; }

class CapturasPuertas : public CapturasAgente, public ::testing::WithParamInterface<CasoPuerta> {};

void insertar_filas(AgenteImpl& agente, int n) {
  for (int i = 0; i < n; ++i) {
    const std::string id = "01HZ" + std::string(20, '0') + (i < 10 ? "0" : "") + std::to_string(i);
    ASSERT_TRUE(agente.cola().insertar_captura(
        CapturaPendiente{id, "/no/existe/" + id + ".jpg", "2024-05-06T09:00:00.000Z", 0}));
  }
}

TEST_P(CapturasPuertas, CadaPuertaDecide) {
  auto agente = crear_listo();
  ASSERT_TRUE(agente);
  {
    auto estado = agente->bloquear_estado();
    GetParam().preparar(*agente, *estado);
  }
  EXPECT_EQ(agente->debe_capturar(), GetParam().debida);
}

const CasoPuerta kPuertas[] = {
    {"TodoEnOrden", [](AgenteImpl&, EstadoInterno&) {}, true},
    {"SinToken", [](AgenteImpl&, EstadoInterno& e) { e.token.reset(); }, false},
    {"VinculoSinLeer", [](AgenteImpl&, EstadoInterno& e) { e.vinculo_sin_leer = true; }, false},
    {"Revocado", [](AgenteImpl&, EstadoInterno& e) { e.revocado = true; }, false},
    {"Deshabilitadas", [](AgenteImpl&, EstadoInterno& e) { e.politica.capturas.habilitadas = false; }, false},
    {"SinPermiso", [](AgenteImpl&, EstadoInterno& e) { e.permisos.grabacionPantalla = false; }, false},
    {"AvisoPendiente", [](AgenteImpl&, EstadoInterno& e) { e.politica.avisoAceptado = false; }, false},
    {"Pausado",
     [](AgenteImpl&, EstadoInterno& e) {
       (void)e.tramos.evento_sesion(TipoEventoSesion::pausa, inicio_reloj_manual());
     },
     false},
    {"Bloqueado",
     [](AgenteImpl&, EstadoInterno& e) {
       (void)e.tramos.evento_sesion(TipoEventoSesion::bloqueo, inicio_reloj_manual());
     },
     false},
    {"Suspendido",
     [](AgenteImpl&, EstadoInterno& e) {
       (void)e.tramos.evento_sesion(TipoEventoSesion::suspension, inicio_reloj_manual());
     },
     false},
    {"DiecinueveEsperan", [](AgenteImpl& a, EstadoInterno&) { insertar_filas(a, 19); }, true},
    {"VeinteEsperan", [](AgenteImpl& a, EstadoInterno&) { insertar_filas(a, 20); }, false},
    {"FueraDeJornada",
     [](AgenteImpl&, EstadoInterno& e) {
       e.politica.capturas.soloEnJornada = true;
       e.politica.jornada = Jornada{"UTC", {1, 2, 3, 4, 5}, "11:00", "17:00"};  // 10:00Z, a Monday
     },
     false},
    {"FueraDeJornadaSinExigirla",
     [](AgenteImpl&, EstadoInterno& e) {
       e.politica.jornada = Jornada{"UTC", {1}, "11:00", "17:00"};
     },
     true},
    {"EnJornada",
     [](AgenteImpl&, EstadoInterno& e) {
       e.politica.capturas.soloEnJornada = true;
       e.politica.jornada = Jornada{"UTC", {1}, "10:00", "17:00"};
     },
     true},
};

INSTANTIATE_TEST_SUITE_P(Capturas, CapturasPuertas, ::testing::ValuesIn(kPuertas),
                         [](const auto& info) { return std::string(info.param.nombre); });

// The notice: the server's word first, then the version accepted at enrolment, as the agent
// holds it.
struct CasoAviso {
  const char* nombre;
  bool vinculado;
  std::optional<bool> aceptado_servidor;
  std::optional<std::string> aceptado;
  std::string version;
  bool requiere;
};

void PrintTo(const CasoAviso& caso, std::ostream* os) { *os << caso.nombre; }

class CapturasAviso : public CapturasAgente, public ::testing::WithParamInterface<CasoAviso> {};

TEST_P(CapturasAviso, RequiereAviso) {
  const CasoAviso& caso = GetParam();
  auto agente = crear_listo();
  ASSERT_TRUE(agente);
  auto estado = agente->bloquear_estado();
  if (!caso.vinculado) estado->token.reset();
  estado->aviso_aceptado = caso.aceptado;
  estado->politica.avisoAceptado = caso.aceptado_servidor;
  estado->politica.avisoVersion = caso.version;
  EXPECT_EQ(estado->requiere_aviso(), caso.requiere);
}

const CasoAviso kAvisos[] = {
    {"SinVincularNunca", false, false, "v1", "v2", false},
    {"ServidorDiceNoAunqueKvCoincida", true, false, "v2", "v2", true},
    {"ServidorDiceSiAunqueKvDifiera", true, true, "v1", "v2", false},
    // Nothing says the notice named was accepted: the gate stays shut.
    {"SinAceptada", true, std::nullopt, std::nullopt, "v2", true},
    {"SinAceptadaNiVersion", true, std::nullopt, std::nullopt, "", false},
    {"VersionVacia", true, std::nullopt, "v1", "", false},
    {"AceptadaCoincide", true, std::nullopt, "v2", "v2", false},
    {"AceptadaDifiere", true, std::nullopt, "v1", "v2", true},
    {"AceptadaDifiereEnMayusculas", true, std::nullopt, "V2", "v2", true},
};

INSTANTIATE_TEST_SUITE_P(Capturas, CapturasAviso, ::testing::ValuesIn(kAvisos),
                         [](const auto& info) { return std::string(info.param.nombre); });

// What the agent holds decides, not a read of the queue: a queue that cannot be read (damaged,
// closed) neither opens the gate nor makes an accepted notice look outdated.
TEST_F(CapturasAgente, LaPuertaDelAvisoNoDependeDeLeerLaCola) {
  for (const char* aceptada : {"2", "1"}) {
    SCOPED_TRACE(aceptada);
    Politica politica = politica_con_capturas();
    politica.avisoVersion = "2";
    auto agente = crear_listo(politica);
    ASSERT_TRUE(agente);
    agente->bloquear_estado()->aviso_aceptado = aceptada;
    const bool requiere = std::string(aceptada) != "2";
    EXPECT_EQ(agente->estado().requiereAviso, requiere);
    ASSERT_TRUE(agente->cola().cerrar());
    EXPECT_FALSE(agente->cola().leer_kv("slug"));
    EXPECT_EQ(agente->estado().requiereAviso, requiere);
    EXPECT_EQ(agente->debe_capturar(), !requiere);
  }
}

TEST_F(CapturasAgente, UnSiEsperaUnMinutoAunqueNoSeGuardeNada) {
  auto agente = crear_listo();
  ASSERT_TRUE(agente);
  EXPECT_TRUE(agente->debe_capturar());
  reloj().avanzar(30s);
  EXPECT_FALSE(agente->debe_capturar());
  reloj().avanzar(29s + 999ms);
  EXPECT_FALSE(agente->debe_capturar());
  reloj().avanzar(1ms);
  EXPECT_TRUE(agente->debe_capturar());
  // Only the monotonic face counts for the attempt guard.
  reloj().fijar_utc(inicio_reloj_manual() + 1h);
  EXPECT_FALSE(agente->debe_capturar());
}

struct CasoIntervalo {
  const char* nombre;
  std::uint32_t intervalo_min;
  std::chrono::milliseconds despues;
  bool debida;
};

void PrintTo(const CasoIntervalo& caso, std::ostream* os) { *os << caso.nombre; }

class CapturasIntervalo : public CapturasAgente, public ::testing::WithParamInterface<CasoIntervalo> {};

TEST_P(CapturasIntervalo, DesdeLaUltimaGuardada) {
  Politica p = politica_con_capturas();
  p.capturas.intervaloMin = GetParam().intervalo_min;
  auto agente = crear_listo(p);
  ASSERT_TRUE(agente);
  ASSERT_TRUE(agente->guardar_captura(jpeg_de(10), 0));  // at 10:00:00
  reloj().avanzar(GetParam().despues);
  EXPECT_EQ(agente->debe_capturar(), GetParam().debida);
}

const CasoIntervalo kIntervalos[] = {
    {"CeroEsUnMinutoAntes", 0, 59999ms, false},
    {"CeroEsUnMinuto", 0, 60000ms, true},
    {"QuinceAntes", 15, 15min - 1ms, false},
    {"QuinceJusto", 15, 15min, true},
    {"EnormeNoDesborda", 4294967295u, 24h * 365 * 100, false},
};

INSTANTIATE_TEST_SUITE_P(Capturas, CapturasIntervalo, ::testing::ValuesIn(kIntervalos),
                         [](const auto& info) { return std::string(info.param.nombre); });

TEST_F(CapturasAgente, ConElRelojAtrasadoEsperaAQueVuelvaAPasarLaUltima) {
  auto agente = crear_listo();
  ASSERT_TRUE(agente);
  ASSERT_TRUE(agente->guardar_captura(jpeg_de(10), 0));  // 10:00:00
  reloj().avanzar(2min);
  reloj().fijar_utc(inicio_reloj_manual() - 1h);
  EXPECT_FALSE(agente->debe_capturar());
  reloj().fijar_utc(inicio_reloj_manual() + 15min - 1ms);
  EXPECT_FALSE(agente->debe_capturar());
  reloj().fijar_utc(inicio_reloj_manual() + 15min);
  EXPECT_TRUE(agente->debe_capturar());
}

// Working hours 08:00 to 17:00, Monday to Friday, across each zone's daylight-saving changes
// of 2024.
struct CasoJornada {
  const char* nombre;
  const char* zona;
  Instante instante;
  bool debida;
};

void PrintTo(const CasoJornada& caso, std::ostream* os) { *os << caso.nombre; }

class CapturasJornada : public CapturasAgente, public ::testing::WithParamInterface<CasoJornada> {};

TEST_P(CapturasJornada, LaHoraLocalVigenteDecide) {
  Politica p = politica_con_capturas();
  p.capturas.soloEnJornada = true;
  p.jornada = Jornada{GetParam().zona, {1, 2, 3, 4, 5}, "08:00", "17:00"};
  reloj().fijar_utc(GetParam().instante);
  auto agente = crear_listo(p);
  ASSERT_TRUE(agente);
  EXPECT_EQ(agente->debe_capturar(), GetParam().debida);
}

const CasoJornada kJornadas[] = {
    // Santiago: -03 until Saturday 6 April 2024, -04 until Sunday 8 September 2024.
    {"SantiagoViernesVeranoAntes", "America/Santiago", utc(2024, 4, 5, 10, 59, 59), false},
    {"SantiagoViernesVeranoEntra", "America/Santiago", utc(2024, 4, 5, 11, 0), true},
    {"SantiagoLunesInviernoAntes", "America/Santiago", utc(2024, 4, 8, 11, 59, 59), false},
    {"SantiagoLunesInviernoEntra", "America/Santiago", utc(2024, 4, 8, 12, 0), true},
    {"SantiagoLunesInviernoSale", "America/Santiago", utc(2024, 4, 8, 21, 0), false},
    {"SantiagoViernesInviernoUltimo", "America/Santiago", utc(2024, 9, 6, 20, 59, 59), true},
    {"SantiagoLunesVeranoEntra", "America/Santiago", utc(2024, 9, 9, 11, 0), true},
    {"SantiagoLunesVeranoSale", "America/Santiago", utc(2024, 9, 9, 20, 0), false},
    // Madrid: +01 until Sunday 31 March 2024, +02 until Sunday 27 October 2024.
    {"MadridViernesInviernoEntra", "Europe/Madrid", utc(2024, 3, 29, 7, 0), true},
    {"MadridViernesInviernoAntes", "Europe/Madrid", utc(2024, 3, 29, 6, 59, 59), false},
    {"MadridLunesVeranoEntra", "Europe/Madrid", utc(2024, 4, 1, 6, 0), true},
    {"MadridLunesVeranoAntes", "Europe/Madrid", utc(2024, 4, 1, 5, 59, 59), false},
    {"MadridLunesVeranoSale", "Europe/Madrid", utc(2024, 4, 1, 15, 0), false},
    {"MadridViernesVeranoUltimo", "Europe/Madrid", utc(2024, 10, 25, 14, 59, 59), true},
    {"MadridLunesInviernoAntes", "Europe/Madrid", utc(2024, 10, 28, 6, 59, 59), false},
    {"MadridLunesInviernoEntra", "Europe/Madrid", utc(2024, 10, 28, 7, 0), true},
    {"MadridLunesInviernoSale", "Europe/Madrid", utc(2024, 10, 28, 16, 0), false},
    {"MadridDomingo", "Europe/Madrid", utc(2024, 3, 31, 10, 0), false},
};

INSTANTIATE_TEST_SUITE_P(Capturas, CapturasJornada, ::testing::ValuesIn(kJornadas),
                         [](const auto& info) { return std::string(info.param.nombre); });

// --- Storing ----------------------------------------------------------------------------------

TEST_F(CapturasAgente, GuardaLosBytesTalCualYSuFila) {
  auto agente = crear_vinculado();  // captures off in its policy: storing does not look at it
  ASSERT_TRUE(agente);
  const auto bytes = jpeg_de(TAMANO_MAXIMO_CAPTURA);
  ASSERT_TRUE(agente->guardar_captura(bytes, -3));

  const auto fila = agente->cola().captura_mas_antigua();
  ASSERT_TRUE(fila);
  EXPECT_EQ(fila->id.size(), 26u);
  EXPECT_EQ(fila->tomada_en, "2024-05-06T10:00:00.000Z");
  EXPECT_EQ(fila->pantalla, -3);
  const std::filesystem::path esperada = carpeta() / (fila->id + ".jpg");
  EXPECT_EQ(std::filesystem::path(fila->ruta), esperada);
  EXPECT_THAT(archivos(), ElementsAre(fila->id + ".jpg"));
  EXPECT_EQ(leer(esperada), como_texto(bytes));
  EXPECT_EQ(agente->bloquear_estado()->ultima_captura, inicio_reloj_manual());
}

// A capture the host took just before an unlink or a revocation emptied the queue arrives after
// it: it must not stay to be uploaded under the next link.
TEST_F(CapturasAgente, SinVinculoNoSeGuardaNiQuedaArchivo) {
  const std::vector<std::pair<const char*, void (*)(EstadoInterno&)>> casos = {
      {"sin token", [](EstadoInterno& e) { e.token.reset(); }},
      {"revocado", [](EstadoInterno& e) { e.revocado = true; }},
  };
  for (const auto& [nombre, preparar] : casos) {
    auto agente = crear_listo();
    ASSERT_TRUE(agente);
    preparar(*agente->bloquear_estado());
    auto r = agente->guardar_captura(jpeg_de(10), 0);
    ASSERT_FALSE(r) << nombre;
    EXPECT_EQ(r.error(), ErrorApi(ErrorApi::Otro{"el equipo no esta vinculado: la captura se descarta"}))
        << nombre;
    EXPECT_EQ(agente->cola().contar_capturas(), 0) << nombre;
    EXPECT_THAT(archivos(), IsEmpty()) << nombre;
    EXPECT_FALSE(agente->bloquear_estado()->ultima_captura) << nombre;
  }
}

TEST_F(CapturasAgente, UnaImagenMayorADosMegasNoSeGuarda) {
  auto agente = crear_listo();
  ASSERT_TRUE(agente);
  auto r = agente->guardar_captura(jpeg_de(TAMANO_MAXIMO_CAPTURA + 1), 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorApi(ErrorApi::Otro{"captura mayor a 2 MB"}));
  EXPECT_EQ(agente->cola().contar_capturas(), 0);
  EXPECT_THAT(archivos(), IsEmpty());
  EXPECT_FALSE(agente->bloquear_estado()->ultima_captura);
}

TEST_F(CapturasAgente, SinCarpetaPosibleFallaComoAlmacenamiento) {
  auto agente = crear_listo();
  ASSERT_TRUE(agente);
  std::ofstream(carpeta()) << "no soy una carpeta";
  auto r = agente->guardar_captura(jpeg_de(10), 0);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().es<ErrorApi::Almacenamiento>());
  EXPECT_EQ(agente->cola().contar_capturas(), 0);
}

TEST_F(CapturasAgente, UnaFilaQueNoSeInsertaNoDejaArchivo) {
  auto agente = crear_listo();
  ASSERT_TRUE(agente);
  {
    sqlite3* db = nullptr;
    const std::u8string ruta = (dir_datos() / "cola.sqlite3").u8string();
    ASSERT_EQ(sqlite3_open(reinterpret_cast<const char*>(ruta.c_str()), &db), SQLITE_OK);
    const int rc = sqlite3_exec(
        db,
        "CREATE TRIGGER sin_lugar BEFORE INSERT ON capturas BEGIN SELECT RAISE(ABORT, 'disco lleno'); END;",
        nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK);
  }
  auto r = agente->guardar_captura(jpeg_de(10), 0);
  ASSERT_FALSE(r);
  ASSERT_TRUE(r.error().es<ErrorApi::Almacenamiento>());
  EXPECT_THAT(r.error().como<ErrorApi::Almacenamiento>()->texto, HasSubstr("disco lleno"));
  EXPECT_THAT(archivos(), IsEmpty());
  EXPECT_FALSE(agente->bloquear_estado()->ultima_captura);
}

// --- Uploading --------------------------------------------------------------------------------

TEST_F(CapturasAgente, CincoPorCicloLaMasAntiguaPrimeroConSusPartes) {
  servidor_al_dia();
  servidor().responder("POST", kCapturas, Respuesta::json(201, "{}"));
  auto agente = crear_listo();
  ASSERT_TRUE(agente);
  ASSERT_TRUE(agente->guardar_captura(jpeg_de(50, 1), -2));
  const auto primera = agente->cola().captura_mas_antigua();
  ASSERT_TRUE(primera);
  reloj().avanzar(1ms);
  for (int i = 1; i < 7; ++i) {
    ASSERT_TRUE(agente->guardar_captura(jpeg_de(50), i));
    reloj().avanzar(1ms);
  }

  agente->ciclo_sincronizacion(false);
  auto enviadas = subidas();
  ASSERT_EQ(enviadas.size(), 5u);
  EXPECT_EQ(agente->cola().contar_capturas(), 2);
  EXPECT_EQ(archivos().size(), 2u);

  const auto partes = partes_de(enviadas[0]);
  ASSERT_EQ(partes.size(), 4u);
  EXPECT_EQ(enviadas[0].cabeceras.valor("Authorization"), "Agent tok-prueba-1");
  EXPECT_EQ(partes[0].nombre, "id");
  EXPECT_EQ(partes[0].datos, primera->id);
  EXPECT_EQ(partes[1].nombre, "tomadaEn");
  EXPECT_EQ(partes[1].datos, "2024-05-06T10:00:00.000Z");
  EXPECT_EQ(partes[2].nombre, "pantalla");
  EXPECT_EQ(partes[2].datos, "-2");
  EXPECT_EQ(partes[3].nombre, "archivo");
  EXPECT_EQ(partes[3].archivo, "captura.jpg");
  EXPECT_EQ(partes[3].tipo, "image/jpeg");
  EXPECT_EQ(partes[3].datos, como_texto(jpeg_de(50, 1)));
  std::vector<std::string> tomadas;
  for (const auto& s : enviadas) tomadas.push_back(partes_de(s)[1].datos);
  EXPECT_TRUE(std::is_sorted(tomadas.begin(), tomadas.end()));

  agente->ciclo_sincronizacion(false);
  EXPECT_EQ(subidas().size(), 7u);
  EXPECT_EQ(agente->cola().contar_capturas(), 0);
  EXPECT_THAT(archivos(), IsEmpty());
  auto estado = agente->bloquear_estado();
  EXPECT_TRUE(estado->en_linea);
  EXPECT_FALSE(estado->ultimo_error);
}

// A cycle that finds nothing queued reads no capture afterwards unless it talked to the server
// meanwhile: a capture stored while the heartbeat (false) or an event batch (true) was under
// way still goes in the same cycle.
class CapturaDuranteElCiclo : public CapturasAgente, public ::testing::WithParamInterface<bool> {};

TEST_P(CapturaDuranteElCiclo, SaleEnEseMismoCiclo) {
  const bool con_evento = GetParam();
  servidor().responder("GET", kPolitica, Respuesta::json(200, "{}"));
  if (con_evento) servidor().responder("POST", kLatido, Respuesta::json(200, "{}"));
  servidor().responder("POST", kCapturas, Respuesta::json(201, "{}"));
  auto agente = crear_listo();
  ASSERT_TRUE(agente);
  std::weak_ptr<Agente> debil = agente;
  const std::string ruta = con_evento ? std::string(RUTA_EVENTOS) : kLatido;
  servidor().manejar("POST", ruta, [debil, con_evento](const Solicitud& s) {
    if (auto a = debil.lock()) {
      EXPECT_TRUE(a->guardar_captura(jpeg_de(40), 0));
    }
    if (!con_evento) return Respuesta::json(200, "{}");
    const auto i = s.cuerpo.find("\"id\":\"");
    return Respuesta::json(200, "{\"aceptados\":[\"" + s.cuerpo.substr(i + 6, 26) + "\"]}");
  });
  if (con_evento) {
    ASSERT_TRUE(agente->cola().encolar_eventos({Evento(
        Inactividad{"01HZ00000000000000000000E1", inicio_reloj_manual(), inicio_reloj_manual() + 5s})}));
  }

  agente->ciclo_sincronizacion(false);

  EXPECT_EQ(subidas().size(), 1u);
  EXPECT_EQ(agente->cola().conteos(), (ConteosCola{0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Fases, CapturaDuranteElCiclo, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "LoteDeEventos" : "Latido"; });

TEST_F(CapturasAgente, UnArchivoBorradoAManoSeDescartaSinEnvioYCuentaEntreLasCinco) {
  servidor_al_dia();
  servidor().responder("POST", kCapturas, Respuesta::json(200, "{}"));
  auto agente = crear_listo();
  ASSERT_TRUE(agente);
  ASSERT_TRUE(agente->guardar_captura(jpeg_de(20), 0));
  const auto perdida = agente->cola().captura_mas_antigua();
  ASSERT_TRUE(perdida);
  for (int i = 0; i < 5; ++i) {
    reloj().avanzar(1ms);
    ASSERT_TRUE(agente->guardar_captura(jpeg_de(20), 0));
  }
  std::filesystem::remove(perdida->ruta);

  agente->ciclo_sincronizacion(false);
  const auto enviadas = subidas();
  EXPECT_EQ(enviadas.size(), 4u);
  for (const auto& id : ids_subidos(enviadas)) EXPECT_NE(id, perdida->id);
  EXPECT_EQ(agente->cola().contar_capturas(), 1);
  EXPECT_FALSE(agente->bloquear_estado()->ultimo_error);
}

TEST_F(CapturasAgente, Un403DeshabilitadasDejaElErrorPideLaPoliticaYSigueConLaSiguiente) {
  servidor_al_dia();
  servidor().responder(
      "POST", kCapturas,
      Respuesta::json(403, R"({"error":{"code":"CAPTURAS_DESHABILITADAS","message":"no"}})"));
  servidor().responder("POST", kCapturas, Respuesta::json(200, "{}"));
  auto agente = crear_listo();
  ASSERT_TRUE(agente);
  guardar(*agente, 2);

  agente->ciclo_sincronizacion(false);
  EXPECT_EQ(subidas().size(), 2u);
  EXPECT_EQ(agente->cola().contar_capturas(), 0);
  EXPECT_THAT(archivos(), IsEmpty());
  {
    auto estado = agente->bloquear_estado();
    EXPECT_EQ(estado->ultimo_error, "captura rechazada: CAPTURAS_DESHABILITADAS");
    EXPECT_TRUE(estado->politica_pendiente);
    EXPECT_EQ(estado->fallos, 0u);
  }
  const auto politicas = solicitudes_a(RUTA_POLITICA).size();
  agente->ciclo_sincronizacion(false);
  EXPECT_EQ(solicitudes_a(RUTA_POLITICA).size(), politicas + 1);
}

TEST_F(CapturasAgente, Un403ConOtroCodigoConservaLaCapturaYEsperaSinPedirLaPolitica) {
  servidor_al_dia();
  servidor().responder("POST", kCapturas, Respuesta::vacia(403));
  auto agente = crear_listo();
  ASSERT_TRUE(agente);
  guardar(*agente, 1);
  agente->ciclo_sincronizacion(false);
  auto estado = agente->bloquear_estado();
  EXPECT_EQ(estado->ultimo_error, "la API respondio 403 : ");
  EXPECT_EQ(estado->fallos, 1u);
  EXPECT_FALSE(estado->politica_pendiente);
  EXPECT_EQ(agente->cola().contar_capturas(), 1);
  EXPECT_EQ(archivos().size(), 1u);
}

struct CasoFallo {
  const char* nombre;
  int status;
  bool conservada;
};

void PrintTo(const CasoFallo& caso, std::ostream* os) { *os << caso.nombre; }

class CapturasFallo : public CapturasAgente, public ::testing::WithParamInterface<CasoFallo> {};

TEST_P(CapturasFallo, SegunElStatus) {
  servidor_al_dia();
  servidor().responder("POST", kCapturas,
                       Respuesta::json(GetParam().status, R"({"error":{"code":"X","message":"y"}})"));
  auto agente = crear_listo();
  ASSERT_TRUE(agente);
  guardar(*agente, 2);

  agente->ciclo_sincronizacion(false);
  auto estado = agente->bloquear_estado();
  if (GetParam().conservada) {
    // The cycle ends at the first failure; both captures wait for a later one.
    EXPECT_EQ(subidas().size(), 1u);
    EXPECT_EQ(agente->cola().contar_capturas(), 2);
    EXPECT_EQ(archivos().size(), 2u);
    EXPECT_EQ(estado->fallos, 1u);
    EXPECT_TRUE(estado->ultimo_error);
  } else {
    EXPECT_EQ(subidas().size(), 2u);
    EXPECT_EQ(agente->cola().contar_capturas(), 0);
    EXPECT_THAT(archivos(), IsEmpty());
    EXPECT_EQ(estado->fallos, 0u);
    EXPECT_FALSE(estado->ultimo_error);
  }
}

// Only a refusal of the image itself drops it; any other 4xx may be about a proxy, a route or
// the credentials, and the capture waits for a later cycle.
const CasoFallo kFallos[] = {
    {"Descartada400", 400, false}, {"Descartada413", 413, false}, {"Descartada422", 422, false},
    {"Conservada401", 401, true},  {"Conservada403", 403, true},  {"Conservada404", 404, true},
    {"Conservada407", 407, true},  {"Conservada408", 408, true},  {"Conservada429", 429, true},
    {"Conservada499", 499, true},  {"Conservada500", 500, true},  {"Conservada503", 503, true},
};

INSTANTIATE_TEST_SUITE_P(Capturas, CapturasFallo, ::testing::ValuesIn(kFallos),
                         [](const auto& info) { return std::string(info.param.nombre); });

// --- Files whose rows were dropped --------------------------------------------------------------

TEST_F(CapturasAgente, UnaRevocacionNoDejaArchivos) {
  servidor_al_dia();
  servidor().responder("POST", kCapturas,
                       Respuesta::json(401, R"({"error":{"code":"AGENTE_REVOCADO","message":"x"}})"));
  auto agente = crear_listo();
  ASSERT_TRUE(agente);
  guardar(*agente, 3);
  std::ofstream(carpeta() / "ajeno.txt") << "no es una captura";

  agente->ciclo_sincronizacion(false);
  EXPECT_EQ(subidas().size(), 1u);
  EXPECT_TRUE(agente->bloquear_estado()->revocado);
  EXPECT_EQ(agente->cola().contar_capturas(), 0);
  EXPECT_THAT(archivos(), ElementsAre("ajeno.txt"));
}

// A capture whose storing never finished (the program stopped while writing it) leaves a partial
// file that nothing uploads: it goes once the PC is no longer linked, as the dropped rows' files
// do. Only the agent's own names for such files.
class CapturasAMedias : public CapturasAgente, public ::testing::WithParamInterface<bool> {};

TEST_P(CapturasAMedias, SeBorranAlDesvincularYAlRevocar) {
  const bool revocar = GetParam();
  servidor_al_dia();
  servidor().responder("POST", std::string(RUTA_EVENTOS), Respuesta::json(200, R"({"aceptados":[]})"));
  servidor().responder("POST", kCapturas,
                       revocar ? Respuesta::json(401, R"({"error":{"code":"AGENTE_REVOCADO","message":"x"}})")
                               : Respuesta::json(503, "{}"));
  auto agente = crear_listo();
  ASSERT_TRUE(agente);
  const auto ids = guardar(*agente, 1);
  ASSERT_EQ(ids.size(), 1u);
  const std::string a_medias = "01HZ0000000000000000000001.jpg.tmp";
  std::ofstream(carpeta() / a_medias) << "la mitad de una captura";
  std::ofstream(carpeta() / "notas.jpg.tmp") << "ajeno";
  std::ofstream(carpeta() / (a_medias + ".bak")) << "ajeno";

  if (revocar) {
    agente->ciclo_sincronizacion(false);
    ASSERT_TRUE(agente->bloquear_estado()->revocado);
  } else {
    ASSERT_TRUE(agente->desvincular());
  }
  EXPECT_THAT(archivos(), ElementsAre(a_medias + ".bak", "notas.jpg.tmp"));
}

INSTANTIATE_TEST_SUITE_P(Capturas, CapturasAMedias, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "revocacion" : "desvinculacion");
});

TEST_F(CapturasAgente, LaLimpiezaNoTocaArchivosMientrasQuedanFilas) {
  auto agente = crear_listo();
  ASSERT_TRUE(agente);
  const auto ids = guardar(*agente, 2);
  ASSERT_EQ(ids.size(), 2u);
  // A file in the middle of being stored.
  std::ofstream(carpeta() / (ids[0] + ".jpg.tmp")) << "a medio escribir";

  agente->borrar_capturas_descartadas();
  EXPECT_EQ(archivos().size(), 3u);

  ASSERT_TRUE(agente->cola().vaciar());
  agente->borrar_capturas_descartadas();
  EXPECT_THAT(archivos(), ElementsAre(ids[0] + ".jpg.tmp"));
}

// Stores race with drops of every row and cleanups: a row left at the end always has its file,
// and once nothing is stored any more a drop and a cleanup leave the folder empty.
TEST_F(CapturasAgente, LaLimpiezaNuncaBorraElArchivoDeUnaFilaViva) {
  auto agente = crear_listo();
  ASSERT_TRUE(agente);
  constexpr int kCapturas = 60;
  std::thread guardador([&] {
    for (int i = 0; i < kCapturas; ++i) EXPECT_TRUE(agente->guardar_captura(jpeg_de(64), i));
  });
  for (int i = 0; i < kCapturas; ++i) {
    if (i % 3 == 0) (void)agente->cola().vaciar();
    agente->borrar_capturas_descartadas();
  }
  guardador.join();

  int filas = 0;
  while (auto fila = agente->cola().captura_mas_antigua()) {
    EXPECT_TRUE(std::filesystem::exists(fila->ruta)) << fila->ruta;
    ASSERT_TRUE(agente->cola().borrar_captura(fila->id));
    ++filas;
  }
  agente->borrar_capturas_descartadas();
  EXPECT_THAT(archivos(), IsEmpty()) << filas << " filas vivas al final";
}

}  // namespace
}  // namespace agente::pruebas
