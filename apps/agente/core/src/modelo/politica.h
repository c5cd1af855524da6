#pragma once
// The municipality's monitoring policy.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "modelo/resultado.h"

namespace agente {

struct Jornada {
  std::string zonaHoraria;
  std::vector<std::uint32_t> dias;
  std::string inicio;
  std::string fin;
  bool operator==(const Jornada&) const = default;

  // JSON null reads as absent.
  static Esperado<std::optional<Jornada>, std::string> desde_valor(const nlohmann::json& valor);
};

struct PoliticaCapturas {
  bool habilitadas = false;
  std::uint32_t intervaloMin = 15;
  bool soloEnJornada = true;
  float calidad = 0.6f;
  float escala = 0.5f;
  bool operator==(const PoliticaCapturas&) const = default;

  static Esperado<PoliticaCapturas, std::string> desde_valor(const nlohmann::json& valor);
};

struct Politica {
  std::int64_t version = 0;
  std::uint64_t inactividadUmbralSeg = 300;
  std::optional<Jornada> jornada;
  bool registrarTitulos = true;
  std::vector<std::string> patronesTituloExcluidos;
  bool registrarDominios = true;
  PoliticaCapturas capturas;
  std::string avisoVersion;
  bool permitirPausa = false;
  std::optional<bool> avisoAceptado;
  bool operator==(const Politica&) const = default;

  // A parsed server reply: members taken in byte order of their keys.
  static Esperado<Politica, std::string> desde_valor(const nlohmann::json& valor);
  // JSON text: members in text order, a repeated key fails, errors carry line and column.
  static Esperado<Politica, std::string> desde_texto(std::string_view texto);
  static Politica por_defecto();
  // The stored form: compact, all ten keys in declaration order.
  std::string a_texto() const;
};

}  // namespace agente
