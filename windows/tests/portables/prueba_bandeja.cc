// The tray's plain decisions: tooltip, whether and how the shell is told, and the menu's
// items for each state.
#include "win/mod/bandeja.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "texto/texto.h"

namespace zelvo {
namespace {

using agente::ActividadAgente;
using agente::Estado;
using agente::FaseAgente;

Estado vinculado(bool permitir_pausa = true, ActividadAgente actividad = ActividadAgente::activo) {
  Estado e;
  e.fase = FaseAgente::vinculado;
  e.enLinea = true;
  e.actividad = actividad;
  e.politica.permitirPausa = permitir_pausa;
  return e;
}

TEST(Tooltip, PrefijoYEtiqueta) { EXPECT_EQ(texto_tooltip("Activo"), "Zelvo Zozerodizera: Activo"); }

TEST(Tooltip, CortadoA127Caracteres) {
  const std::string largo(200, 'x');
  EXPECT_EQ(agente::contar_caracteres(texto_tooltip(largo)), 127u);
  const std::string acentos(200, 'a');
  std::string con_acentos;
  for (int i = 0; i < 200; ++i) con_acentos += "é";
  const std::string t = texto_tooltip(con_acentos);
  EXPECT_EQ(agente::contar_caracteres(t), 127u);
  EXPECT_EQ(t.size(), 20u + 107u * 2u);  // never half a character
}

TEST(Tooltip, UnidadesParaElBufferDelShell) {
  EXPECT_EQ(unidades_tooltip("Zelvo Zozerodizera: Activo"), u"Zelvo Zozerodizera: Activo");
  // 127 characters outside the BMP are 254 units: cut to 127, the last pair cut in half.
  std::string emojis;
  for (int i = 0; i < 127; ++i) emojis += "😀";
  const std::u16string u = unidades_tooltip(emojis);
  ASSERT_EQ(u.size(), 127u);
  EXPECT_EQ(u[126], 0xD83D);
}

TEST(PasoIcono, PrimeraVezSeAgrega) {
  const auto paso = paso_icono(vinculado(), std::nullopt, false);
  ASSERT_TRUE(paso);
  EXPECT_EQ(*paso, (PasoIcono{ColorIcono::Activo, "Zelvo Zozerodizera: Activo", true}));
}

TEST(PasoIcono, SinCambiosNoSeDiceNada) {
  const IconoMostrado mostrado{ColorIcono::Activo, "Zelvo Zozerodizera: Activo"};
  EXPECT_EQ(paso_icono(vinculado(), mostrado, false), std::nullopt);
}

TEST(PasoIcono, SoloCambiaElTextoSeModifica) {
  Estado e = vinculado();
  e.enLinea = false;
  e.ultimoError = "sin conexion";
  e.pendientes = 12;
  const IconoMostrado mostrado{ColorIcono::Desconectado, "Zelvo Zozerodizera: Sin conexión · 11 pendientes"};
  const auto paso = paso_icono(e, mostrado, false);
  ASSERT_TRUE(paso);
  EXPECT_EQ(*paso,
            (PasoIcono{ColorIcono::Desconectado, "Zelvo Zozerodizera: Sin conexión · 12 pendientes", false}));
}

TEST(PasoIcono, ForzadoRepiteSinAgregarSiYaSeMostro) {
  const IconoMostrado mostrado{ColorIcono::Activo, "Zelvo Zozerodizera: Activo"};
  const auto paso = paso_icono(vinculado(), mostrado, true);
  ASSERT_TRUE(paso);
  EXPECT_FALSE(paso->agregar);
  const auto primero = paso_icono(std::nullopt, std::nullopt, true);
  ASSERT_TRUE(primero);
  EXPECT_TRUE(primero->agregar);
  EXPECT_EQ(primero->color, ColorIcono::Error);
  EXPECT_EQ(primero->tooltip, "Zelvo Zozerodizera: No se pudo iniciar el agente");
}

ItemBandeja gris(std::string texto) { return {0, std::move(texto), true, false, false}; }
ItemBandeja comando(std::uint32_t id, std::string_view texto) {
  return {id, std::string(texto), false, false, false};
}
ItemBandeja separador() { return {0, "", false, false, true}; }
ItemBandeja inicio(bool marcado) {
  return {CMD_INICIO_AUTOMATICO, "Iniciar al abrir sesión", false, marcado, false};
}

TEST(MenuBandeja, SinAgenteComoNoVinculado) {
  EXPECT_EQ(items_menu_bandeja(std::nullopt, false),
            (std::vector<ItemBandeja>{gris("Zelvo Zozerodizera: No se pudo iniciar el agente"), separador(),
                                      comando(1, "Vincular este equipo…"), comando(2, "Estado y privacidad…"),
                                      separador(), inicio(false), separador(),
                                      comando(6, "Salir de Zelvo Zozerodizera")}));
}

TEST(MenuBandeja, NoVinculadoConInicioAutomatico) {
  const auto items = items_menu_bandeja(Estado{}, true);
  ASSERT_EQ(items.size(), 8u);
  EXPECT_EQ(items[0], gris("Zelvo Zozerodizera: No vinculado"));
  EXPECT_EQ(items[2], comando(CMD_VINCULAR, "Vincular este equipo…"));
  EXPECT_EQ(items[5], inicio(true));
}

TEST(MenuBandeja, VinculandoCuentaComoNoVinculado) {
  Estado e;
  e.fase = FaseAgente::vinculando;
  const auto items = items_menu_bandeja(e, false);
  EXPECT_EQ(items[0], gris("Zelvo Zozerodizera: Vinculando…"));
  EXPECT_EQ(items[2], comando(CMD_VINCULAR, "Vincular este equipo…"));
}

TEST(MenuBandeja, VinculadoConIdentidadYPausa) {
  Estado e = vinculado(true);
  e.trabajador = agente::Trabajador{"Ana María", "Quispe & Rojas", ""};
  e.municipalidad = agente::Municipalidad{"demo", "Municipalidad Demo"};
  EXPECT_EQ(items_menu_bandeja(e, false),
            (std::vector<ItemBandeja>{gris("Zelvo Zozerodizera: Activo"),
                                      gris("Ana María Quispe & Rojas · Municipalidad Demo"), separador(),
                                      comando(2, "Estado y privacidad…"), comando(3, "Ver mi actividad"),
                                      comando(4, "Pausar registro"), separador(), inicio(false), separador(),
                                      comando(6, "Salir de Zelvo Zozerodizera")}));
}

TEST(MenuBandeja, IdentidadSoloConTrabajadorYMunicipalidad) {
  Estado e = vinculado();
  e.trabajador = agente::Trabajador{"Ana", "Quispe", ""};
  const auto items = items_menu_bandeja(e, false);
  EXPECT_TRUE(items[1].separador);
}

TEST(MenuBandeja, PausaNoPermitidaSinElemento) {
  const auto items = items_menu_bandeja(vinculado(false), false);
  for (const auto& item : items) EXPECT_NE(item.id, CMD_PAUSA);
  EXPECT_EQ(items.size(), 8u);
}

TEST(MenuBandeja, PausadoOfreceReanudar) {
  const auto items = items_menu_bandeja(vinculado(true, ActividadAgente::pausado), false);
  EXPECT_EQ(items[0], gris("Zelvo Zozerodizera: Pausado"));
  EXPECT_EQ(items[4], comando(CMD_PAUSA, "Reanudar registro"));
}

// The identity line shows three server texts: one line, bounded, each "&" passed on as it came.
TEST(MenuBandeja, IdentidadDelServidorEnUnaLineaAcotada) {
  Estado e = vinculado(true);
  e.trabajador =
      agente::Trabajador{"Ana\r\nPausar registro" + std::string(100000, 'a'), std::string("R&R\0x", 5), ""};
  e.municipalidad = agente::Municipalidad{"demo", "Muni\u2029\u202E" + std::string(1 << 20, 'm')};
  const auto items = items_menu_bandeja(e, false);
  ASSERT_EQ(items.size(), 10u);
  EXPECT_EQ(items[1].texto, "Ana  Pausar registro" + std::string(59, 'a') + "… R&R\uFFFDx · Muni \uFFFD" +
                                std::string(73, 'm') + "…");
  EXPECT_TRUE(items[1].gris);
}

TEST(MenuBandeja, EtiquetaLargaNoSeCorta) {
  Estado e = vinculado();
  e.enLinea = false;
  e.ultimoError = "x";
  e.pendientes = 123456789012345;
  EXPECT_EQ(items_menu_bandeja(e, false)[0].texto,
            "Zelvo Zozerodizera: Sin conexión · 123456789012345 pendientes");
}

}  // namespace
}  // namespace zelvo
