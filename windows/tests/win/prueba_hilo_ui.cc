// The UI thread's COM apartment: apartment-threaded while the guard lives, uninitialised after,
// and a thread that already chose another apartment keeps it.
#include <windows.h>
// windows.h first: the COM header builds on it.
#include <objbase.h>

#include <gtest/gtest.h>

#include <thread>

#include "win/mod/hilo_ui_win.h"

namespace zelvo {
namespace {

// The calling thread's apartment type, or -1 when COM is not initialised on it (a thread
// counted in the process's multithreaded apartment only because another thread is in it
// counts as not initialised).
int apartamento() {
  APTTYPE tipo{};
  APTTYPEQUALIFIER calificador{};
  if (CoGetApartmentType(&tipo, &calificador) != S_OK) return -1;
  if (calificador == APTTYPEQUALIFIER_IMPLICIT_MTA) return -1;
  return static_cast<int>(tipo);
}

TEST(ApartamentoCom, UnApartamentoDeUnHiloMientrasVive) {
  std::thread([] {
    EXPECT_EQ(apartamento(), -1);
    {
      const ApartamentoCom com;
      EXPECT_TRUE(com.iniciado());
      const int tipo = apartamento();
      EXPECT_TRUE(tipo == APTTYPE_STA || tipo == APTTYPE_MAINSTA) << tipo;
    }
    EXPECT_EQ(apartamento(), -1);
  }).join();
}

TEST(ApartamentoCom, UnHiloMultihiloSeQuedaComoEstaba) {
  std::thread([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    {
      const ApartamentoCom com;
      EXPECT_FALSE(com.iniciado());
    }
    EXPECT_EQ(apartamento(), APTTYPE_MTA);
    CoUninitialize();
    EXPECT_EQ(apartamento(), -1);
  }).join();
}

}  // namespace
}  // namespace zelvo
