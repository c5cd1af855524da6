// The URL opener: which addresses reach the shell, as given; and once through the real
// ShellExecuteW, which Wine hands to the desktop's launcher (a recording stand-in on PATH).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "comun/utf16_win.h"
#include "soporte/escritorio_grabador_win.h"
#include "win/sistema/url_win.h"

namespace zelvo {
namespace {

using pruebas::EscritorioGrabador;

TEST(AbrirUrl, SoloHttpYHttpsTalComoVienen) {
  EscritorioGrabador escritorio;
  for (const char* url :
       {"https://portal.example/mi-actividad", "HTTPS://PORTAL.EXAMPLE", " http://127.0.0.1:8080/x",
        "ftp://portal.example", "file:///C:/Windows/notepad.exe", "", "   ", "javascript:alert(1)"}) {
    abrir_url(url, escritorio);
  }
  EXPECT_EQ(escritorio.urls,
            (std::vector<std::wstring>{L"https://portal.example/mi-actividad", L"HTTPS://PORTAL.EXAMPLE",
                                       L" http://127.0.0.1:8080/x"}));
}

TEST(AbrirUrl, ElNavegadorRealRecibeLaDireccion) {
  // The stand-in runs on the Unix side with the environment Wine started with: CTest names its
  // file there, and Wine shows the Unix root as drive Z:.
  const char* archivo = std::getenv("ZELVO_PRUEBA_NAVEGADOR");
  ASSERT_NE(archivo, nullptr) << "run through CTest";
  const std::wstring archivo_w = L"Z:" + ancho(archivo);
  DeleteFileW(archivo_w.c_str());

  abrir_url("https://portal.example/mi-actividad?de=prueba");

  std::string leido;
  const ULONGLONG limite = GetTickCount64() + 30000;
  while (GetTickCount64() < limite) {
    std::ifstream entrada(archivo_w.c_str());
    std::getline(entrada, leido);
    if (!leido.empty()) break;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  EXPECT_EQ(leido, "https://portal.example/mi-actividad?de=prueba");
  DeleteFileW(archivo_w.c_str());
}

}  // namespace
}  // namespace zelvo
