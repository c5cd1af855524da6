// The URL opener: which addresses reach the shell, as given; and once through the real
// ShellExecuteW, which Wine hands to the desktop's launcher (a recording stand-in on PATH).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "soporte/escritorio_grabador_win.h"
#include "soporte/programa_win.h"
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
  // The recording stand-in of soporte/abridor, first on PATH through CTest.
  const pruebas::UrlsAbiertas urls;
  abrir_url("ftp://portal.example/no");
  abrir_url("https://portal.example/mi-actividad?de=prueba");
  ASSERT_TRUE(urls.esperar(1));
  EXPECT_EQ(urls.leer(), std::vector<std::string>{"https://portal.example/mi-actividad?de=prueba"});
}

}  // namespace
}  // namespace zelvo
