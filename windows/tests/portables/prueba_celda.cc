// The UI thread's cells: a conflicting borrow, or a hold across a call that can re-enter the
// window procedures, ends the process instead of corrupting the App's state.
#include "comun/celda.h"

#include <gtest/gtest.h>

#include <string>

namespace zelvo {
namespace {

TEST(Celda, LecturasCompartidasYEscrituraExclusiva) {
  Celda<std::string> c{"a"};
  {
    auto l1 = c.leer();
    auto l2 = c.leer();
    EXPECT_EQ(*l1, "a");
    EXPECT_EQ(prestamos_activos(), 2);
  }
  EXPECT_EQ(prestamos_activos(), 0);
  c.poner("b");
  EXPECT_EQ(c.copia(), "b");
  EXPECT_EQ(prestamos_activos(), 0);
}

TEST(CeldaMuerte, EscribirMientrasSeLeeTerminaElProceso) {
  Celda<int> c{1};
  EXPECT_DEATH(
      {
        auto l = c.leer();
        c.poner(2);
      },
      "celda tomada dos veces");
}

TEST(CeldaMuerte, LeerMientrasSeEscribeTerminaElProceso) {
  Celda<int> c{1};
  EXPECT_DEATH(
      {
        auto e = c.escribir();
        (void)c.copia();
      },
      "celda leida mientras se escribe");
}

TEST(CeldaMuerte, UnPrestamoAtravesDeUnaLlamadaReentranteTerminaElProceso) {
  Celda<int> c{1};
  exigir_sin_prestamos("nada tomado");
  EXPECT_DEATH(
      {
        auto l = c.leer();
        exigir_sin_prestamos("MessageBoxW");
      },
      "tomado durante MessageBoxW");
}

}  // namespace
}  // namespace zelvo
