#include "win/sistema/credenciales_win.h"

#include <windows.h>
// windows.h first: the credential header builds on it.
#include <wincred.h>

#include <string>
#include <string_view>
#include <utility>

#include "comun/utf16_win.h"
#include "win/sistema/error_windows_win.h"
#include "win/sistema/reglas.h"

namespace zelvo {

using agente::Esperado;
using agente::inesperado;
using agente::Nada;

namespace {

const std::uint32_t HRESULT_NO_ENCONTRADO = hresult_de_win32(ERROR_NOT_FOUND);

class CredencialLeida {
 public:
  CredencialLeida() = default;
  CredencialLeida(const CredencialLeida&) = delete;
  CredencialLeida& operator=(const CredencialLeida&) = delete;
  ~CredencialLeida() {
    if (p_) CredFree(p_);
  }
  PCREDENTIALW* direccion() { return &p_; }
  const CREDENTIALW* operator->() const { return p_; }

 private:
  PCREDENTIALW p_ = nullptr;
};

}  // namespace

// The target name lives in a named variable in each operation: a temporary would be freed
// between the call and GetLastError, and freeing memory may change the thread's last error.

Esperado<std::optional<std::string>, std::string> AlmacenCredenciales::leer() {
  const std::wstring destino = ancho(DESTINO_CREDENCIAL);
  CredencialLeida credencial;
  if (!CredReadW(destino.c_str(), CRED_TYPE_GENERIC, 0, credencial.direccion())) {
    const std::uint32_t h = hresult_ultimo_error();
    if (h == HRESULT_NO_ENCONTRADO) return std::optional<std::string>();
    return inesperado(texto_error_windows(h));
  }
  // The bytes as stored, whatever they are: the agent decides whether a token can be sent, and
  // forgets one that never could so that the PC can be linked again.
  return std::optional<std::string>(std::in_place, reinterpret_cast<const char*>(credencial->CredentialBlob),
                                    credencial->CredentialBlobSize);
}

Esperado<Nada, std::string> AlmacenCredenciales::guardar(const std::string& token) {
  std::wstring destino = ancho(DESTINO_CREDENCIAL);
  std::wstring usuario = ancho(USUARIO_CREDENCIAL);
  CREDENTIALW credencial{};
  credencial.Flags = 0;
  credencial.Type = CRED_TYPE_GENERIC;
  credencial.TargetName = destino.data();
  credencial.CredentialBlobSize = static_cast<DWORD>(token.size());
  // CredWriteW only reads the blob; the record's field is not const.
  credencial.CredentialBlob = reinterpret_cast<BYTE*>(const_cast<char*>(token.data()));
  credencial.Persist = CRED_PERSIST_LOCAL_MACHINE;
  credencial.UserName = usuario.data();
  if (!CredWriteW(&credencial, 0)) return inesperado(texto_error_windows(hresult_ultimo_error()));
  return Nada{};
}

Esperado<Nada, std::string> AlmacenCredenciales::borrar() {
  const std::wstring destino = ancho(DESTINO_CREDENCIAL);
  if (!CredDeleteW(destino.c_str(), CRED_TYPE_GENERIC, 0)) {
    const std::uint32_t h = hresult_ultimo_error();
    if (h != HRESULT_NO_ENCONTRADO) return inesperado(texto_error_windows(h));
  }
  return Nada{};
}

}  // namespace zelvo
