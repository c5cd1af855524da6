// A thin libcurl client for the support library's own tests.
#pragma once

#include <curl/curl.h>

#include <string>
#include <vector>

namespace agente::pruebas {

struct ResultadoCurl {
  CURLcode codigo = CURLE_OK;
  long estado = 0;
  std::string cuerpo;
  std::vector<std::string> lineas_cabecera;  // every header line received, 1xx included
  long conexiones_nuevas = 0;
};

class ClienteCurl {
 public:
  ClienteCurl() : curl_(curl_easy_init()) {
    // A generous bound so that a broken server fails the test instead of hanging it.
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, 20000L);
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
  }
  ~ClienteCurl() {
    if (cabeceras_) curl_slist_free_all(cabeceras_);
    curl_easy_cleanup(curl_);
  }
  ClienteCurl(const ClienteCurl&) = delete;
  ClienteCurl& operator=(const ClienteCurl&) = delete;

  CURL* get() const { return curl_; }

  void agregar_cabecera(const std::string& linea) {
    cabeceras_ = curl_slist_append(cabeceras_, linea.c_str());
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, cabeceras_);
  }

  // Trusts exactly this PEM bundle (the blob replaces the built-in roots with Schannel).
  void confiar_en(const std::string& ca_pem) {
    curl_blob blob{const_cast<char*>(ca_pem.data()), ca_pem.size(), CURL_BLOB_COPY};
    curl_easy_setopt(curl_, CURLOPT_CAINFO_BLOB, &blob);
    // Schannel asks for revocation data a throwaway CA never publishes.
    curl_easy_setopt(curl_, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  }

  ResultadoCurl pedir(const std::string& url) {
    ResultadoCurl resultado;
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &ClienteCurl::al_recibir);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &resultado.cuerpo);
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &ClienteCurl::al_recibir_cabecera);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &resultado.lineas_cabecera);
    resultado.codigo = curl_easy_perform(curl_);
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &resultado.estado);
    curl_easy_getinfo(curl_, CURLINFO_NUM_CONNECTS, &resultado.conexiones_nuevas);
    return resultado;
  }

 private:
  static size_t al_recibir(char* datos, size_t tamano, size_t cuantos, void* destino) {
    static_cast<std::string*>(destino)->append(datos, tamano * cuantos);
    return tamano * cuantos;
  }
  static size_t al_recibir_cabecera(char* datos, size_t tamano, size_t cuantos, void* destino) {
    std::string linea(datos, tamano * cuantos);
    while (!linea.empty() && (linea.back() == '\n' || linea.back() == '\r')) linea.pop_back();
    static_cast<std::vector<std::string>*>(destino)->push_back(std::move(linea));
    return tamano * cuantos;
  }

  CURL* curl_;
  curl_slist* cabeceras_ = nullptr;
};

}  // namespace agente::pruebas
