#pragma once
// A stand-in for the agent in the program's tests: it answers with the snapshot and results a
// test sets, and records every call. Safe to call from any thread (workers call it).

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "agente/agente.h"

namespace zelvo::pruebas {

class AgenteFalso final : public agente::Agente {
 public:
  // --- What the test sets -------------------------------------------------------------------
  void fijar_estado(agente::Estado estado);
  void fijar_resultado_vinculacion(agente::Resultado<agente::Vinculacion> resultado);
  void fijar_resultado_desvincular(agente::Resultado<agente::Nada> resultado);
  void fijar_resultado_evento_sesion(agente::Resultado<agente::Nada> resultado);
  void fijar_debe_capturar(bool si);
  // Handed over once by the next tomar_aviso.
  void fijar_aviso(std::string aviso);
  // Held inside iniciar_vinculacion / desvincular until soltar() (to test a request in flight).
  void retener_solicitudes(bool retener);
  void soltar();

  // --- What the test reads ------------------------------------------------------------------
  int llamadas_estado() const;
  int llamadas_iniciar() const;
  int llamadas_detener() const;
  // "detener" and "cerrar_cola", in the order they were called.
  std::vector<std::string> fin() const;
  int llamadas_debe_capturar() const;
  int llamadas_cancelar_vinculacion() const;
  int llamadas_desvincular() const;
  std::vector<agente::Muestra> muestras() const;
  std::vector<agente::TipoEventoSesion> eventos_sesion() const;
  std::vector<agente::Permisos> permisos() const;
  std::vector<std::string> slugs_vinculacion() const;
  struct Captura {
    std::vector<std::uint8_t> jpeg;
    std::int64_t pantalla = 0;
  };
  std::vector<Captura> capturas() const;
  // Waits (bounded) until pred holds over this agent; true when it did.
  bool esperar(const std::function<bool(const AgenteFalso&)>& pred, int ms = 10000) const;

  // --- agente::Agente -----------------------------------------------------------------------
  void iniciar() override;
  void detener() override;
  void cerrar_cola() override;
  void fijar_permisos(agente::Permisos permisos) override;
  void registrar_muestra(const agente::Muestra& muestra) override;
  agente::Resultado<agente::Nada> registrar_evento_sesion(agente::TipoEventoSesion tipo) override;
  agente::Estado estado() override;
  agente::Resultado<agente::Vinculacion> iniciar_vinculacion(std::string_view slug) override;
  void cancelar_vinculacion() override;
  agente::Resultado<agente::Nada> desvincular() override;
  bool debe_capturar() override;
  agente::Resultado<agente::Nada> guardar_captura(std::span<const std::uint8_t> jpeg,
                                                  std::int64_t pantalla) override;
  std::optional<std::string> aviso_inicio() const override { return std::nullopt; }
  std::optional<std::string> tomar_aviso() override;

 private:
  void esperar_soltar(std::unique_lock<std::mutex>& l);

  mutable std::mutex mutex_;
  mutable std::condition_variable cambio_;
  agente::Estado estado_;
  agente::Resultado<agente::Vinculacion> resultado_vinculacion_ = agente::Vinculacion{};
  agente::Resultado<agente::Nada> resultado_desvincular_ = agente::Nada{};
  agente::Resultado<agente::Nada> resultado_evento_sesion_ = agente::Nada{};
  bool debe_capturar_ = false;
  std::optional<std::string> aviso_;
  bool retener_ = false;
  int llamadas_estado_ = 0, llamadas_iniciar_ = 0, llamadas_detener_ = 0, llamadas_debe_capturar_ = 0,
      llamadas_cancelar_ = 0, llamadas_desvincular_ = 0;
  std::vector<agente::Muestra> muestras_;
  std::vector<std::string> fin_;
  std::vector<agente::TipoEventoSesion> eventos_;
  std::vector<agente::Permisos> permisos_;
  std::vector<std::string> slugs_;
  std::vector<Captura> capturas_;
};

}  // namespace zelvo::pruebas
