#include "win/ui/texto_estado.h"

#include <utf8proc.h>

#include <vector>

#include "comun/texto_mostrable.h"
#include "icono/etiqueta.h"
#include "texto/texto.h"

namespace zelvo {

namespace {

using agente::ActividadAgente;
using agente::FaseAgente;

constexpr std::string_view SIN_CONEXION = "Sin conexión con Zelvo Cloud";
constexpr std::string_view CONECTADO = "Conectado a Zelvo Cloud";
constexpr std::string_view PENDIENTES = "Pendientes de enviar: ";
constexpr std::string_view CAPTURAS = " · capturas: ";
constexpr std::string_view ULTIMO_LATIDO = "Último latido: ";
constexpr std::string_view ERROR_ALMACENAMIENTO = "La actividad no se puede guardar o enviar: ";
constexpr std::string_view AVISO_ACTUALIZADO =
    "La municipalidad actualizó el aviso de monitoreo. Acéptalo en el portal; mientras tanto no se envían "
    "capturas.";
constexpr std::string_view QUE_REGISTRA = "QUÉ REGISTRA ESTE EQUIPO";
constexpr std::string_view NUNCA_SE_REGISTRA =
    "Nunca se registran las teclas que pulsas, contraseñas, el contenido de formularios, mensajes ni "
    "conversaciones, ni el contenido de tus archivos.";
constexpr std::string_view SOBRE_CAPTURAS =
    "Capturas de pantalla: solo si la municipalidad las habilita y tú aceptaste el aviso vigente. Nunca se "
    "toman con la sesión bloqueada. Se guardan cifradas, solo las ve quien tenga permiso específico (cada "
    "visualización queda auditada) y se eliminan al vencer la retención.";
constexpr std::string_view PERMISOS_WINDOWS = "PERMISOS DE WINDOWS";
constexpr std::string_view SOBRE_PERMISOS =
    "Windows no pide permisos para leer el título de la ventana activa ni para las capturas; por eso no hay "
    "nada que conceder. Lo que se registra lo decide la política de tu municipalidad, que ves en esta "
    "ventana.";

std::string linea_politica(const agente::ResumenPolitica& p) {
  std::string t = "Política vigente: títulos ";
  t += p.registrarTitulos ? "sí" : "no";
  t += ", dominios ";
  // The Windows agent never reads the browser's address, whatever the policy allows.
  t += p.registrarDominios ? "no disponible en Windows" : "no";
  t += ", ";
  if (p.capturasHabilitadas) {
    t += "capturas cada " + std::to_string(p.capturasIntervaloMin) + " min";
  } else {
    t += "sin capturas";
  }
  t += ", inactividad tras " + std::to_string(p.inactividadUmbralSeg / 60) + " min.";
  return t;
}

// Where a grapheme cluster of a text ends, and whether it is a single blank.
struct Grafema {
  std::size_t fin;
  bool blanco;
};

std::vector<Grafema> grafemas(std::string_view texto) {
  std::vector<Grafema> r;
  utf8proc_int32_t estado = 0;
  char32_t anterior = 0;
  bool blanco = false;
  for (std::size_t i = 0; i < texto.size();) {
    // An invalid byte reads as U+FFFD, a character of its own: no sequence is ever split.
    const agente::CaracterUtf8 c = agente::leer_utf8(texto, i);
    const bool nuevo =
        i == 0 || utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(anterior),
                                                   static_cast<utf8proc_int32_t>(c.cp), &estado);
    if (nuevo && i > 0) r.push_back({i, blanco});
    blanco = nuevo && agente::es_espacio_blanco(c.cp);
    anterior = c.cp;
    i += c.largo;
  }
  if (!texto.empty()) r.push_back({texto.size(), blanco});
  return r;
}

}  // namespace

std::string linea_que_cabe(std::string_view linea, const MedidaLineas& medida) {
  if (!medida.ancho_de || linea.empty() || medida.ancho_de(linea) <= medida.ancho_disponible) {
    return std::string(linea);
  }
  const std::vector<Grafema> g = grafemas(linea);
  // The first n clusters and the "…", unless they already end in one: a text made fit to show
  // (comun/texto_mostrable.h) ends in "…" where it was cut, and two read as a fault.
  const auto cortada = [&](std::size_t n) {
    std::string r(linea.substr(0, n == 0 ? 0 : g[n - 1].fin));
    if (!r.ends_with(PUNTOS_SUSPENSIVOS)) r += PUNTOS_SUSPENSIVOS;
    return r;
  };
  // A longer beginning is never narrower: the widest one that fits is found by halving. None
  // but the "…" may fit, and that one stays even in a narrower area, where an edit control
  // still shows a single character on a line of its own.
  std::size_t si = 0;
  std::size_t no = g.size();
  while (no - si > 1) {
    const std::size_t medio = si + (no - si) / 2;
    if (medida.ancho_de(cortada(medio)) <= medida.ancho_disponible) {
      si = medio;
    } else {
      no = medio;
    }
  }
  while (si > 0 && g[si - 1].blanco) --si;
  return cortada(si);
}

std::string componer_texto_estado(const std::optional<agente::Estado>& estado, const MedidaLineas& medida) {
  // A line that shows a server's text: one visual line, however wide.
  const auto una_linea = [&](std::string_view linea) { return linea_que_cabe(linea, medida) + "\n"; };
  std::string t;
  t += etiqueta_estado(estado).texto;
  t += '\n';
  if (estado) {
    const agente::Estado& e = *estado;
    if (auto linea = linea_trabajador(e)) t += una_linea(*linea);
    if (e.fase == FaseAgente::vinculado) {
      const bool desconectado = sin_conexion(e);
      t += '\n';
      t += desconectado ? SIN_CONEXION : CONECTADO;
      t += '\n';
      t += PENDIENTES;
      t += std::to_string(e.pendientes);
      if (e.capturasPendientes > 0) {
        t += CAPTURAS;
        t += std::to_string(e.capturasPendientes);
      }
      t += '\n';
      // Right under the count it keeps from moving, whatever the connection.
      if (e.errorAlmacenamiento)
        t += una_linea(std::string(ERROR_ALMACENAMIENTO) + texto_mostrable(*e.errorAlmacenamiento));
      if (e.ultimoLatido) t += una_linea(std::string(ULTIMO_LATIDO) + texto_mostrable(*e.ultimoLatido));
      if (e.requiereAviso) {
        t += AVISO_ACTUALIZADO;
        t += '\n';
      }
      if (desconectado) t += una_linea(texto_mostrable(*e.ultimoError));
    }
  }
  t += '\n';
  t += QUE_REGISTRA;
  t += '\n';
  for (const Apartado& a : APARTADOS_QUE_REGISTRA) {
    t += '\n';
    t += a.titulo;
    t += '\n';
    t += a.texto;
    t += '\n';
  }
  if (estado) {
    t += '\n';
    t += linea_politica(estado->politica);
    t += '\n';
  }
  t += '\n';
  t += NUNCA_SE_REGISTRA;
  t += "\n\n";
  t += SOBRE_CAPTURAS;
  t += '\n';
  t += '\n';
  t += PERMISOS_WINDOWS;
  t += "\n\n";
  t += SOBRE_PERMISOS;
  t += '\n';
  if (estado) {
    t += '\n';
    t += una_linea("Versión " + texto_mostrable(estado->versionAgente) + " · " +
                   texto_mostrable(estado->urlApi));
  }
  return t;
}

std::string con_crlf(std::string_view texto) {
  std::string r;
  r.reserve(texto.size() + texto.size() / 16);
  for (char c : texto) {
    if (c == '\n') r += '\r';
    r += c;
  }
  return r;
}

BotonesEstado botones_estado(const std::optional<agente::Estado>& estado) {
  BotonesEstado b;
  const bool vinculado = estado && estado->fase == FaseAgente::vinculado;
  b.mostrar_pausa = vinculado && estado->politica.permitirPausa;
  b.mostrar_desvincular = vinculado;
  b.ver_actividad_habilitado = vinculado;
  b.texto_pausa = estado && estado->actividad == ActividadAgente::pausado ? TEXTO_REANUDAR : TEXTO_PAUSAR;
  return b;
}

std::string linea_mensaje(const std::optional<std::string>& mensaje_estado,
                          const std::optional<std::string>& error_inicio) {
  if (mensaje_estado) return texto_mostrable(*mensaje_estado);
  if (error_inicio) return texto_mostrable(*error_inicio);
  return {};
}

std::string mensaje_con_aviso(const std::optional<std::string>& mensaje_estado,
                              const std::optional<std::string>& avisos_en_linea, std::string_view aviso) {
  if (mensaje_estado && avisos_en_linea && *mensaje_estado == *avisos_en_linea) {
    return texto_mostrable(*mensaje_estado + std::string(SEPARADOR_AVISOS) + std::string(aviso));
  }
  return texto_mostrable(aviso);
}

}  // namespace zelvo
