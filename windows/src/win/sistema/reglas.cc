#include "win/sistema/reglas.h"

#include <cstdio>
#include <utility>

#include "texto/texto.h"

namespace zelvo {

std::string_view sin_comillas(std::string_view texto) {
  while (texto.starts_with('"')) texto.remove_prefix(1);
  while (texto.ends_with('"')) texto.remove_suffix(1);
  return texto;
}

std::string valor_inicio_automatico(std::string_view ruta_ejecutable) {
  std::string valor;
  valor.reserve(ruta_ejecutable.size() + 2);
  valor += '"';
  valor += ruta_ejecutable;
  valor += '"';
  return valor;
}

bool inicio_automatico_coincide(std::string_view valor, std::string_view ruta_ejecutable) {
  return agente::iguales_sin_caso_ascii(sin_comillas(agente::recortar_espacios(valor)), ruta_ejecutable);
}

std::string_view texto_url_rechazada(agente::RechazoNavegador motivo) {
  using R = agente::RechazoNavegador;
  switch (motivo) {
    case R::demasiado_larga:
      return URL_DEMASIADO_LARGA;
    case R::no_es_url:
      return URL_NO_VALIDA;
    case R::esquema_no_permitido:
      return URL_SIN_HTTPS;
    case R::con_credenciales:
      return URL_CON_CREDENCIALES;
    case R::reparada:
    case R::caracteres_no_seguros:
      break;
  }
  return URL_CARACTERES_NO_PERMITIDOS;
}

agente::Esperado<std::string, std::string> url_para_navegador(std::string_view url) {
  agente::Esperado<std::string, agente::RechazoNavegador> escrita = agente::direccion_navegador(url);
  if (!escrita) return agente::inesperado(std::string(texto_url_rechazada(escrita.error())));
  return std::move(escrita).value();
}

std::uint32_t hresult_de_win32(std::uint32_t codigo) {
  if (static_cast<std::int32_t>(codigo) <= 0) return codigo;
  return (codigo & 0x0000FFFFu) | (7u << 16) | 0x80000000u;
}

std::string hex_hresult(std::uint32_t hresult) {
  char texto[11];
  std::snprintf(texto, sizeof texto, "0x%08X", static_cast<unsigned>(hresult));
  return texto;
}

std::string texto_error_windows(const std::optional<std::string>& mensaje_sistema, std::uint32_t hresult) {
  std::string_view mensaje = mensaje_sistema ? std::string_view(*mensaje_sistema) : std::string_view();
  while (!mensaje.empty() && std::string_view("\t\n\v\f\r ").find(mensaje.back()) != std::string_view::npos) {
    mensaje.remove_suffix(1);
  }
  if (mensaje.empty()) return hex_hresult(hresult);
  return std::string(mensaje) + " (" + hex_hresult(hresult) + ")";
}

}  // namespace zelvo
