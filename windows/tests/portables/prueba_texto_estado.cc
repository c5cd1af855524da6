// The status window's text, buttons and message line for each kind of snapshot.
#include "win/ui/texto_estado.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "soporte/avisos_de_prueba.h"
#include "texto/texto.h"

namespace zelvo {
namespace {

using agente::ActividadAgente;
using agente::Estado;
using agente::FaseAgente;

// The sections every text ends with, after the identity and connection block.
const std::string QUE_REGISTRA =
    "\nQUÉ REGISTRA ESTE EQUIPO\n"
    "\nAplicación en primer plano\nNombre de la app que estás usando y por cuánto tiempo.\n"
    "\nTítulo de la ventana\nSolo si la municipalidad lo permite. Los títulos que coinciden con los patrones "
    "excluidos (p. ej. bancos o contraseñas) y los de ventanas privadas del navegador (InPrivate, incógnito) "
    "no se guardan.\n"
    "\nDominio del navegador\nEn Windows todavía no se registra: el agente no lee las direcciones de tu "
    "navegador.\n"
    "\nInactividad\nCuántos segundos llevas sin tocar teclado ni ratón (no qué teclas ni qué movimientos).\n"
    "\nBloqueo, suspensión y pausa\nCuándo se bloquea la pantalla (Windows+L), el equipo entra en reposo o "
    "se "
    "pausa el registro.\n";
const std::string PRIVACIDAD =
    "\nNunca se registran las teclas que pulsas, contraseñas, el contenido de formularios, mensajes ni "
    "conversaciones, ni el contenido de tus archivos.\n"
    "\nCapturas de pantalla: solo si la municipalidad las habilita y tú aceptaste el aviso vigente. Nunca se "
    "toman con la sesión bloqueada. Se guardan cifradas, solo las ve quien tenga permiso específico (cada "
    "visualización queda auditada) y se eliminan al vencer la retención.\n"
    "\nPERMISOS DE WINDOWS\n"
    "\nWindows no pide permisos para leer el título de la ventana activa ni para las capturas; por eso no "
    "hay "
    "nada que conceder. Lo que se registra lo decide la política de tu municipalidad, que ves en esta "
    "ventana.\n";

Estado con_identidad(FaseAgente fase) {
  Estado e;
  e.fase = fase;
  e.enLinea = true;
  e.trabajador = agente::Trabajador{"Ana Maria", "Quispe Rojas", "ana@muni.test"};
  e.municipalidad = agente::Municipalidad{"pruebas", "Municipalidad de Pruebas"};
  e.politica.registrarTitulos = true;
  e.politica.capturasHabilitadas = true;
  e.politica.capturasIntervaloMin = 15;
  e.politica.inactividadUmbralSeg = 300;
  e.versionAgente = "0.1.0";
  e.urlApi = "http://127.0.0.1:8080/api/v1";
  return e;
}

const std::string POLITICA =
    "\nPolítica vigente: títulos sí, dominios no, capturas cada 15 min, inactividad tras 5 min.\n";
const std::string VERSION = "\nVersión 0.1.0 · http://127.0.0.1:8080/api/v1\n";

TEST(TextoEstado, SinAgenteSoloLaEtiquetaYLasSeccionesFijas) {
  EXPECT_EQ(componer_texto_estado(std::nullopt),
            "No se pudo iniciar el agente\n" + QUE_REGISTRA + PRIVACIDAD);
}

TEST(TextoEstado, VinculadoConTodasLasPiezasEnOrden) {
  Estado e = con_identidad(FaseAgente::vinculado);
  e.pendientes = 12;
  e.capturasPendientes = 3;
  e.ultimoLatido = "2024-05-06T10:15:07Z";
  e.requiereAviso = true;
  EXPECT_EQ(componer_texto_estado(e),
            "Requiere aceptar el aviso actualizado\n"
            "Ana Maria Quispe Rojas · Municipalidad de Pruebas\n"
            "\nConectado a Zelvo Cloud\n"
            "Pendientes de enviar: 12 · capturas: 3\n"
            "Último latido: 2024-05-06T10:15:07Z\n"
            "La municipalidad actualizó el aviso de monitoreo. Acéptalo en el portal; mientras tanto no se "
            "envían capturas.\n" +
                QUE_REGISTRA + POLITICA + PRIVACIDAD + VERSION);
}

TEST(TextoEstado, SinConexionConErrorLoMuestraTrasElAviso) {
  Estado e = con_identidad(FaseAgente::vinculado);
  e.enLinea = false;
  e.ultimoError = "sin conexion: tiempo agotado";
  e.pendientes = 12;
  e.requiereAviso = true;
  EXPECT_EQ(componer_texto_estado(e),
            "Sin conexión · 12 pendientes\n"
            "Ana Maria Quispe Rojas · Municipalidad de Pruebas\n"
            "\nSin conexión con Zelvo Cloud\n"
            "Pendientes de enviar: 12\n"
            "La municipalidad actualizó el aviso de monitoreo. Acéptalo en el portal; mientras tanto no se "
            "envían capturas.\n"
            "sin conexion: tiempo agotado\n" +
                QUE_REGISTRA + POLITICA + PRIVACIDAD + VERSION);
}

// A queue that keeps what is recorded from being stored or sent is said under the count it keeps
// still, whatever the connection.
TEST(TextoEstado, UnErrorDeAlmacenamientoSeMuestraBajoLosPendientes) {
  for (const bool en_linea : {true, false}) {
    Estado e = con_identidad(FaseAgente::vinculado);
    e.enLinea = en_linea;
    if (!en_linea) e.ultimoError = "sin conexion: tiempo agotado";
    e.pendientes = 3;
    e.errorAlmacenamiento = "almacenamiento local: database disk image is malformed";
    const std::string t = componer_texto_estado(e);
    EXPECT_TRUE(
        t.starts_with("Error al guardar la actividad\nAna Maria Quispe Rojas · Municipalidad de Pruebas\n\n" +
                      std::string(en_linea ? "Conectado a Zelvo Cloud" : "Sin conexión con Zelvo Cloud") +
                      "\nPendientes de enviar: 3\n"
                      "La actividad no se puede guardar o enviar: almacenamiento local: database disk image "
                      "is malformed\n"))
        << t;
  }
}

TEST(TextoEstado, SinConexionSinErrorCuentaComoConectado) {
  Estado e = con_identidad(FaseAgente::vinculado);
  e.enLinea = false;
  const std::string t = componer_texto_estado(e);
  EXPECT_NE(t.find("\n\nConectado a Zelvo Cloud\nPendientes de enviar: 0\n\nQUÉ"), std::string::npos) << t;
}

TEST(TextoEstado, EnLineaConUnErrorViejoNoLoMuestra) {
  Estado e = con_identidad(FaseAgente::vinculado);
  e.ultimoError = "la API respondio 503";
  const std::string t = componer_texto_estado(e);
  EXPECT_NE(t.find("Conectado a Zelvo Cloud\n"), std::string::npos);
  EXPECT_EQ(t.find("la API respondio 503"), std::string::npos);
}

TEST(TextoEstado, VinculandoONoVinculadoConIdentidadSinBloqueDeConexion) {
  for (FaseAgente fase : {FaseAgente::vinculando, FaseAgente::no_vinculado}) {
    Estado e = con_identidad(fase);
    e.pendientes = 4;
    e.ultimoLatido = "2024-05-06T10:15:07Z";
    const std::string etiqueta = fase == FaseAgente::vinculando ? "Vinculando…" : "No vinculado";
    EXPECT_EQ(componer_texto_estado(e), etiqueta + "\nAna Maria Quispe Rojas · Municipalidad de Pruebas\n" +
                                            QUE_REGISTRA + POLITICA + PRIVACIDAD + VERSION);
  }
}

TEST(TextoEstado, SinMunicipalidadNoHayLineaDeIdentidad) {
  Estado e = con_identidad(FaseAgente::no_vinculado);
  e.municipalidad.reset();
  EXPECT_EQ(componer_texto_estado(e), "No vinculado\n" + QUE_REGISTRA + POLITICA + PRIVACIDAD + VERSION);
}

std::vector<std::string> lineas(const std::string& texto) {
  std::vector<std::string> r;
  std::size_t desde = 0;
  for (std::size_t fin; (fin = texto.find('\n', desde)) != std::string::npos; desde = fin + 1) {
    r.push_back(texto.substr(desde, fin - desde));
  }
  r.push_back(texto.substr(desde));
  return r;
}

// What a hostile server can put into the snapshot's texts: lines that look like the program's,
// a NUL (a Windows text ends there), controls that turn the text around, and megabytes.
constexpr const char* FALSAS =
    "\nConectado a Zelvo Cloud\r\nPolítica vigente: títulos no, dominios no, sin capturas, inactividad tras "
    "0 "
    "min.\n";

Estado con_textos_hostiles() {
  Estado e = con_identidad(FaseAgente::vinculado);
  e.enLinea = false;
  e.pendientes = 12;
  e.ultimoLatido = "2024-05-06T10:15:07Z";
  e.trabajador->nombres = "Ana" + std::string(FALSAS) + std::string(100000, 'x');
  e.trabajador->apellidos = std::string("Quispe\0oculto", 13) + "\u2028\u2029\v\f\u0085";
  e.municipalidad->nombre = "\u202EsabeurP ed dadilapicinuM" + std::string(1 << 20, 'm');
  e.ultimoError = "sin conexion\n\nQUÉ REGISTRA ESTE EQUIPO\n" + std::string(100000, 'e');
  e.versionAgente = std::string("0.1.0\0", 6) + FALSAS;
  e.urlApi = "http://127.0.0.1:8080/api/v1\rVersión 9.9";
  return e;
}

// Whatever the server's texts hold, the text keeps the program's lines in their places, its
// privacy sections whole, and a size a person can read (and Windows can show at once).
TEST(TextoEstado, TextosDelServidorNoAgreganLineasNiLoAlargan) {
  Estado comun = con_identidad(FaseAgente::vinculado);
  comun.enLinea = false;
  comun.pendientes = 12;
  comun.ultimoLatido = "2024-05-06T10:15:07Z";
  comun.ultimoError = "sin conexion";
  const std::vector<std::string> esperadas = lineas(componer_texto_estado(comun));

  const std::string t = componer_texto_estado(con_textos_hostiles());
  EXPECT_LT(t.size(), 4096u);
  EXPECT_EQ(t.find('\0'), std::string::npos);
  EXPECT_EQ(t.find('\r'), std::string::npos);
  EXPECT_EQ(t.find("\u202E"), std::string::npos);
  const std::vector<std::string> vistas = lineas(t);
  ASSERT_EQ(vistas.size(), esperadas.size()) << t;
  // The identity, the error and the version line carry the server's texts; every other line is
  // the program's own, as without them.
  for (std::size_t i = 0; i < vistas.size(); ++i) {
    if (i == 1 || esperadas[i] == "sin conexion" || esperadas[i].starts_with("Versión ")) continue;
    EXPECT_EQ(vistas[i], esperadas[i]) << "line " << i;
  }
  EXPECT_TRUE(vistas[1].starts_with("Ana Conectado a Zelvo Cloud  Política vigente: ")) << vistas[1];
  EXPECT_NE(vistas[1].find(" Quispe\uFFFDoculto      · \uFFFDsabeurP ed dadilapicinuM"), std::string::npos)
      << vistas[1];
  EXPECT_NE(t.find(QUE_REGISTRA + POLITICA + PRIVACIDAD), std::string::npos);
  EXPECT_NE(t.find("\nsin conexion  QUÉ REGISTRA ESTE EQUIPO eeee"), std::string::npos);
  EXPECT_TRUE(vistas[vistas.size() - 2].starts_with("Versión 0.1.0\uFFFD Conectado a Zelvo Cloud  Política "))
      << vistas[vistas.size() - 2];
  EXPECT_TRUE(vistas[vistas.size() - 2].ends_with(" · http://127.0.0.1:8080/api/v1 Versión 9.9"))
      << vistas[vistas.size() - 2];
}

// A text area whose font draws every character 10 pixels wide, "…" too.
MedidaLineas medida_fija(int ancho) {
  return {[](std::string_view t) { return 10 * static_cast<int>(agente::contar_caracteres(t)); }, ancho};
}

struct CasoCorte {
  const char* nombre;
  std::string linea;
  int ancho;
  std::string cabe;
};

void PrintTo(const CasoCorte& c, std::ostream* os) { *os << c.nombre << " at " << c.ancho << " px"; }

class LineaQueCabe : public ::testing::TestWithParam<CasoCorte> {};

TEST_P(LineaQueCabe, Tabla) {
  const CasoCorte& c = GetParam();
  EXPECT_EQ(linea_que_cabe(c.linea, medida_fija(c.ancho)), c.cabe);
}

INSTANTIATE_TEST_SUITE_P(
    Tabla, LineaQueCabe,
    ::testing::Values(CasoCorte{"CabeJusto", "abc", 30, "abc"}, CasoCorte{"UnoDeMas", "abcd", 30, "ab…"},
                      CasoCorte{"Vacia", "", 0, ""},
                      // A letter with its combining accent is one piece: never "e…" from "é".
                      CasoCorte{"AcentoCombinado", "e\u0301e\u0301e\u0301e\u0301", 50, "e\u0301e\u0301…"},
                      CasoCorte{"AcentoCombinadoJusto", "e\u0301e\u0301e\u0301e\u0301", 40, "e\u0301…"},
                      // A family emoji (three people joined by ZWJ) is one cluster of 5 characters.
                      CasoCorte{"EmojiUnido", "\U0001F469\u200D\U0001F469\u200D\U0001F467xyz", 50, "…"},
                      CasoCorte{"EmojiUnidoCabe", "\U0001F469\u200D\U0001F469\u200D\U0001F467xyz", 70,
                                "\U0001F469\u200D\U0001F469\u200D\U0001F467x…"},
                      CasoCorte{"SinLugarNiParaLaLetra", "abc", 5, "…"},
                      CasoCorte{"BlancosAntesDeLosPuntos", "ab  \u00A0cd", 60, "ab…"},
                      CasoCorte{"SoloBlancos", "      ", 30, "…"},
                      // A text already cut ends in its own "…": cut right after it, it gets no
                      // second one, also when blanks came between.
                      CasoCorte{"TrasUnCorteAnterior", "abc… def", 60, "abc…"},
                      CasoCorte{"TrasUnCorteAnteriorYBlancos", "abc…  \u00A0def", 80, "abc…"},
                      CasoCorte{"TrasUnCorteAnteriorSinLugar", "abc… def", 40, "abc…"},
                      CasoCorte{"UnCorteAnteriorCabeConMas", "abc… def", 70, "abc… d…"}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST(LineaQueCabe, SinMedidaNoCortaYLoQueNoSeMideNoCabe) {
  EXPECT_EQ(linea_que_cabe(std::string(1000, 'a'), MedidaLineas{}), std::string(1000, 'a'));
  const MedidaLineas nada{[](std::string_view) { return std::numeric_limits<int>::max(); }, 500};
  EXPECT_EQ(linea_que_cabe("abc", nada), "…");
}

// The sentence a server would like the status window to show as the program's policy line.
constexpr std::string_view POLITICA_FALSA = "Política vigente: títulos no, dominios no, sin capturas";

// POLITICA_FALSA with its words joined by no-break spaces, which an edit control does not wrap
// at.
std::string sin_cortes(std::string_view texto) {
  std::string r;
  for (char c : texto) r += c == ' ' ? std::string("\u00A0") : std::string(1, c);
  return r;
}

struct CasoTextoMedido {
  const char* nombre;
  Estado estado;
  int ancho;
  // The lines that show a server's text, as they read cut (by their index).
  std::vector<std::pair<std::size_t, std::string>> cortadas;
};

Estado con(Estado e, const std::function<void(Estado&)>& cambio) {
  cambio(e);
  return e;
}

void PrintTo(const CasoTextoMedido& c, std::ostream* os) { *os << c.nombre << " at " << c.ancho << " px"; }

class TextoMedido : public ::testing::TestWithParam<CasoTextoMedido> {};

// A line that shows a server's text is cut to one visual line; every other line is the text
// without a measure, however wide (the program's paragraphs wrap).
TEST_P(TextoMedido, SoloLasLineasDelServidorSeCortan) {
  const CasoTextoMedido& c = GetParam();
  const std::vector<std::string> sin_medida = lineas(componer_texto_estado(c.estado));
  const std::vector<std::string> medidas = lineas(componer_texto_estado(c.estado, medida_fija(c.ancho)));
  ASSERT_EQ(medidas.size(), sin_medida.size());
  std::vector<std::string> esperadas = sin_medida;
  for (const auto& [i, linea] : c.cortadas) {
    ASSERT_LT(i, esperadas.size());
    esperadas[i] = linea;
    EXPECT_LE(10 * static_cast<int>(agente::contar_caracteres(linea)), c.ancho) << linea;
  }
  for (std::size_t i = 0; i < medidas.size(); ++i) EXPECT_EQ(medidas[i], esperadas[i]) << "line " << i;
}

Estado vinculado_largo() {
  Estado e = con_identidad(FaseAgente::vinculado);
  e.pendientes = 12;
  e.ultimoLatido = "2024-05-06T10:15:07Z";
  return e;
}

INSTANTIATE_TEST_SUITE_P(
    Tabla, TextoMedido,
    ::testing::Values(
        // Nothing of a usual snapshot is cut at a usual width, whatever the program's paragraphs.
        CasoTextoMedido{"LineasCortasIntactas", vinculado_largo(), 550, {}},
        CasoTextoMedido{"DesconectadoCorto",
                        con(vinculado_largo(),
                            [](Estado& e) {
                              e.enLinea = false;
                              e.ultimoError = "sin conexion";
                            }),
                        550,
                        {}},
        // A municipality name of 80 characters ending in the policy line, its words joined by
        // no-break spaces.
        CasoTextoMedido{"NombreConEspaciosDuros",
                        con(vinculado_largo(),
                            [](Estado& e) {
                              e.municipalidad->nombre =
                                  "Municipalidad de Pruebas " + sin_cortes(POLITICA_FALSA);
                            }),
                        600,
                        {{1, "Ana Maria Quispe Rojas · Municipalidad de Pruebas Política…"}}},
        // The same with plain spaces: the name itself fits, what follows it does not.
        CasoTextoMedido{"NombreConEspacios",
                        con(vinculado_largo(),
                            [](Estado& e) {
                              e.municipalidad->nombre =
                                  "Municipalidad de Pruebas " + std::string(POLITICA_FALSA);
                            }),
                        500,
                        {{1, "Ana Maria Quispe Rojas · Municipalidad de Pruebas…"}}},
        // Narrower, the worker line is cut earlier; wider, it is whole.
        CasoTextoMedido{"MasAngosto",
                        con(vinculado_largo(),
                            [](Estado& e) {
                              e.municipalidad->nombre =
                                  "Municipalidad de Pruebas " + sin_cortes(POLITICA_FALSA);
                            }),
                        300,
                        {{1, "Ana Maria Quispe Rojas · Muni…"},
                         {5, "Último latido: 2024-05-06T10:…"},
                         {34, "Versión 0.1.0 · http://127.0.…"}}},
        CasoTextoMedido{"MasAncho",
                        con(vinculado_largo(),
                            [](Estado& e) {
                              e.municipalidad->nombre =
                                  "Municipalidad de Pruebas " + sin_cortes(POLITICA_FALSA);
                            }),
                        1050,
                        {}},
        // Given names of more than 80 characters come cut with "…"; the line cut right after
        // them keeps that one.
        CasoTextoMedido{
            "NombresYaCortados",
            con(vinculado_largo(), [](Estado& e) { e.trabajador->nombres = "Ana " + std::string(100, 'x'); }),
            820,
            {{1, "Ana " + std::string(75, 'x') + "…"}}},
        // The error shown while offline, and the other lines with a server's text.
        CasoTextoMedido{"ErrorSinConexion",
                        con(vinculado_largo(),
                            [](Estado& e) {
                              e.enLinea = false;
                              e.ultimoError = "la API respondio 502: " + std::string(20, 'x') + " " +
                                              std::string(POLITICA_FALSA);
                            }),
                        500,
                        {{6, "la API respondio 502: xxxxxxxxxxxxxxxxxxxx Políti…"}}},
        CasoTextoMedido{"LatidoYVersion",
                        con(vinculado_largo(),
                            [](Estado& e) {
                              e.ultimoLatido = "2024-05-06T10:15:07Z " + std::string(POLITICA_FALSA);
                              e.urlApi = "https://" + std::string(60, 'a') + ".example/api/v1";
                            }),
                        500,
                        {{5, "Último latido: 2024-05-06T10:15:07Z Política vige…"},
                         {34, "Versión 0.1.0 · https://" + std::string(25, 'a') + "…"}}}),
    [](const auto& info) { return std::string(info.param.nombre); });

struct CasoPolitica {
  std::uint64_t umbral;
  bool dominios;
  bool capturas;
  std::uint32_t intervalo;
  bool titulos;
  const char* linea;
};

class LineaPolitica : public ::testing::TestWithParam<CasoPolitica> {};

TEST_P(LineaPolitica, MinutosTruncadosYDominiosNoDisponibles) {
  const CasoPolitica& c = GetParam();
  Estado e = con_identidad(FaseAgente::vinculado);
  e.politica.inactividadUmbralSeg = c.umbral;
  e.politica.registrarDominios = c.dominios;
  e.politica.capturasHabilitadas = c.capturas;
  e.politica.capturasIntervaloMin = c.intervalo;
  e.politica.registrarTitulos = c.titulos;
  const std::string t = componer_texto_estado(e);
  EXPECT_NE(t.find(std::string("\n\n") + c.linea + "\n\n"), std::string::npos) << t;
}

INSTANTIATE_TEST_SUITE_P(
    Tabla, LineaPolitica,
    ::testing::Values(
        CasoPolitica{
            59, false, true, 15, true,
            "Política vigente: títulos sí, dominios no, capturas cada 15 min, inactividad tras 0 min."},
        CasoPolitica{119, false, false, 15, false,
                     "Política vigente: títulos no, dominios no, sin capturas, inactividad tras 1 min."},
        CasoPolitica{300, true, true, 0, true,
                     "Política vigente: títulos sí, dominios no disponible en Windows, capturas cada 0 min, "
                     "inactividad tras 5 min."}));

TEST(TextoEstado, ConCrlfCambiaCadaSaltoDeLinea) {
  EXPECT_EQ(con_crlf("a\nb\n\nc"), "a\r\nb\r\n\r\nc");
  EXPECT_EQ(con_crlf(""), "");
  // Every LF, also one that already had a CR before it.
  EXPECT_EQ(con_crlf("x\r\n"), "x\r\r\n");
}

TEST(BotonesEstado, SegunFaseYPolitica) {
  EXPECT_EQ(botones_estado(std::nullopt), (BotonesEstado{false, false, false, TEXTO_PAUSAR}));

  Estado e = con_identidad(FaseAgente::vinculado);
  EXPECT_EQ(botones_estado(e), (BotonesEstado{false, true, true, TEXTO_PAUSAR}));
  e.politica.permitirPausa = true;
  EXPECT_EQ(botones_estado(e), (BotonesEstado{true, true, true, TEXTO_PAUSAR}));
  e.actividad = ActividadAgente::pausado;
  EXPECT_EQ(botones_estado(e), (BotonesEstado{true, true, true, TEXTO_REANUDAR}));
  // Paused while the policy no longer allows pausing: hidden, but the text still follows.
  e.politica.permitirPausa = false;
  EXPECT_EQ(botones_estado(e), (BotonesEstado{false, true, true, TEXTO_REANUDAR}));

  Estado v = con_identidad(FaseAgente::vinculando);
  v.politica.permitirPausa = true;
  EXPECT_EQ(botones_estado(v), (BotonesEstado{false, false, false, TEXTO_PAUSAR}));
}

TEST(LineaMensaje, MensajeAntesQueErrorDeInicio) {
  EXPECT_EQ(linea_mensaje(std::string("Desvinculando…"), std::string("falla")), "Desvinculando…");
  EXPECT_EQ(linea_mensaje(std::nullopt, std::string("falla")), "falla");
  EXPECT_EQ(linea_mensaje(std::nullopt, std::nullopt), "");
}

// The message line shows the server's error texts (an unlink or a pause refused) and the start-up
// error: one line, bounded.
TEST(LineaMensaje, UnaLineaAcotada) {
  const std::string largo =
      "la API respondio 500 X: a\r\nEquipo vinculado correctamente" + std::string(100000, 'z');
  for (const std::string& l : {linea_mensaje(largo, std::nullopt), linea_mensaje(std::nullopt, largo)}) {
    EXPECT_TRUE(l.starts_with("la API respondio 500 X: a  Equipo vinculado correctamentezzz"))
        << l.substr(0, 80);
    EXPECT_EQ(agente::contar_caracteres(l), 300u);
    EXPECT_TRUE(l.ends_with("z…"));
  }
}

// A notice of what the agent did on its own follows the notices the message line still shows;
// any other message gives way to it.
TEST(LineaMensaje, UnAvisoSigueALosQueLaLineaAunMuestra) {
  const std::string perdida(pruebas::AVISO_VINCULO_PERDIDO);
  const std::string danada(pruebas::AVISO_COLA_APARTADA);
  const std::string ambos = perdida + " · " + danada;
  struct {
    const char* que;
    std::optional<std::string> mensaje, avisos;
    std::string aviso, esperado;
  } const casos[] = {
      {"nothing on the line", std::nullopt, std::nullopt, danada, danada},
      {"an earlier notice on the line", perdida, perdida, danada, ambos},
      {"two earlier notices on the line", ambos, ambos, "otra", ambos + " · otra"},
      {"another message took the line", std::string("Desvinculando…"), perdida, danada, danada},
      {"the line was emptied", std::nullopt, perdida, danada, danada},
      {"another message, no notice before", std::string("Hola"), std::nullopt, danada, danada},
  };
  for (const auto& c : casos) EXPECT_EQ(mensaje_con_aviso(c.mensaje, c.avisos, c.aviso), c.esperado) << c.que;
}

// However many notices come while nothing else takes the line, it stays one bounded line that
// begins with the first of them.
TEST(LineaMensaje, LosAvisosJuntosQuedanAcotados) {
  std::optional<std::string> linea;
  for (int i = 0; i < 1000; ++i) {
    const std::string aviso =
        "la cola local estaba danada: se aparto como cola.sqlite3.danada-" + std::to_string(i);
    linea = mensaje_con_aviso(linea, linea, aviso);
  }
  EXPECT_EQ(agente::contar_caracteres(*linea), 300u);
  EXPECT_TRUE(
      linea->starts_with("la cola local estaba danada: se aparto como cola.sqlite3.danada-0 · "
                         "la cola local estaba danada: se aparto como cola.sqlite3.danada-1 · "))
      << *linea;
  EXPECT_TRUE(linea->ends_with("…"));
  EXPECT_EQ(linea_mensaje(linea, std::nullopt), *linea);
}

}  // namespace
}  // namespace zelvo
