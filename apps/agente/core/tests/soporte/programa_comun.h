// What the standalone test servers (servidor_falso, servidor_municipal) share: how they hand
// files to whoever waits for them and how they learn it is time to stop. POSIX only; these
// programs are built by the native build alone.
#pragma once

#include <filesystem>
#include <string>

namespace agente::pruebas::programa {

// Writes beside the target and renames, so whoever waits for the file never sees half of it.
bool escribir_atomico(const std::filesystem::path& destino, const std::string& contenido);

// Blocks SIGTERM and SIGINT in the calling thread and returns a descriptor that reports them,
// or -1 (with a message naming `programa` when the descriptor cannot be made). Call it before
// any thread starts, so every thread inherits the mask and none of them receives the signals.
int tomar_senales_de_final(const char* programa);

// Blocks until a termination signal arrives on `senales` or standard input ends.
void esperar_final(int senales);

}  // namespace agente::pruebas::programa
