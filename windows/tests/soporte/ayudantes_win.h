#pragma once
// Helper processes for the desktop tests and the program's stories: a helper program
// (tests/ayudantes) copied under the file name a test needs into a temporary folder, started,
// and closed again at the end.

#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>

namespace zelvo::pruebas {

// The folder of the running test program, where the helpers are built.
std::filesystem::path carpeta_del_programa();
// The built helper of a variant: ayudante_<variante>.exe.
std::filesystem::path ayudante(const std::wstring& variante);

class ProcesoAyudante {
 public:
  // Copies the helper of variante to carpeta/nombre and starts it with argumentos. An empty
  // variante starts carpeta/nombre as it already is.
  ProcesoAyudante(const std::filesystem::path& carpeta, const std::wstring& variante,
                  const std::wstring& nombre, const std::wstring& argumentos);
  ~ProcesoAyudante();
  ProcesoAyudante(const ProcesoAyudante&) = delete;
  ProcesoAyudante& operator=(const ProcesoAyudante&) = delete;

  bool iniciado() const { return proceso_ != nullptr; }
  DWORD pid() const { return pid_; }
  const std::filesystem::path& ruta() const { return ruta_; }

  // Waits until the helper's top-level window titled titulo exists and holds the foreground
  // (asking for it when the helper could not take it); null when it never did.
  HWND ventana_en_primer_plano(const std::wstring& titulo);
  // Retitles the helper's window (found by ventana_en_primer_plano) from this process; false
  // when there is no window or it did not answer.
  bool cambiar_titulo(const std::wstring& titulo) const;
  // Waits until a child of class clase shows up in marco; null when it never did.
  HWND hijo_de_clase(HWND marco, const wchar_t* clase);
  // Ends the helper and waits until it is gone.
  void cerrar();

 private:
  std::filesystem::path ruta_;
  HANDLE proceso_ = nullptr;
  DWORD pid_ = 0;
  HWND ventana_ = nullptr;
};

// The UTF-8 text of a path, as the sampler reports it.
std::string utf8(const std::filesystem::path& ruta);

}  // namespace zelvo::pruebas
