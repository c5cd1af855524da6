#pragma once
// Registry and credential isolation for tests in this process.
//
// HkcuTemporal redirects HKEY_CURRENT_USER of the whole process to a fresh scratch key for as
// long as it lives (RegOverridePredefKey), so tests neither see nor leave the user's real
// values; the scratch key is deleted with everything under it afterwards. One at a time.
//
// CredencialDePrueba empties the program's Credential Manager entry before and after a test.
// The Credential Manager cannot be redirected: tests that use it, and the runs of the real
// program, must not overlap (their CTest tests share a RESOURCE_LOCK).

#include <windows.h>

#include <optional>
#include <string>

namespace zelvo::pruebas {

class HkcuTemporal {
 public:
  HkcuTemporal();
  ~HkcuTemporal();
  HkcuTemporal(const HkcuTemporal&) = delete;
  HkcuTemporal& operator=(const HkcuTemporal&) = delete;

  // Writes a value of any type and size under HKEY_CURRENT_USER (that is, the scratch key).
  static void escribir_crudo(const std::string& ruta, const std::string& nombre, DWORD tipo,
                             const void* datos, DWORD bytes);
  // Whether a key exists under HKEY_CURRENT_USER.
  static bool existe_clave(const std::string& ruta);
  // A REG_SZ value's text and its registry type, read with plain calls; none when absent.
  struct Valor {
    DWORD tipo = 0;
    std::wstring unidades;  // every unit stored, terminator included
  };
  static std::optional<Valor> leer_crudo(const std::string& ruta, const std::string& nombre);

 private:
  std::wstring ruta_;
  HKEY clave_ = nullptr;
};

class CredencialDePrueba {
 public:
  CredencialDePrueba();
  ~CredencialDePrueba();
  CredencialDePrueba(const CredencialDePrueba&) = delete;
  CredencialDePrueba& operator=(const CredencialDePrueba&) = delete;

  // The program's credential with these blob bytes, written with the plain call.
  static void escribir(const std::string& bytes);
  // Its blob and user name, read with the plain call; none when there is none.
  struct Leida {
    std::string blob;
    std::string usuario;
    DWORD persistencia = 0;
  };
  static std::optional<Leida> leer();
  static void borrar();
};

}  // namespace zelvo::pruebas
