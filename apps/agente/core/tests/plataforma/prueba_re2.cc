// RE2 is the engine for the policy's title patterns because its matching time is linear in the
// text: a backtracking engine needs about 2^n steps for (a+)+$ against n a's and a mismatch.
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <re2/set.h>

#include <string>

namespace {

TEST(Re2, BuscaEnCualquierParteDelTexto) {
  RE2 patron("(?i)banco\\s+\\w+");
  ASSERT_TRUE(patron.ok()) << patron.error();
  EXPECT_TRUE(RE2::PartialMatch("Portal del Banco   Estado - Inicio", patron));
  EXPECT_FALSE(RE2::PartialMatch("Bancos", patron));
  EXPECT_FALSE(RE2("(sin cerrar", RE2::Quiet).ok());
}

TEST(Re2, PatronCatastroficoEnTiempoLineal) {
  RE2 patron("(a+)+$");
  ASSERT_TRUE(patron.ok());
  // 300 characters would take a backtracking engine longer than the age of the universe; the
  // test's time-out is what fails if the engine ever backtracks.
  for (std::size_t n : {300u, 30000u}) {
    const std::string texto = std::string(n, 'a') + "!";
    EXPECT_FALSE(RE2::PartialMatch(texto, patron)) << n;
    EXPECT_TRUE(RE2::PartialMatch(std::string(n, 'a'), patron)) << n;
  }
}

TEST(Re2, ConjuntoDePatronesDiceCualesCoinciden) {
  RE2::Set conjunto(RE2::DefaultOptions, RE2::UNANCHORED);
  ASSERT_EQ(conjunto.Add("secreto", nullptr), 0);
  ASSERT_EQ(conjunto.Add("^Correo", nullptr), 1);
  ASSERT_TRUE(conjunto.Compile());
  std::vector<int> cuales;
  EXPECT_TRUE(conjunto.Match("Correo - documento secreto", &cuales));
  EXPECT_EQ(cuales.size(), 2u);
  EXPECT_FALSE(conjunto.Match("Planilla municipal", &cuales));
}

}  // namespace
