#pragma once
// Two notices of the agent, in its own words, as the message line tests hand them over: the
// start notice of a link lost with the queue, and the notice of a damaged queue replaced while
// running.

#include <string_view>

namespace zelvo::pruebas {

inline constexpr std::string_view AVISO_VINCULO_PERDIDO =
    "la cola local no tenia los datos de la vinculacion: este equipo quedo sin vincular, vinculalo otra vez";
inline constexpr std::string_view AVISO_COLA_APARTADA =
    "la cola local estaba danada: se aparto como cola.sqlite3.danada-2024-05-06T100000Z y se empezo una cola "
    "nueva";

}  // namespace zelvo::pruebas
