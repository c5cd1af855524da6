// The URL opener: what reaches the shell is the written form the browser rule checked; and
// through the real ShellExecuteW, which Wine hands to the desktop's launcher (a recording
// stand-in on PATH).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "soporte/escritorio_grabador_win.h"
#include "soporte/programa_win.h"
#include "win/sistema/reglas.h"
#include "win/sistema/url_win.h"

namespace zelvo {
namespace {

using pruebas::EscritorioGrabador;

TEST(AbrirUrl, SoloLaFormaEscritaQueSeReviso) {
  EscritorioGrabador escritorio;
  std::vector<std::string> razones;
  for (const char* url :
       {"https://portal.example/mi-actividad", "HTTPS://PORTAL.EXAMPLE", " http://127.0.0.1:8080/x",
        "ftp://portal.example", "file:///C:/Windows/notepad.exe", "", "   ", "javascript:alert(1)"}) {
    if (const auto abierta = abrir_url(url, escritorio); !abierta) razones.push_back(abierta.error());
  }
  EXPECT_EQ(escritorio.urls,
            (std::vector<std::wstring>{L"https://portal.example/mi-actividad", L"https://portal.example/",
                                       L"http://127.0.0.1:8080/x"}));
  EXPECT_EQ(razones, (std::vector<std::string>{std::string(URL_SIN_HTTPS), std::string(URL_SIN_HTTPS),
                                               std::string(URL_NO_VALIDA), std::string(URL_NO_VALIDA),
                                               std::string(URL_SIN_HTTPS)}));
}

TEST(AbrirUrl, ElNavegadorRealRecibeLaDireccion) {
  // The recording stand-in of soporte/abridor, first on PATH through CTest.
  const pruebas::UrlsAbiertas urls;
  abrir_url("ftp://portal.example/no");
  abrir_url("https://portal.example/mi-actividad?de=prueba");
  ASSERT_TRUE(urls.esperar(1));
  EXPECT_EQ(urls.leer(), std::vector<std::string>{"https://portal.example/mi-actividad?de=prueba"});
}

// Through Wine's real shell to the desktop's launcher: a server's address with white space
// before it and a quote and a blank inside reaches the browser as one argument, percent-encoded.
TEST(AbrirUrl, ElNavegadorRealRecibeLaFormaEscrita) {
  const pruebas::UrlsAbiertas urls;
  ASSERT_TRUE(abrir_url("\u00A0https://portal.example/vincular?c=\"--x y\" --z"));
  ASSERT_FALSE(abrir_url("http://portal.example/vincular"));
  ASSERT_FALSE(abrir_url("https://portal.example/" + std::string(2049 - 23, 'a')));
  ASSERT_TRUE(urls.esperar(1));
  EXPECT_EQ(urls.leer(), std::vector<std::string>{"https://portal.example/vincular?c=%22--x%20y%22%20--z"});
}

}  // namespace
}  // namespace zelvo
