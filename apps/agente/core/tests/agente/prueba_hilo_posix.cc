// The sync thread carries its name where debuggers and ps show it.
#include <gtest/gtest.h>
#include <pthread.h>

#include <string>

#include "agente/agente_impl.h"
#include "ayuda_agente.h"

namespace agente::pruebas {
namespace {

class NombreHilo : public PruebaAgente {};

TEST_F(NombreHilo, ElHiloDeSincronizacionSeLlamaZelvoSync) {
  // The revoked reply makes the cycle delete the token in the store, which runs the hook below
  // inside the agent's code.
  servidor().responder("GET", std::string(RUTA_POLITICA),
                       Respuesta::json(401, R"({"error":{"code":"AGENTE_REVOCADO","message":"r"}})"));
  std::string nombre;
  almacen().al_borrar([&] {
    // On Linux a thread name holds at most 16 bytes including the terminator, so 32 is enough.
    char texto[32] = {};
    pthread_getname_np(pthread_self(), texto, sizeof texto);
    nombre = texto;
  });
  Config config = config_base();
  // A zero tick makes the loop start a cycle straight away.
  config.tickMs = 0;
  auto agente = crear_vinculado(config);
  ASSERT_TRUE(agente);
  agente->iniciar();
  // The test waits for the delete instead of sleeping, then stops the thread before reading the
  // name.
  ASSERT_TRUE(almacen().esperar_borrados(1));
  agente->detener();
  EXPECT_EQ(nombre, "zelvo-sync");
}

}  // namespace
}  // namespace agente::pruebas
