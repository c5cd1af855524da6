/*
 * Test support that points HKEY_CURRENT_USER at a scratch key and resets the program's generic
 * credential around a test. HkcuTemporal's constructor builds a subkey name under the test root
 * from the process id and a counter, deletes any leftover tree there, creates the key and
 * overrides HKCU with it. The static helpers open paths relative to HKCU, so while an instance
 * lives they read and write inside the scratch key. CredencialDePrueba deletes the credential when
 * built and when destroyed, and its static calls write and read it directly.
 */
#include "soporte/registro_temporal_win.h"

#include <wincred.h>

#include <atomic>
#include <stdexcept>

#include "comun/utf16_win.h"
#include "win/sistema/credenciales_win.h"

namespace zelvo::pruebas {

namespace {
constexpr const wchar_t* RAIZ_PRUEBAS = L"Software\\ZelvoPruebas";
// Gives each instance in the process its own suffix: process 1234 gets "...\1234-0", then
// "...\1234-1".
std::atomic<int> contador{0};
}  // namespace

HkcuTemporal::HkcuTemporal() {
  ruta_ = std::wstring(RAIZ_PRUEBAS) + L"\\" + std::to_wstring(GetCurrentProcessId()) + L"-" +
          std::to_wstring(contador.fetch_add(1));
  // Removes a tree of the same name left behind by an earlier run; when there is none, the failure
  // is ignored.
  RegDeleteTreeW(HKEY_CURRENT_USER, ruta_.c_str());
  if (RegCreateKeyExW(HKEY_CURRENT_USER, ruta_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &clave_,
                      nullptr) != ERROR_SUCCESS) {
    throw std::runtime_error("no se pudo crear la clave de prueba");
  }
  // The key must be created first because its path is resolved against the real HKCU; from here on
  // every HKCU access in the process lands in clave_.
  if (RegOverridePredefKey(HKEY_CURRENT_USER, clave_) != ERROR_SUCCESS) {
    throw std::runtime_error("no se pudo redirigir HKEY_CURRENT_USER");
  }
}

HkcuTemporal::~HkcuTemporal() {
  // The override is dropped first so that the delete below resolves ruta_ against the real HKCU
  // rather than inside the scratch key itself.
  RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  RegCloseKey(clave_);
  RegDeleteTreeW(HKEY_CURRENT_USER, ruta_.c_str());
  // The parent goes too once no other test uses it (it fails while it has subkeys).
  RegDeleteKeyW(HKEY_CURRENT_USER, RAIZ_PRUEBAS);
}

void HkcuTemporal::escribir_crudo(const std::string& ruta, const std::string& nombre, DWORD tipo,
                                  const void* datos, DWORD bytes) {
  HKEY clave = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, ancho(ruta).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &clave,
                      nullptr) != ERROR_SUCCESS) {
    throw std::runtime_error("no se pudo crear " + ruta);
  }
  // Stores exactly `bytes` bytes under the given type; the type is not checked against the data.
  const LSTATUS r =
      RegSetValueExW(clave, ancho(nombre).c_str(), 0, tipo, static_cast<const BYTE*>(datos), bytes);
  // The handle is closed before the possible throw, so a failed write does not leave it open.
  RegCloseKey(clave);
  if (r != ERROR_SUCCESS) throw std::runtime_error("no se pudo escribir " + nombre);
}

bool HkcuTemporal::existe_clave(const std::string& ruta) {
  HKEY clave = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, ancho(ruta).c_str(), 0, KEY_READ, &clave) != ERROR_SUCCESS)
    return false;
  RegCloseKey(clave);
  return true;
}

std::optional<HkcuTemporal::Valor> HkcuTemporal::leer_crudo(const std::string& ruta,
                                                            const std::string& nombre) {
  HKEY clave = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, ancho(ruta).c_str(), 0, KEY_READ, &clave) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  Valor valor;
  DWORD bytes = 0;
  const std::wstring n = ancho(nombre);
  // The first query passes no buffer and only gets the size in bytes: "ab" with its terminator is
  // 6 bytes, which gives 3 UTF-16 units.
  LSTATUS r = RegQueryValueExW(clave, n.c_str(), nullptr, &valor.tipo, nullptr, &bytes);
  if (r == ERROR_SUCCESS) {
    valor.unidades.resize(bytes / 2);
    r = RegQueryValueExW(clave, n.c_str(), nullptr, &valor.tipo,
                         reinterpret_cast<BYTE*>(valor.unidades.data()), &bytes);
  }
  RegCloseKey(clave);
  // A missing key, a missing value and a failed read all give nullopt.
  if (r != ERROR_SUCCESS) return std::nullopt;
  return valor;
}

// CredDeleteW's result is ignored, so it does not matter whether a credential exists.
CredencialDePrueba::CredencialDePrueba() { borrar(); }
CredencialDePrueba::~CredencialDePrueba() { borrar(); }

void CredencialDePrueba::escribir(const std::string& bytes) {
  // The wide strings are locals because CREDENTIALW holds non-const pointers into them, and those
  // pointers must stay valid until CredWriteW returns.
  std::wstring destino = ancho(DESTINO_CREDENCIAL);
  std::wstring usuario = ancho(USUARIO_CREDENCIAL);
  CREDENTIALW c{};
  c.Type = CRED_TYPE_GENERIC;
  c.TargetName = destino.data();
  c.CredentialBlobSize = static_cast<DWORD>(bytes.size());
  // The blob points at the string's bytes without a terminator; an empty string gives a blob of
  // size 0.
  c.CredentialBlob = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
  c.Persist = CRED_PERSIST_LOCAL_MACHINE;
  c.UserName = usuario.data();
  if (!CredWriteW(&c, 0)) throw std::runtime_error("CredWriteW fallo");
}

std::optional<CredencialDePrueba::Leida> CredencialDePrueba::leer() {
  PCREDENTIALW c = nullptr;
  // On success the record is allocated by the API, and CredFree releases it only after its fields
  // have been copied.
  if (!CredReadW(ancho(DESTINO_CREDENCIAL).c_str(), CRED_TYPE_GENERIC, 0, &c)) return std::nullopt;
  Leida leida;
  leida.blob.assign(reinterpret_cast<const char*>(c->CredentialBlob), c->CredentialBlobSize);
  // UserName may be null; the result is then an empty string.
  leida.usuario = c->UserName ? estrecho(c->UserName) : std::string();
  leida.persistencia = c->Persist;
  CredFree(c);
  return leida;
}

void CredencialDePrueba::borrar() { CredDeleteW(ancho(DESTINO_CREDENCIAL).c_str(), CRED_TYPE_GENERIC, 0); }

}  // namespace zelvo::pruebas
