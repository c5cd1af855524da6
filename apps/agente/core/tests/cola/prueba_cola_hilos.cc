// The queue used from several threads at once: operations never interleave, and a holder of the
// lock runs several of them with nobody in between.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ayuda_cola.h"
#include "cola/cola.h"
#include "soporte/carpeta_temporal.h"

namespace agente::pruebas {
namespace {

// Each test opens its queue at cola.sqlite3 inside the fixture's folder, through abrir_o_abortar.
class PruebaColaHilos : public PruebaConCarpeta {
 protected:
  Cola abrir() { return abrir_o_abortar(carpeta() / "cola.sqlite3"); }
};

TEST_F(PruebaColaHilos, VariosHilosOperanALaVez) {
  Cola cola = abrir();
  constexpr int kHilos = 4;
  constexpr int kLlamadas = 100;
  std::vector<std::thread> hilos;
  for (int h = 0; h < kHilos; ++h) {
    hilos.emplace_back([&cola, h] {
      // The prefix keeps ids unique across threads and lets the final check recover thread and
      // call number from an id, e.g. "h2-37a" gives thread "h2" and call 37.
      const std::string prefijo = "h" + std::to_string(h) + "-";
      for (int i = 0; i < kLlamadas; ++i) {
        const std::string id = prefijo + std::to_string(i);
        EXPECT_TRUE(cola.encolar_eventos({evento_sesion(id + "a"), evento_sesion(id + "b")}));
        // One call in ten also runs the other operations, so each thread inserts 10 captures, 40
        // in all, which is the count checked after the join.
        if (i % 10 == 0) {
          EXPECT_TRUE(cola.leer_eventos(500));
          EXPECT_GT(cola.contar_eventos(), 0);
          // Each thread writes under its own key, so the read right after must see that thread's
          // own value.
          EXPECT_TRUE(cola.guardar_kv(prefijo, std::to_string(i)));
          EXPECT_EQ(cola.leer_kv(prefijo), std::to_string(i));
          EXPECT_TRUE(cola.insertar_captura({id, "/c/" + id + ".jpg", "2024-01-01T00:00:00.000Z", h}));
          EXPECT_TRUE(cola.captura_mas_antigua().has_value());
        }
      }
    });
  }
  for (std::thread& t : hilos) t.join();

  // The reads inside the threads do not remove events, so all 4 × 100 × 2 = 800 remain.
  EXPECT_EQ(cola.contar_eventos(), 2 * kHilos * kLlamadas);
  EXPECT_EQ(cola.contar_capturas(), kHilos * kLlamadas / 10);
  auto filas = cola.leer_eventos(1'000'000);
  ASSERT_TRUE(filas);
  // Each call's two events sit next to each other, and each thread's calls keep their order.
  std::map<std::string, int> siguiente;
  // An 'a' id followed by its 'b' shows that no other thread's event landed between the two events
  // of one call.
  for (std::size_t k = 0; k + 1 < filas->size(); k += 2) {
    const std::string& a = (*filas)[k].id;
    ASSERT_EQ(a.back(), 'a');
    EXPECT_EQ((*filas)[k + 1].id, a.substr(0, a.size() - 1) + "b");
    const std::string hilo = a.substr(0, a.find('-'));
    const int i = std::stoi(a.substr(a.find('-') + 1));
    // The map starts each thread at 0, so that thread's calls must appear as 0, 1, 2, … in order.
    EXPECT_EQ(i, siguiente[hilo]++) << a;
  }
}

TEST_F(PruebaColaHilos, QuienTieneElBloqueoExcluyeALosDemas) {
  Cola cola = abrir();
  constexpr int kEventos = 400;
  std::atomic<int> escritos{0};
  std::thread escritor([&] {
    for (int i = 0; i < kEventos; ++i) {
      EXPECT_TRUE(cola.encolar_eventos({evento_sesion(id_numerado(i))}));
      escritos.fetch_add(1);
    }
  });
  while (escritos.load() == 0) std::this_thread::yield();

  // While held, the writer's calls wait: nothing changes between the reads of one hold.
  int retenciones = 0;
  while (escritos.load() < kEventos) {
    // While bloqueo lives, the writer's encolar_eventos calls wait, so the count, the read and the
    // recount all see the same rows.
    auto bloqueo = cola.bloquear();
    ASSERT_TRUE(bloqueo.tomado());
    const std::int64_t antes = bloqueo.contar_eventos();
    auto filas = bloqueo.leer_eventos(kEventos);
    ASSERT_TRUE(filas);
    ASSERT_TRUE(bloqueo.guardar_kv("visto", std::to_string(antes)));
    // Both writes made under the hold must succeed, and the recount below shows the event count is
    // unchanged.
    ASSERT_TRUE(bloqueo.descartar_evento("ninguno"));
    EXPECT_EQ(static_cast<std::int64_t>(filas->size()), antes);
    EXPECT_EQ(bloqueo.contar_eventos(), antes);
    ++retenciones;
  }
  escritor.join();
  // Proves the loop body ran, so at least one hold was checked.
  EXPECT_GT(retenciones, 0);
  EXPECT_EQ(cola.contar_eventos(), kEventos);
}

}  // namespace
}  // namespace agente::pruebas
