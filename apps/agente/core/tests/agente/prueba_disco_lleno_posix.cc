// The agent on a disk that fills up, staged on a small tmpfs (root only; skipped otherwise).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agente/agente_impl.h"
#include "ayuda_agente.h"
#include "soporte/montaje_posix.h"

namespace agente::pruebas {
namespace {

using ::testing::StartsWith;
using namespace std::chrono_literals;

// Writes into a file until the disk has no room left.
void llenar(const std::filesystem::path& archivo) {
  std::ofstream f(archivo, std::ios::binary);
  const std::string bloque(4096, 'r');
  while (f.write(bloque.data(), static_cast<std::streamsize>(bloque.size())) && f.flush()) {
  }
}

class DiscoLleno : public PruebaAgente {};

// The server confirms the batch but the queue cannot delete it: the same batch must not go out
// again and again in silence. One request, the storage error shown, the backoff, nothing lost.
TEST_F(DiscoLleno, UnLoteConfirmadoQueNoSeBorraNoSeReenviaEnSilencio) {
  if (::geteuid() != 0) GTEST_SKIP() << "montar un tmpfs pequeno exige ser root";
  Montaje montaje(dir_datos(), "size=1m");
  if (!montaje.montado()) GTEST_SKIP() << "no se puede montar un tmpfs: " << montaje.error();
  servidor().manejar("POST", std::string(RUTA_EVENTOS), aceptar_lote);
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  std::vector<Evento> eventos;
  for (int i = 0; i < 500; ++i) {
    eventos.emplace_back(Sesion{"01HZ" + std::string(19, '0') + std::to_string(100 + i),
                                TipoEventoSesion::bloqueo, inicio_reloj_manual()});
  }
  ASSERT_TRUE(agente->cola().encolar_eventos(eventos));
  {
    auto estado = agente->bloquear_estado();
    estado->politica_pendiente = false;
    estado->proximo_latido = reloj().ahora_monotono() + 1h;
  }
  const auto relleno = dir_datos() / "relleno";
  llenar(relleno);

  agente->ciclo_sincronizacion(false);
  agente->ciclo_sincronizacion(false);

  EXPECT_EQ(solicitudes_a(RUTA_EVENTOS).size(), 1u);
  EXPECT_EQ(agente->cola().contar_eventos(), 500);
  {
    auto estado = agente->bloquear_estado();
    EXPECT_THAT(estado->ultimo_error.value_or(""), StartsWith("almacenamiento local: "));
    EXPECT_EQ(estado->fallos, 1u);
  }

  // Room again: after the backoff the batch goes once more and leaves the queue.
  std::filesystem::remove(relleno);
  reloj().avanzar(2s);
  agente->ciclo_sincronizacion(false);
  EXPECT_EQ(solicitudes_a(RUTA_EVENTOS).size(), 2u);
  EXPECT_EQ(agente->cola().contar_eventos(), 0);
}

}  // namespace
}  // namespace agente::pruebas
