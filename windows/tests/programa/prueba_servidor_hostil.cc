// The real program against a server that sends what no honest one would: a verification URL
// far too long for the browser, names of 100 KB built to look like the program's own lines, an
// error text of 100 KB. Nothing is opened, the user is told why, and the program answers at
// once with windows whose texts stay short and keep their lines.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "soporte/programa_win.h"
#include "soporte/registro_temporal_win.h"
#include "soporte/servidor_externo_win.h"
#include "win/mod/vinculacion.h"
#include "win/sistema/registro_win.h"
#include "win/sistema/reglas.h"
#include "win/ui/diseno.h"
#include "win/ui/ventanas_win.h"

namespace zelvo {
namespace {

using nlohmann::json;
using pruebas::AjustesDelPrograma;
using pruebas::control;
using pruebas::CredencialDePrueba;
using pruebas::esperar_que;
using pruebas::OpcionesPrograma;
using pruebas::ProgramaEnPrueba;
using pruebas::pulsar;
using pruebas::ServidorExterno;
using pruebas::texto_ventana;
using pruebas::UrlsAbiertas;

// Lines the server's texts try to pass off as the program's.
constexpr const char* LINEAS_FALSAS =
    "\nConectado a Zelvo Cloud\r\nPolítica vigente: títulos no, dominios no, sin capturas, inactividad tras "
    "0 "
    "min.\n";

std::vector<std::string> lineas(const std::string& texto) {
  std::vector<std::string> r;
  std::size_t desde = 0;
  for (std::size_t fin; (fin = texto.find("\r\n", desde)) != std::string::npos; desde = fin + 2) {
    r.push_back(texto.substr(desde, fin - desde));
  }
  r.push_back(texto.substr(desde));
  return r;
}

std::size_t cuantas_empiezan(const std::vector<std::string>& ls, const std::string& inicio) {
  return static_cast<std::size_t>(
      std::count_if(ls.begin(), ls.end(), [&](const std::string& l) { return l.starts_with(inicio); }));
}

class ServidorHostil : public ::testing::Test {
 protected:
  void SetUp() override {
    servidor_.olvidar_fallas();
    servidor_.fijar_url_verificacion(std::nullopt);
  }
  void TearDown() override {
    servidor_.olvidar_fallas();
    servidor_.fijar_url_verificacion(std::nullopt);
  }

  // The longest time the program took to answer WM_NULL, over `veces` messages sent one after
  // the other; none when one of them got no answer within a second.
  static std::optional<ULONGLONG> peor_respuesta_ms(const ProgramaEnPrueba& programa, int veces) {
    ULONGLONG peor = 0;
    for (int i = 0; i < veces; ++i) {
      DWORD_PTR resultado = 0;
      const ULONGLONG antes = GetTickCount64();
      if (!SendMessageTimeoutW(programa.ventana_principal(), WM_NULL, 0, 0, SMTO_NORMAL, 1000, &resultado)) {
        return std::nullopt;
      }
      peor = std::max(peor, GetTickCount64() - antes);
    }
    return peor;
  }

  CredencialDePrueba credencial_;
  AjustesDelPrograma ajustes_;
  ServidorExterno servidor_;
};

TEST_F(ServidorHostil, DireccionLargaYNombresEnormesNoAbrenNadaNiDetienenAlPrograma) {
  const std::string prefijo = "https://portal.hostil.example/vincular?c=";
  const std::string larga = prefijo + std::string(4026 - prefijo.size(), 'x');
  servidor_.fijar_url_verificacion(larga);
  // An older portal address goes: nothing may be kept from a refused one.
  ASSERT_TRUE(guardar_valor_registro(CLAVE_APP, VALOR_PORTAL_BASE, "https://anterior.example/portal"));
  // Once linked, the agent's uploads find no answer (it counts as offline), then an error text of
  // 100 KB, which the status window shows while offline. Two closes: a client may send again at
  // once on a new connection.
  const std::string error_largo =
      "mantenimiento\r\nEquipo vinculado correctamente\n" + std::string(100000, 'e');
  servidor_.guionar({{"ruta", "eventos"}, {"tipo", "cierre"}, {"veces", 2}});
  servidor_.guionar({{"ruta", "eventos"},
                     {"tipo", "error"},
                     {"estado", 503},
                     {"codigo", "X"},
                     {"mensaje", error_largo},
                     {"veces", 50}});
  UrlsAbiertas urls;
  OpcionesPrograma opciones;
  opciones.argumentos = {L"--vincular", L"pruebas"};
  ProgramaEnPrueba programa(opciones);
  ASSERT_TRUE(programa.esperar_listo());

  // The code shows; the browser does not open, and the red line says why.
  std::vector<json> vinculaciones;
  ASSERT_TRUE(esperar_que([&] { return !(vinculaciones = servidor_.vinculaciones()).empty(); }));
  const std::string codigo = vinculaciones.back()["codigoUsuario"];
  ASSERT_TRUE(esperar_que([&] {
    const HWND c = programa.control_vincular(PapelVincular::codigo);
    return c && IsWindowVisible(c) && texto_ventana(c) == codigo;
  }));
  const HWND linea_roja = programa.control_vincular(PapelVincular::estado);
  ASSERT_TRUE(esperar_que([&] { return texto_ventana(linea_roja) == URL_DEMASIADO_LARGA; }))
      << texto_ventana(linea_roja);
  const auto tras_la_direccion = peor_respuesta_ms(programa, 5);
  ASSERT_TRUE(tras_la_direccion);
  EXPECT_LT(*tras_la_direccion, 1000u);
  EXPECT_FALSE(AjustesDelPrograma::leer("portalBase"));
  // The portal button refuses it too.
  ASSERT_TRUE(pulsar(control(programa.ventana_vincular(), ID_ABRIR_PORTAL).ventana));
  EXPECT_EQ(texto_ventana(linea_roja), URL_DEMASIADO_LARGA);

  // Approved with names of 100 KB: the link completes, the status window opens and stays short,
  // every line where the program put it.
  const json identidad{{"trabajador",
                        {{"nombres", "Ana" + std::string(LINEAS_FALSAS) + std::string(100000, 'a')},
                         {"apellidos", std::string("Quispe\0oculto", 13) + std::string(100000, 'b')},
                         {"email", std::string(100000, 'c') + "@muni.test"}}},
                       {"municipalidad", "\u202E" + std::string(LINEAS_FALSAS) + std::string(100000, 'm')}};
  servidor_.aprobar(codigo, identidad);
  ASSERT_TRUE(esperar_que([&] {
    const HWND e = programa.ventana_estado();
    return e && IsWindowVisible(e);
  }));
  std::string texto;
  ASSERT_TRUE(programa.esperar_texto_estado(
      [](const std::string& t) {
        return t.find("\r\nla API respondio 503 X: mantenimiento") != std::string::npos;
      },
      &texto))
      << texto.substr(0, 2000);
  const auto con_todo = peor_respuesta_ms(programa, 10);
  ASSERT_TRUE(con_todo);
  EXPECT_LT(*con_todo, 1000u);

  texto = programa.texto_estado();
  EXPECT_LT(texto.size(), 4096u);
  const std::vector<std::string> ls = lineas(texto);
  ASSERT_GE(ls.size(), 2u);
  EXPECT_TRUE(ls[1].starts_with("Ana Conectado a Zelvo Cloud  Política vigente: ")) << ls[1];
  EXPECT_NE(ls[1].find("Quispe\uFFFDoculto"), std::string::npos) << ls[1];
  EXPECT_EQ(cuantas_empiezan(ls, "Conectado a Zelvo Cloud"), 0u) << texto;
  EXPECT_EQ(cuantas_empiezan(ls, "Sin conexión con Zelvo Cloud"), 1u) << texto;
  EXPECT_EQ(cuantas_empiezan(ls, "Política vigente: "), 1u) << texto;
  EXPECT_EQ(cuantas_empiezan(ls, "QUÉ REGISTRA ESTE EQUIPO"), 1u) << texto;
  EXPECT_EQ(cuantas_empiezan(ls, "PERMISOS DE WINDOWS"), 1u) << texto;
  EXPECT_EQ(cuantas_empiezan(ls, "Equipo vinculado correctamente"), 0u) << texto;
  EXPECT_EQ(cuantas_empiezan(ls, "la API respondio 503 X: mantenimiento  Equipo vinculado correctamente"), 1u)
      << texto;
  EXPECT_NE(texto.find("Nunca se registran las teclas que pulsas"), std::string::npos);

  // "Ver mi actividad" knows no portal, and opens nothing.
  ASSERT_TRUE(pulsar(control(programa.ventana_estado(), ID_VER_ACTIVIDAD).ventana));
  ASSERT_TRUE(esperar_que([&] { return programa.mensaje_estado() == MENSAJE_SIN_PORTAL; }))
      << programa.mensaje_estado();
  EXPECT_TRUE(urls.leer().empty());
  EXPECT_EQ(programa.cerrar(), 0u);
}

}  // namespace
}  // namespace zelvo
