// Runs a fuzz target's entry over every file of the folders given: the kept inputs replay as
// regression cases wherever the fuzzer itself is not built.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano);

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc < 2) {
    std::fprintf(stderr, "uso: %s carpeta...\n", argv[0]);
    return 2;
  }
  std::size_t casos = 0;
  for (int i = 1; i < argc; ++i) {
    std::error_code error;
    std::vector<fs::path> archivos;
    for (const auto& entrada : fs::directory_iterator(argv[i], error)) {
      if (entrada.is_regular_file()) archivos.push_back(entrada.path());
    }
    if (error) {
      std::fprintf(stderr, "no se pudo leer %s: %s\n", argv[i], error.message().c_str());
      return 2;
    }
    std::sort(archivos.begin(), archivos.end());
    for (const auto& archivo : archivos) {
      std::ifstream in(archivo, std::ios::binary);
      const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::fprintf(stderr, "%s\n", archivo.string().c_str());
      LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      ++casos;
    }
  }
  std::printf("%zu casos\n", casos);
  return casos == 0 ? 1 : 0;
}
