// End-to-end stories: the real program as its own process under Wine and Xvfb, the native fake
// municipality server beside it, helper windows of ours in the foreground. Everything is seen
// from outside, as a person or the municipality would see it: the program's windows and
// message boxes, the registry, the Credential Manager, its data folder and what reached the
// server.
#include <turbojpeg.h>
#include <windows.h>
// windows.h first: the session header builds on it.
#include <wtsapi32.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "comun/utf16_win.h"
#include "modelo/tiempo.h"
#include "soporte/ayudantes_win.h"
#include "soporte/carpeta_temporal.h"
#include "soporte/cola_leida.h"
#include "soporte/programa_win.h"
#include "soporte/registro_temporal_win.h"
#include "soporte/servidor_externo_win.h"
#include "win/mod/app_win.h"
#include "win/sistema/registro_win.h"
#include "win/ui/diseno.h"
#include "win/ui/ventanas_win.h"

namespace zelvo {
namespace {

using agente::pruebas::CarpetaTemporal;
using nlohmann::json;
using pruebas::AgenteVinculado;
using pruebas::AjustesDelPrograma;
using pruebas::control;
using pruebas::Control;
using pruebas::CredencialDePrueba;
using pruebas::esperar_que;
using pruebas::leer_cola;
using pruebas::OpcionesPrograma;
using pruebas::ProcesoAyudante;
using pruebas::ProgramaEnPrueba;
using pruebas::pulsar;
using pruebas::ServidorExterno;
using pruebas::texto_ventana;
using pruebas::UrlsAbiertas;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using Tipos = std::vector<std::string>;

// Texts the user sees, as the program shows them.
constexpr const char* VINCULADO_MENSAJE =
    "Equipo vinculado. Si quieres que el agente inicie con tu sesión, actívalo en el menú del ícono o aquí "
    "abajo.";
constexpr const char* DESVINCULANDO = "Desvinculando…";
constexpr const char* REVOCADO = "Acceso revocado: vuelve a vincular";
constexpr const char* TITULO_CAJA_DESVINCULAR = "¿Desvincular este equipo?";

// A policy the stories start from: titles recorded, pausing allowed, a notice in force (which the
// enrolment stores as accepted) and no idleness however long Xvfb has gone without input.
json politica_base(bool capturas) {
  json p{{"inactividadUmbralSeg", 86400},
         {"registrarTitulos", true},
         {"registrarDominios", false},
         {"permitirPausa", true},
         {"avisoVersion", "aviso-2025-1"}};
  if (capturas) {
    p["capturas"] = {{"habilitadas", true},
                     {"intervaloMin", 1},
                     {"soloEnJornada", false},
                     {"escala", 0.5},
                     {"calidad", 0.6}};
  }
  return p;
}

// The current UTC time as the agent writes event times (string order is time order).
std::string ahora_rfc3339() {
  SYSTEMTIME t;
  GetSystemTime(&t);
  char texto[32];
  std::snprintf(texto, sizeof texto, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
  return texto;
}

std::vector<json> usos_de(const std::vector<json>& eventos, const std::string& bundle) {
  std::vector<json> r;
  for (const auto& e : eventos) {
    if (e.value("tipo", "") == "uso_app" && e["app"].value("bundleId", "") == bundle) r.push_back(e);
  }
  return r;
}

std::set<std::string> ids_de(const std::vector<json>& eventos) {
  std::set<std::string> ids;
  for (const auto& e : eventos) ids.insert(e.value("id", ""));
  return ids;
}

// Milliseconds since 1970 of a time the agent wrote (YYYY-MM-DDTHH:MM:SS.mmmZ).
long long milisegundos(const std::string& t) {
  int an = 0, me = 0, di = 0, ho = 0, mi = 0, se = 0, ms = 0;
  std::sscanf(t.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &an, &me, &di, &ho, &mi, &se, &ms);
  const std::chrono::sys_days dia{std::chrono::year(an) / me / di};
  return std::chrono::duration_cast<std::chrono::milliseconds>(dia.time_since_epoch()).count() +
         ((ho * 60LL + mi) * 60 + se) * 1000 + ms;
}

// The first line of a status text.
std::string primera_linea(const std::string& texto) { return texto.substr(0, texto.find("\r\n")); }

// N of a label "Sin conexión · N pendientes"; none for any other label.
std::optional<int> pendientes_sin_conexion(const std::string& etiqueta) {
  const std::string antes = "Sin conexión · ";
  const std::string despues = " pendientes";
  if (etiqueta.size() <= antes.size() + despues.size() || !etiqueta.starts_with(antes) ||
      !etiqueta.ends_with(despues)) {
    return std::nullopt;
  }
  const std::string numero = etiqueta.substr(antes.size(), etiqueta.size() - antes.size() - despues.size());
  if (!std::all_of(numero.begin(), numero.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      numero.size() > 9)
    return std::nullopt;
  return std::stoi(numero);
}

class Historia : public ::testing::Test {
 protected:
  void SetUp() override { servidor_.olvidar_fallas(); }
  void TearDown() override { servidor_.olvidar_fallas(); }

  // A PC linked to the fake server: its token waits in the credential for the program.
  AgenteVinculado vincular() {
    AgenteVinculado a = servidor_.vincular();
    CredencialDePrueba::escribir(a.token);
    return a;
  }

  // The helper window takes the foreground, and its title changes every 2.5 s (longer than the
  // 2 s between samples, so each title is sampled) until an application event of its own has
  // reached the server: the segment of a title ends when the next one is sampled.
  std::vector<json> registrar_uso(ProcesoAyudante& ayudante, const std::wstring& titulo,
                                  const std::string& bundle, const std::string& agente_id,
                                  std::vector<std::wstring>* titulos = nullptr) {
    std::vector<json> usos;
    for (int vuelta = 0; vuelta < 12; ++vuelta) {
      // The helper starts titled "<titulo> 1".
      const std::wstring t = titulo + L" " + std::to_wstring(vuelta + 1);
      if (vuelta == 0) {
        EXPECT_NE(ayudante.ventana_en_primer_plano(t), nullptr);
      } else {
        ayudante.cambiar_titulo(t);
        // Back in front: a window of the program may have taken it meanwhile.
        ayudante.ventana_en_primer_plano(t);
      }
      if (titulos) titulos->push_back(t);
      if (esperar_que([&] { return !(usos = usos_de(servidor_.eventos(agente_id), bundle)).empty(); },
                      2500)) {
        return usos;
      }
    }
    return usos;
  }

  CredencialDePrueba credencial_;
  AjustesDelPrograma ajustes_;
  ServidorExterno servidor_;
  // The helpers' copies, under the names the stories give them.
  CarpetaTemporal ayudantes_{"zelvo-ayudantes"};
};

// Linking with --vincular as a person does it, recording, a capture, pausing, "Ver mi actividad",
// a policy change at the next heartbeat, and unlinking through the status window.
TEST_F(Historia, VincularRegistrarCapturarCambiarPoliticaYDesvincular) {
  servidor_.cambiar_politica(politica_base(true));
  UrlsAbiertas urls;
  OpcionesPrograma opciones;
  opciones.argumentos = {L"--vincular", L"pruebas"};
  ProgramaEnPrueba programa(opciones);
  ASSERT_TRUE(programa.esperar_listo());

  // The browser opens at the verification address; the link window shows the user code.
  ASSERT_TRUE(urls.esperar(1));
  EXPECT_EQ(urls.leer()[0], servidor_.url_base() + "/activar");
  std::vector<json> vinculaciones;
  ASSERT_TRUE(esperar_que([&] { return !(vinculaciones = servidor_.vinculaciones()).empty(); }));
  const json pendiente = vinculaciones.back();
  EXPECT_EQ(pendiente["slug"], "pruebas");
  EXPECT_EQ(pendiente["estado"], "pendiente");
  const std::string codigo = pendiente["codigoUsuario"];
  ASSERT_TRUE(esperar_que([&] {
    const HWND c = programa.control_vincular(PapelVincular::codigo);
    return c && IsWindowVisible(c) && texto_ventana(c) == codigo;
  }));
  const Control continuar = control(programa.ventana_vincular(), ID_CONTINUAR);
  EXPECT_FALSE(continuar.visible) << "phase 2 hides the identifier and its button";
  EXPECT_EQ(continuar.texto, TEXTO_CONECTANDO);
  EXPECT_EQ(AjustesDelPrograma::leer("ultimoSlug"), "pruebas");
  EXPECT_EQ(AjustesDelPrograma::leer("portalBase"), urls.leer()[0]);
  // Changed behind the program's back: the completed link writes it again, from what the server
  // sent.
  ASSERT_TRUE(guardar_valor_registro(CLAVE_APP, VALOR_ULTIMO_SLUG, "otra"));

  // Approved in the portal: the link window goes, the status window says who is linked.
  servidor_.aprobar(codigo);
  ASSERT_TRUE(esperar_que([&] {
    const HWND e = programa.ventana_estado();
    return e && IsWindowVisible(e) && !IsWindowVisible(programa.ventana_vincular());
  }));
  ASSERT_TRUE(esperar_que([&] { return programa.mensaje_estado() == VINCULADO_MENSAJE; }));
  std::string texto;
  ASSERT_TRUE(programa.esperar_texto_estado(
      [](const std::string& t) {
        return t.find("Ana Maria Quispe Rojas · Municipalidad pruebas\r\n") != std::string::npos;
      },
      &texto))
      << texto;
  EXPECT_EQ(AjustesDelPrograma::leer("ultimoSlug"), "pruebas") << "the slug as the server sent it";
  const auto credencial = CredencialDePrueba::leer();
  ASSERT_TRUE(credencial);
  vinculaciones = servidor_.vinculaciones();
  ASSERT_EQ(vinculaciones.back()["estado"], "entregado");
  const std::string agente_id = vinculaciones.back()["agenteId"];

  // The heartbeat of the link carries what the host reports.
  std::vector<json> latidos;
  ASSERT_TRUE(esperar_que([&] { return !(latidos = servidor_.latidos(agente_id)).empty(); }));
  EXPECT_EQ(latidos[0]["permisos"],
            (json{{"accesibilidad", true}, {"grabacionPantalla", true}, {"automatizacion", false}}));
  EXPECT_EQ(latidos[0]["versionAgente"], "0.1.0");
  EXPECT_EQ(latidos[0]["estado"], "activo");

  // A helper window of ours in front becomes application events with its name and title.
  ProcesoAyudante hoja(ayudantes_.ruta(), L"traducciones", L"Hoja.exe", L"--titulo \"Informe 1\"");
  ASSERT_TRUE(hoja.iniciado());
  std::vector<std::wstring> titulos;
  const std::vector<json> usos = registrar_uso(hoja, L"Informe", "hoja.exe", agente_id, &titulos);
  ASSERT_FALSE(usos.empty());
  EXPECT_EQ(usos[0]["app"], (json{{"bundleId", "hoja.exe"}, {"nombre", "Editor de pruebas"}}));
  // A title lasts from the sample that saw it to the one that saw the next: about 2 s or 4 s.
  const long long duracion = milisegundos(usos[0]["fin"]) - milisegundos(usos[0]["inicio"]);
  EXPECT_GE(duracion, 500) << usos[0].dump();
  EXPECT_LE(duracion, 30000) << usos[0].dump();
  std::vector<std::string> titulos_utf8;
  for (const auto& t : titulos) titulos_utf8.push_back(estrecho(t));
  ASSERT_TRUE(usos[0]["ventana"]["titulo"].is_string()) << usos[0].dump();
  EXPECT_THAT(titulos_utf8, ::testing::Contains(usos[0]["ventana"]["titulo"].get<std::string>()));

  // A lock and an unlock.
  ASSERT_TRUE(programa.publicar(WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK));
  ASSERT_TRUE(programa.publicar(WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK));
  ASSERT_TRUE(esperar_que([&] { return servidor_.eventos_sesion(agente_id).size() >= 3; }));
  EXPECT_THAT(servidor_.eventos_sesion(agente_id), ElementsAre("inicio", "bloqueo", "desbloqueo"));

  // Captures every minute: one JPEG of the virtual desktop, then no file left behind.
  std::vector<json> capturas;
  ASSERT_TRUE(esperar_que([&] { return !(capturas = servidor_.capturas(agente_id)).empty(); }, 60000));
  const json& captura = capturas[0];
  EXPECT_EQ(captura["pantalla"], "0");
  // In the agent's own form: UTC with whole milliseconds.
  const std::string tomada_en = captura["tomadaEn"].get<std::string>();
  const auto instante = agente::leer_fecha(tomada_en);
  ASSERT_TRUE(instante) << tomada_en;
  EXPECT_EQ(agente::serializar_fecha(*instante), tomada_en);
  EXPECT_EQ(captura["nombreArchivo"], "captura.jpg");
  EXPECT_EQ(captura["tipoArchivo"], "image/jpeg");
  EXPECT_EQ(captura["partes"], (json{"id", "tomadaEn", "pantalla", "archivo"}));
  const std::string jpeg = servidor_.bytes_captura(captura["id"]);
  ASSERT_GT(jpeg.size(), 1000u);
  EXPECT_EQ(jpeg.substr(0, 3), "\xFF\xD8\xFF");
  std::filesystem::create_directories(std::filesystem::path(ZELVO_DIR_CAPTURAS));
  std::ofstream(std::filesystem::path(ZELVO_DIR_CAPTURAS) / "programa-captura.jpg", std::ios::binary) << jpeg;
  {
    tjhandle tj = tjInitDecompress();
    int ancho = 0, alto = 0, sub = 0, color = 0;
    ASSERT_EQ(tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(jpeg.data()),
                                  static_cast<unsigned long>(jpeg.size()), &ancho, &alto, &sub, &color),
              0);
    std::vector<unsigned char> rgb(static_cast<std::size_t>(ancho) * alto * 3);
    ASSERT_EQ(tjDecompress2(tj, reinterpret_cast<const unsigned char*>(jpeg.data()),
                            static_cast<unsigned long>(jpeg.size()), rgb.data(), ancho, 0, alto, TJPF_RGB, 0),
              0);
    tjDestroy(tj);
    // The whole virtual desktop at the policy's scale of 0.5.
    EXPECT_EQ(ancho, (GetSystemMetrics(SM_CXSCREEN) + 1) / 2);
    EXPECT_EQ(alto, (GetSystemMetrics(SM_CYSCREEN) + 1) / 2);
    EXPECT_NE(std::count(rgb.begin(), rgb.end(), rgb[0]), static_cast<std::ptrdiff_t>(rgb.size()))
        << "the desktop shows windows, not one colour";
  }
  const auto sin_jpeg = [&] {
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(programa.carpeta_datos() / "capturas", ec)) {
      if (f.path().extension() == ".jpg") return false;
    }
    return true;
  };
  EXPECT_TRUE(esperar_que(sin_jpeg)) << "an uploaded capture leaves no file";

  // Pause and resume, as the policy allows.
  const HWND estado = programa.ventana_estado();
  ASSERT_TRUE(esperar_que([&] { return control(estado, ID_PAUSA).visible; }));
  ASSERT_TRUE(pulsar(control(estado, ID_PAUSA).ventana));
  ASSERT_TRUE(
      programa.esperar_texto_estado([](const std::string& t) { return primera_linea(t) == "Pausado"; }));
  ASSERT_TRUE(esperar_que([&] { return control(estado, ID_PAUSA).texto == "Reanudar registro"; }));
  ASSERT_TRUE(pulsar(control(estado, ID_PAUSA).ventana));
  ASSERT_TRUE(esperar_que([&] { return control(estado, ID_PAUSA).texto == "Pausar registro"; }));
  ASSERT_TRUE(esperar_que([&] { return servidor_.eventos_sesion(agente_id).size() >= 5; }));
  EXPECT_THAT(servidor_.eventos_sesion(agente_id),
              ElementsAre("inicio", "bloqueo", "desbloqueo", "pausa", "reanudacion_pausa"));

  // "Ver mi actividad" opens the portal.
  ASSERT_TRUE(pulsar(control(estado, ID_VER_ACTIVIDAD).ventana));
  ASSERT_TRUE(urls.esperar(2));
  EXPECT_EQ(urls.leer()[1], AjustesDelPrograma::leer("portalBase"));

  // The municipality stops recording titles: the program learns it at the next heartbeat (at
  // most a minute after the last one), and what is recorded afterwards has no title.
  servidor_.cambiar_politica([] {
    json p = politica_base(true);
    p["registrarTitulos"] = false;
    return p;
  }());
  ASSERT_TRUE(programa.esperar_texto_estado(
      [](const std::string& t) { return t.find("Política vigente: títulos no,") != std::string::npos; },
      &texto, 75000))
      << texto;
  const std::string aplicada = ahora_rfc3339();
  ProcesoAyudante informe(ayudantes_.ruta(), L"otra_version", L"Informe.exe", L"--titulo \"Plan reservado\"");
  ASSERT_TRUE(informe.iniciado());
  std::vector<json> sin_titulo;
  for (int vuelta = 0; vuelta < 12 && sin_titulo.empty(); ++vuelta) {
    // Another application in front ends the helper's segment (titles no longer do).
    (vuelta % 2 == 0 ? informe : hoja)
        .ventana_en_primer_plano(vuelta % 2 == 0 ? L"Plan reservado" : titulos.back());
    esperar_que([&] { return !(sin_titulo = usos_de(servidor_.eventos(agente_id), "informe.exe")).empty(); },
                2500);
  }
  ASSERT_FALSE(sin_titulo.empty());
  EXPECT_EQ(sin_titulo[0]["app"]["nombre"], "Versión nueva");
  for (const json& e : servidor_.eventos(agente_id)) {
    if (e.value("tipo", "") == "uso_app" && e.value("inicio", "") > aplicada) {
      EXPECT_TRUE(e["ventana"]["titulo"].is_null()) << e.dump();
    }
  }

  // Unlinking, first declined: nothing changes (the message line was cleared by the pause).
  const std::string mensaje_antes = programa.mensaje_estado();
  ASSERT_TRUE(pulsar(control(estado, ID_DESVINCULAR).ventana));
  auto caja = programa.esperar_caja();
  ASSERT_TRUE(caja);
  EXPECT_EQ(caja->titulo, TITULO_CAJA_DESVINCULAR);
  EXPECT_EQ(
      caja->texto,
      "Se detiene el registro y se borran el token y los datos pendientes de este equipo. Para volver a "
      "registrar tendrás que vincularlo de nuevo.");
  EXPECT_EQ(caja->duena, estado);
  ProgramaEnPrueba::responder(*caja, IDCANCEL);
  ASSERT_TRUE(esperar_que([&] { return programa.ventanas(L"#32770").empty(); }));
  EXPECT_EQ(programa.mensaje_estado(), mensaje_antes);
  EXPECT_TRUE(CredencialDePrueba::leer());
  EXPECT_NE(programa.etiqueta(), "No vinculado");

  // Then confirmed. Its last cycle always sends a heartbeat: answered slowly, so that the
  // message shows while the unlink runs (twice, in case a due heartbeat takes the first).
  servidor_.guionar({{"ruta", "latido"}, {"tipo", "lenta"}, {"retrasoMs", 3000}, {"veces", 2}});
  ASSERT_TRUE(pulsar(control(estado, ID_DESVINCULAR).ventana));
  caja = programa.esperar_caja();
  ASSERT_TRUE(caja);
  ProgramaEnPrueba::aceptar(*caja);
  EXPECT_TRUE(esperar_que([&] { return programa.mensaje_estado() == DESVINCULANDO; }));
  ASSERT_TRUE(programa.esperar_texto_estado(
      [](const std::string& t) { return primera_linea(t) == "No vinculado"; }, &texto))
      << texto;
  ASSERT_TRUE(esperar_que([&] { return programa.mensaje_estado().empty(); }));
  EXPECT_FALSE(CredencialDePrueba::leer()) << "the credential is gone";
  EXPECT_FALSE(AjustesDelPrograma::leer("portalBase"));
  EXPECT_FALSE(control(estado, ID_DESVINCULAR).visible);
  EXPECT_FALSE(control(estado, ID_PAUSA).visible);
  // The server holds the final events; nothing waits in the queue, no screenshot on disk.
  const Tipos sesion = servidor_.eventos_sesion(agente_id);
  ASSERT_FALSE(sesion.empty());
  EXPECT_EQ(sesion.back(), "fin");
  const auto cola = leer_cola(programa.carpeta_datos() / "cola.sqlite3");
  ASSERT_TRUE(cola);
  EXPECT_TRUE(cola->eventos.empty());
  EXPECT_EQ(cola->capturas, 0);
  EXPECT_TRUE(sin_jpeg());
  // Every minute, not more often.
  capturas = servidor_.capturas(agente_id);
  for (std::size_t i = 1; i < capturas.size(); ++i) {
    EXPECT_GE(milisegundos(capturas[i]["tomadaEn"]) - milisegundos(capturas[i - 1]["tomadaEn"]), 60000)
        << capturas[i - 1]["tomadaEn"] << " " << capturas[i]["tomadaEn"];
  }
  EXPECT_EQ(programa.cerrar(), 0u);
}

// Typing the identifier and pressing Continuar; a first start that fails shows the red line and
// leaves the button usable, and the second try clears the error.
TEST_F(Historia, VincularEscribiendoTrasUnPrimerIntentoFallido) {
  servidor_.cambiar_politica(politica_base(false));
  ProgramaEnPrueba programa;
  ASSERT_TRUE(programa.esperar_listo());
  ASSERT_TRUE(esperar_que([&] {
    const HWND v = programa.ventana_vincular();
    return v && IsWindowVisible(v);
  }));
  const HWND vincular = programa.ventana_vincular();
  ASSERT_TRUE(esperar_que([&] { return control(vincular, ID_SLUG).visible; }));
  EXPECT_FALSE(control(vincular, ID_CONTINUAR).habilitado) << "nothing typed yet";

  servidor_.guionar({{"ruta", "enrolamiento"},
                     {"tipo", "error"},
                     {"estado", 503},
                     {"codigo", "MANTENIMIENTO"},
                     {"mensaje", "vuelva luego"}});
  ASSERT_TRUE(pruebas::escribir_en(control(vincular, ID_SLUG).ventana, "  Pruebas "));
  ASSERT_TRUE(esperar_que([&] { return control(vincular, ID_CONTINUAR).habilitado; }));
  ASSERT_TRUE(pulsar(control(vincular, ID_CONTINUAR).ventana));

  const HWND linea_roja = programa.control_vincular(PapelVincular::estado);
  ASSERT_NE(linea_roja, nullptr);
  ASSERT_TRUE(esperar_que([&] {
    return texto_ventana(linea_roja) == "la API respondio 503 MANTENIMIENTO: vuelva luego";
  })) << texto_ventana(linea_roja);
  // Not busy any more: the identifier can be sent again.
  ASSERT_TRUE(esperar_que([&] {
    const Control c = control(vincular, ID_CONTINUAR);
    return c.visible && c.habilitado && c.texto == TEXTO_CONTINUAR;
  }));
  EXPECT_EQ(AjustesDelPrograma::leer("ultimoSlug"), "pruebas");

  ASSERT_TRUE(pulsar(control(vincular, ID_CONTINUAR).ventana));
  ASSERT_TRUE(esperar_que([&] { return texto_ventana(linea_roja).empty(); }))
      << "a new start clears the error";
  std::vector<json> vinculaciones;
  ASSERT_TRUE(esperar_que([&] {
    return !(vinculaciones = servidor_.vinculaciones()).empty() &&
           vinculaciones.back()["estado"] == "pendiente";
  }));
  const std::string codigo = vinculaciones.back()["codigoUsuario"];
  EXPECT_EQ(vinculaciones.back()["slug"], "pruebas");
  ASSERT_TRUE(
      esperar_que([&] { return texto_ventana(programa.control_vincular(PapelVincular::codigo)) == codigo; }));
  servidor_.aprobar(codigo);
  ASSERT_TRUE(esperar_que([&] {
    const HWND e = programa.ventana_estado();
    return e && IsWindowVisible(e) && !IsWindowVisible(vincular);
  }));
  EXPECT_TRUE(CredencialDePrueba::leer());
  EXPECT_EQ(programa.cerrar(), 0u);
}

// kill -9 while recording, then a new start: every event the queue had committed reaches the
// server, each stored once; the only events sent twice are those the server had stored while
// the program died before reading its reply; and the program is linked without asking.
TEST_F(Historia, MatadoMientrasRegistraNoPierdeNiDuplicaEventos) {
  servidor_.cambiar_politica(politica_base(false));
  const AgenteVinculado vinculado = vincular();
  CarpetaTemporal datos("zelvo-datos");
  OpcionesPrograma opciones;
  opciones.kv = vinculado.kv;
  opciones.datos = datos.ruta();
  const std::filesystem::path archivo_cola = datos.ruta() / "Zelvo Productividad" / "cola.sqlite3";

  std::set<std::string> en_cola;
  std::set<std::string> en_servidor;
  {
    ProgramaEnPrueba programa(opciones);
    ASSERT_TRUE(programa.esperar_listo());
    ASSERT_TRUE(esperar_que([&] { return !servidor_.eventos_sesion(vinculado.agente_id).empty(); }));

    // The server stores the next batch at once but answers it only after 25 s (the program
    // would give up after 30 s): the program is killed before, so those events stay queued
    // although the server has them.
    servidor_.guionar({{"ruta", "eventos"}, {"tipo", "lenta"}, {"retrasoMs", 25000}});
    ProcesoAyudante hoja(ayudantes_.ruta(), L"traducciones", L"Hoja.exe", L"--titulo \"Borrador 1\"");
    ASSERT_TRUE(hoja.iniciado());
    ASSERT_FALSE(registrar_uso(hoja, L"Borrador", "hoja.exe", vinculado.agente_id).empty());

    // Meanwhile the program keeps recording into its queue.
    ASSERT_TRUE(programa.publicar(WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK));
    ASSERT_TRUE(programa.publicar(WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK));
    ASSERT_TRUE(esperar_que([&] {
      const auto cola = leer_cola(archivo_cola);
      int sesion = 0;
      for (const auto& e : cola ? cola->eventos : std::vector<pruebas::EventoEnCola>{}) {
        const std::string evento = e.valor.value("evento", "");
        sesion += evento == "bloqueo" || evento == "desbloqueo";
      }
      return sesion == 2;
    }));
    ASSERT_TRUE(programa.matar());

    const auto cola = leer_cola(archivo_cola);
    ASSERT_TRUE(cola);
    for (const auto& e : cola->eventos) en_cola.insert(e.id);
    en_servidor = ids_de(servidor_.eventos(vinculado.agente_id));
  }
  // What re-sending must explain: queued events the server already had.
  std::set<std::string> reenviados;
  std::set_intersection(en_cola.begin(), en_cola.end(), en_servidor.begin(), en_servidor.end(),
                        std::inserter(reenviados, reenviados.begin()));
  ASSERT_FALSE(reenviados.empty()) << "the held batch was stored but never confirmed";
  ASSERT_LT(reenviados.size(), en_cola.size()) << "and later events were only queued";
  servidor_.olvidar_fallas();

  OpcionesPrograma de_nuevo = opciones;
  de_nuevo.argumentos = {L"--estado"};
  ProgramaEnPrueba programa(de_nuevo);
  ASSERT_TRUE(programa.esperar_listo());
  // Linked without asking: no link window, the tray label of a linked PC.
  std::string texto;
  ASSERT_TRUE(programa.esperar_texto_estado([](const std::string& t) { return primera_linea(t) == "Activo"; },
                                            &texto))
      << texto;
  EXPECT_EQ(programa.ventana_vincular(), nullptr);
  ASSERT_TRUE(esperar_que([&] {
    const auto ids = ids_de(servidor_.eventos(vinculado.agente_id));
    return std::includes(ids.begin(), ids.end(), en_cola.begin(), en_cola.end());
  })) << "every committed event arrives";
  EXPECT_EQ(programa.cerrar(), 0u);

  std::vector<std::string> ids;
  for (const auto& e : servidor_.eventos(vinculado.agente_id)) ids.push_back(e.value("id", ""));
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size()) << "each stored once";
  std::vector<std::string> duplicados;
  for (const auto& e : servidor_.duplicados(vinculado.agente_id)) duplicados.push_back(e.value("id", ""));
  std::sort(duplicados.begin(), duplicados.end());
  EXPECT_EQ(duplicados, std::vector<std::string>(reenviados.begin(), reenviados.end()))
      << "each unconfirmed event sent again exactly once, nothing else";
  // The killed run never closed its session; the new one did.
  EXPECT_THAT(servidor_.eventos_sesion(vinculado.agente_id),
              ElementsAre("inicio", "bloqueo", "desbloqueo", "inicio", "fin"));
  EXPECT_TRUE(CredencialDePrueba::leer());
}

// The server down for a while, refusing connections, then answering 503 and a slow body, then back:
// the tray label tells the user, and everything queued arrives afterwards.
TEST_F(Historia, ServidorCaidoLuegoConErroresYCuerposLentosYDeVuelta) {
  servidor_.cambiar_politica(politica_base(false));
  const AgenteVinculado vinculado = vincular();
  OpcionesPrograma opciones;
  opciones.kv = vinculado.kv;
  opciones.argumentos = {L"--estado"};
  ProgramaEnPrueba programa(opciones);
  ASSERT_TRUE(programa.esperar_listo());
  std::string texto;
  ASSERT_TRUE(programa.esperar_texto_estado([](const std::string& t) { return primera_linea(t) == "Activo"; },
                                            &texto))
      << texto;
  ASSERT_TRUE(esperar_que([&] { return !servidor_.latidos(vinculado.agente_id).empty(); }));

  // After the outage the first batch gets a 503, the next one a reply whose body comes slowly.
  // Queued now: no request can take them before the outage, since nothing waits to be sent.
  servidor_.guionar({{"ruta", "eventos"}, {"tipo", "error"}, {"estado", 503}, {"codigo", "MANTENIMIENTO"}});
  servidor_.guionar({{"ruta", "eventos"}, {"tipo", "goteo"}, {"retrasoMs", 3000}});
  servidor_.caer(4000);
  ASSERT_TRUE(programa.publicar(WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK));
  ASSERT_TRUE(programa.publicar(WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK));

  ASSERT_TRUE(programa.esperar_texto_estado(
      [&](const std::string& t) {
        return pendientes_sin_conexion(primera_linea(t)) && t.find("\r\nsin conexion: ") != std::string::npos;
      },
      &texto))
      << texto;
  EXPECT_GE(pendientes_sin_conexion(primera_linea(texto)).value_or(0), 2) << texto;
  // curl's words for a connection the server refused, not for one it dropped or left unanswered.
  const std::string error = primera_linea(texto.substr(texto.find("\r\nsin conexion: ") + 2));
  EXPECT_THAT(error, StartsWith("sin conexion: Failed to connect to 127.0.0.1 port ")) << error;

  ASSERT_TRUE(servidor_.esperar_disponible(30000));
  // Still offline for the user while the server answers with errors.
  ASSERT_TRUE(programa.esperar_texto_estado(
      [&](const std::string& t) {
        return pendientes_sin_conexion(primera_linea(t)) &&
               t.find("\r\nla API respondio 503 MANTENIMIENTO: ") != std::string::npos;
      },
      &texto, 60000))
      << texto;

  // Then everything queued arrives, and the label is back.
  ASSERT_TRUE(esperar_que(
      [&] {
        const Tipos s = servidor_.eventos_sesion(vinculado.agente_id);
        return s.size() >= 3;
      },
      60000));
  EXPECT_THAT(servidor_.eventos_sesion(vinculado.agente_id), ElementsAre("inicio", "bloqueo", "desbloqueo"));
  ASSERT_TRUE(programa.esperar_texto_estado(
      [](const std::string& t) {
        return primera_linea(t) == "Activo" && t.find("Pendientes de enviar: 0\r\n") != std::string::npos;
      },
      &texto))
      << texto;
  EXPECT_THAT(texto, HasSubstr("Conectado a Zelvo Cloud"));
  EXPECT_EQ(programa.cerrar(), 0u);
  EXPECT_TRUE(servidor_.duplicados(vinculado.agente_id).empty());
  EXPECT_EQ(servidor_.eventos_sesion(vinculado.agente_id).back(), "fin");
}

// The server revokes the agent: the program says so, wipes its queue and credential, records
// nothing more, and --vincular links it again.
TEST_F(Historia, RevocadoSeBorraYVuelveAVincularse) {
  servidor_.cambiar_politica(politica_base(false));
  const AgenteVinculado vinculado = vincular();
  CarpetaTemporal datos("zelvo-datos");
  OpcionesPrograma opciones;
  opciones.kv = vinculado.kv;
  opciones.datos = datos.ruta();
  opciones.argumentos = {L"--estado"};
  const std::filesystem::path archivo_cola = datos.ruta() / "Zelvo Productividad" / "cola.sqlite3";
  std::string texto;
  {
    ProgramaEnPrueba programa(opciones);
    ASSERT_TRUE(programa.esperar_listo());
    ASSERT_TRUE(
        programa.esperar_texto_estado([](const std::string& t) { return primera_linea(t) == "Activo"; }));
    ASSERT_TRUE(esperar_que([&] { return !servidor_.latidos(vinculado.agente_id).empty(); }));

    servidor_.revocar(vinculado.token);
    // The next request (the lock's event) learns it.
    ASSERT_TRUE(programa.publicar(WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK));
    ASSERT_TRUE(programa.esperar_texto_estado(
        [](const std::string& t) { return primera_linea(t) == REVOCADO; }, &texto))
        << texto;
    EXPECT_FALSE(CredencialDePrueba::leer()) << "the credential is wiped";
    // Sent: handled when it returns.
    ASSERT_TRUE(programa.enviar(WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK));
    const auto cola = leer_cola(archivo_cola);
    ASSERT_TRUE(cola);
    EXPECT_TRUE(cola->eventos.empty()) << "the queue is wiped and nothing more is recorded";
    EXPECT_EQ(cola->capturas, 0);
    EXPECT_EQ(cola->kv.count("revocado"), 1u);
    EXPECT_EQ(servidor_.eventos_sesion(vinculado.agente_id), Tipos{"inicio"});
    EXPECT_EQ(programa.cerrar(), 0u);
  }
  EXPECT_EQ(servidor_.eventos_sesion(vinculado.agente_id), Tipos{"inicio"})
      << "a revoked agent sends nothing";

  // Linked again with --vincular.
  opciones.argumentos = {L"--vincular", L"municipalidad-demo", L"--estado"};
  ProgramaEnPrueba programa(opciones);
  ASSERT_TRUE(programa.esperar_listo());
  std::vector<json> vinculaciones;
  ASSERT_TRUE(esperar_que([&] {
    vinculaciones = servidor_.vinculaciones();
    return vinculaciones.back()["estado"] == "pendiente";
  }));
  servidor_.aprobar(vinculaciones.back()["codigoUsuario"]);
  ASSERT_TRUE(programa.esperar_texto_estado([](const std::string& t) { return primera_linea(t) == "Activo"; },
                                            &texto))
      << texto;
  vinculaciones = servidor_.vinculaciones();
  const std::string nuevo = vinculaciones.back()["agenteId"];
  EXPECT_NE(nuevo, vinculado.agente_id);
  const auto credencial = CredencialDePrueba::leer();
  ASSERT_TRUE(credencial);
  EXPECT_NE(credencial->blob, vinculado.token);
  ASSERT_TRUE(esperar_que([&] { return !servidor_.eventos_sesion(nuevo).empty(); }));
  EXPECT_EQ(programa.cerrar(), 0u);
  EXPECT_EQ(servidor_.eventos_sesion(nuevo), (Tipos{"inicio", "fin"}));
  const auto cola = leer_cola(archivo_cola);
  ASSERT_TRUE(cola);
  EXPECT_EQ(cola->kv.count("revocado"), 0u);
}

}  // namespace
}  // namespace zelvo
