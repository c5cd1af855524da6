#pragma once
// Screen captures in the core. The host asks whether one is due (`Agente::debe_capturar`),
// grabs and encodes the monitors itself and hands each JPEG over (`Agente::guardar_captura`);
// the core keeps each image as a file under dirDatos/"capturas" plus a row in the queue, and
// the last phase of every sync cycle uploads them oldest first (`Agente::subir_capturas`).
//
// A capture file exists under its final name "<id>.jpg" only once its row is in the queue: it
// is written as "<id>.jpg.tmp" and renamed after the insert. That is what lets
// `Agente::borrar_capturas_descartadas` tell a file nobody will upload from one still being
// stored; a "<id>.jpg.tmp" that a stopped program left behind goes with the same cleanup.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace agente {

// Largest JPEG stored, in bytes.
inline constexpr std::size_t TAMANO_MAXIMO_CAPTURA = 2097152;
// No capture is due while this many wait for upload.
inline constexpr std::int64_t LIMITE_CAPTURAS_PENDIENTES = 20;
// After a yes, no other yes for this long (monotonic), whether or not a capture got stored.
inline constexpr std::int64_t ESPERA_MINIMA_INTENTO_CAPTURA_SEG = 60;
// Captures handled (uploaded, refused or found unreadable) per sync cycle at most.
inline constexpr int CAPTURAS_POR_CICLO = 5;

// The uploaded part's file name and content type.
inline constexpr std::string_view NOMBRE_ARCHIVO_CAPTURA = "captura.jpg";
inline constexpr std::string_view TIPO_IMAGEN_CAPTURA = "image/jpeg";

// The folder under dirDatos that holds the capture files.
inline constexpr std::string_view CARPETA_CAPTURAS = "capturas";
inline constexpr std::string_view EXTENSION_CAPTURA = ".jpg";
// Appended to the final name while the file is being written.
inline constexpr std::string_view SUFIJO_CAPTURA_EN_CURSO = ".tmp";

inline constexpr std::string_view RUTA_API_CAPTURAS = "/productividad/agentes/capturas";

// The refusal of a capture handed over once the PC is no longer linked (unlinked or revoked
// while the host was taking it).
inline constexpr std::string_view ERROR_CAPTURA_SIN_VINCULO =
    "el equipo no esta vinculado: la captura se descarta";
// The refusal of an image over TAMANO_MAXIMO_CAPTURA.
inline constexpr std::string_view ERROR_CAPTURA_GRANDE = "captura mayor a 2 MB";
// Followed by the server's error code when it says that it takes no captures from this agent.
inline constexpr std::string_view PREFIJO_CAPTURA_RECHAZADA = "captura rechazada: ";
// The code with which the server says captures are off for this agent.
inline constexpr std::string_view CODIGO_CAPTURAS_DESHABILITADAS = "CAPTURAS_DESHABILITADAS";

}  // namespace agente
