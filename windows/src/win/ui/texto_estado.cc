#include "win/ui/texto_estado.h"

#include "comun/texto_mostrable.h"
#include "icono/etiqueta.h"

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

}  // namespace

std::string componer_texto_estado(const std::optional<agente::Estado>& estado) {
  std::string t;
  t += etiqueta_estado(estado).texto;
  t += '\n';
  if (estado) {
    const agente::Estado& e = *estado;
    if (auto linea = linea_trabajador(e)) t += *linea + "\n";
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
        t += std::string(ERROR_ALMACENAMIENTO) + texto_mostrable(*e.errorAlmacenamiento) + "\n";
      if (e.ultimoLatido) {
        t += ULTIMO_LATIDO;
        t += texto_mostrable(*e.ultimoLatido);
        t += '\n';
      }
      if (e.requiereAviso) {
        t += AVISO_ACTUALIZADO;
        t += '\n';
      }
      if (desconectado) {
        t += texto_mostrable(*e.ultimoError);
        t += '\n';
      }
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
    t += "\nVersión " + texto_mostrable(estado->versionAgente) + " · " + texto_mostrable(estado->urlApi) +
         "\n";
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

}  // namespace zelvo
