#pragma once
// The status snapshots the status-text timings compose, natively and under Wine: the usual one
// of a linked PC, and one with every text of the snapshot as long as it may be shown.
#include <string>

#include "agente/agente.h"

namespace zelvo::medidas {

inline agente::Estado vinculado() {
  agente::Estado e;
  e.fase = agente::FaseAgente::vinculado;
  e.enLinea = true;
  e.trabajador = agente::Trabajador{"Ana Maria", "Quispe Rojas", "ana@muni.test"};
  e.municipalidad = agente::Municipalidad{"pruebas", "Municipalidad de Pruebas"};
  e.ultimoLatido = "2024-05-06T10:15:07Z";
  e.versionAgente = "0.1.0";
  e.urlApi = "http://127.0.0.1:8080/api/v1";
  return e;
}

inline agente::Estado con_textos_largos() {
  agente::Estado e = vinculado();
  e.enLinea = false;
  e.trabajador->nombres = std::string(80, 'n');
  e.trabajador->apellidos = std::string(80, 'a');
  e.municipalidad->nombre = std::string(80, 'm');
  e.ultimoError = std::string(300, 'e');
  e.urlApi = "https://" + std::string(290, 'u');
  return e;
}

}  // namespace zelvo::medidas
