/*
 * HTTP client for the external test server, whose base URL is taken from an environment variable
 * when the object is built. Every request goes through pedir_bytes, which makes one libcurl easy
 * transfer per call and throws on a transport error or a status outside 2xx; pedir parses the
 * reply as JSON. vincular chains three of these requests: enrolment, the approval hook and the
 * token exchange. The query methods fetch whole lists from /_pruebas endpoints and filter them
 * here by agenteId, and the hook methods POST to /_pruebas endpoints.
 */
#include "soporte/servidor_externo_win.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "soporte/programa_win.h"

namespace zelvo::pruebas {

namespace {

// libcurl write callback: it appends each chunk to the string given by CURLOPT_WRITEDATA.
// Returning the full count tells libcurl the chunk was taken; any smaller count aborts the
// transfer.
std::size_t al_recibir(char* datos, std::size_t tamano, std::size_t n, void* destino) {
  static_cast<std::string*>(destino)->append(datos, tamano * n);
  return tamano * n;
}

// Keeps the member named campo from each entry whose agenteId matches, in list order. An entry
// without agenteId compares as "", and at() throws when campo is missing.
std::vector<nlohmann::json> de(const nlohmann::json& lista, const std::string& agente_id, const char* campo) {
  std::vector<nlohmann::json> r;
  for (const auto& e : lista) {
    if (e.value("agenteId", "") == agente_id) r.push_back(e.at(campo));
  }
  return r;
}

}  // namespace

ServidorExterno::ServidorExterno() {
  const char* base = std::getenv("ZELVO_PRUEBA_URL_SERVIDOR");
  if (!base) throw std::runtime_error("ZELVO_PRUEBA_URL_SERVIDOR is not set: run under con-servidor.sh");
  base_ = base;
}

std::string ServidorExterno::url_api() const { return base_ + "/api/v1"; }

nlohmann::json ServidorExterno::pedir(const std::string& metodo, const std::string& ruta,
                                      const nlohmann::json& cuerpo,
                                      const std::vector<std::string>& cabeceras) const {
  const std::string respuesta = pedir_bytes(metodo, ruta, cuerpo, cabeceras);
  // An empty body, such as that of a 204 reply, becomes a null json instead of a parse exception.
  return respuesta.empty() ? nlohmann::json() : nlohmann::json::parse(respuesta);
}

std::string ServidorExterno::pedir_bytes(const std::string& metodo, const std::string& ruta,
                                         const nlohmann::json& cuerpo,
                                         const std::vector<std::string>& cabeceras) const {
  // The handle and the header list below are freed on every exit path, including the throw.
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  // The JSON content type is sent with every request, even a GET without a body; extra headers
  // follow it.
  curl_slist* lista = curl_slist_append(nullptr, "Content-Type: application/json");
  for (const auto& c : cabeceras) lista = curl_slist_append(lista, c.c_str());
  const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> lista_propia(lista, curl_slist_free_all);
  const std::string url = base_ + ruta;
  const std::string texto = cuerpo.is_null() ? std::string() : cuerpo.dump();
  std::string respuesta;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, metodo.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, lista);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, 20000L);
  // Keeps libcurl from using signals, for example to enforce the timeout.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  // "*" bypasses any proxy for every host, so proxy settings in the environment cannot reroute
  // requests meant for the local server.
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
  // Only POST sends a body; a cuerpo given with GET is ignored.
  if (metodo == "POST") {
    // libcurl does not copy POSTFIELDS, so texto has to outlive curl_easy_perform, which it does
    // as a local.
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, texto.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(texto.size()));
  }
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, al_recibir);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &respuesta);
  const CURLcode codigo = curl_easy_perform(curl.get());
  long estado = 0;
  // estado stays 0 when no response arrived, so that case also fails the 200..299 check.
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &estado);
  // For an HTTP 404, codigo is CURLE_OK, so the message carries libcurl's success text, then 404
  // and the reply body.
  if (codigo != CURLE_OK || estado < 200 || estado > 299) {
    throw std::runtime_error(metodo + " " + ruta + ": " + curl_easy_strerror(codigo) + " " +
                             std::to_string(estado) + " " + respuesta);
  }
  return respuesta;
}

AgenteVinculado ServidorExterno::vincular(const std::string& slug) const {
  // The tenant header goes on the enrolment and token requests only, not on the approval hook.
  const std::string tenant = "X-Tenant: " + slug;
  const auto enrolamiento = pedir("POST", "/api/v1/productividad/agentes/enrolamiento",
                                  {{"plataforma", "windows"},
                                   {"versionAgente", "0.1.0"},
                                   {"nombreEquipo", "PRUEBA"},
                                   {"versionSO", "10.0.19045"}},
                                  {tenant});
  pedir("POST", "/_pruebas/aprobar", {{"codigoUsuario", enrolamiento.at("codigoUsuario")}});
  const auto token = pedir("POST", "/api/v1/productividad/agentes/enrolamiento/token",
                           {{"codigoDispositivo", enrolamiento.at("codigoDispositivo")}}, {tenant});
  // perfil is serialized into kv with dump(); aviso_aceptado comes from politica.avisoVersion and
  // is "" when that is absent.
  const nlohmann::json perfil = {{"agenteId", token.at("agenteId")},
                                 {"municipalidad", token.at("municipalidad")},
                                 {"trabajador", token.at("trabajador")}};
  // at() throws when a field is missing, and get<std::string>() throws when a field is not a
  // string.
  return {token.at("agenteId").get<std::string>(),
          token.at("tokenAgente").get<std::string>(),
          {{"slug", slug},
           {"aviso_aceptado", token.at("politica").value("avisoVersion", "")},
           {"perfil", perfil.dump()}}};
}

std::vector<nlohmann::json> ServidorExterno::eventos(const std::string& agente_id) const {
  return de(pedir("GET", "/_pruebas/eventos"), agente_id, "evento");
}

std::vector<std::string> ServidorExterno::eventos_sesion(const std::string& agente_id) const {
  std::vector<std::string> tipos;
  for (const auto& e : eventos(agente_id)) {
    // Among this agent's events, only those of tipo "sesion" count, and each contributes its own
    // "evento" member ("" when absent).
    if (e.value("tipo", "") == "sesion") tipos.push_back(e.value("evento", ""));
  }
  return tipos;
}

std::vector<nlohmann::json> ServidorExterno::latidos(const std::string& agente_id) const {
  return de(pedir("GET", "/_pruebas/latidos"), agente_id, "latido");
}

std::vector<nlohmann::json> ServidorExterno::duplicados(const std::string& agente_id) const {
  return de(pedir("GET", "/_pruebas/duplicados"), agente_id, "evento");
}

std::vector<nlohmann::json> ServidorExterno::capturas(const std::string& agente_id) const {
  std::vector<nlohmann::json> r;
  // Unlike de(), this keeps each whole entry, not one member of it.
  for (const auto& c : pedir("GET", "/_pruebas/capturas")) {
    if (c.value("agenteId", "") == agente_id) r.push_back(c);
  }
  return r;
}

std::string ServidorExterno::bytes_captura(const std::string& id) const {
  // The raw body, not parsed as JSON.
  return pedir_bytes("GET", "/_pruebas/capturas/" + id);
}

std::vector<nlohmann::json> ServidorExterno::vinculaciones() const {
  const auto lista = pedir("GET", "/_pruebas/vinculaciones");
  return std::vector<nlohmann::json>(lista.begin(), lista.end());
}

void ServidorExterno::aprobar(const std::string& codigo_usuario) const {
  pedir("POST", "/_pruebas/aprobar", {{"codigoUsuario", codigo_usuario}});
}

void ServidorExterno::aprobar(const std::string& codigo_usuario, const nlohmann::json& identidad) const {
  nlohmann::json cuerpo = identidad;
  // codigoUsuario replaces any key of the same name in identidad.
  cuerpo["codigoUsuario"] = codigo_usuario;
  pedir("POST", "/_pruebas/aprobar", cuerpo);
}

void ServidorExterno::fijar_url_verificacion(const std::optional<std::string>& url) const {
  pedir("POST", "/_pruebas/enrolamiento",
        url ? nlohmann::json{{"urlVerificacion", *url}} : nlohmann::json::object());
}

void ServidorExterno::revocar(const std::string& token) const {
  pedir("POST", "/_pruebas/revocar", {{"token", token}});
}

nlohmann::json ServidorExterno::cambiar_politica(const nlohmann::json& politica) const {
  return pedir("POST", "/_pruebas/politica", politica);
}

void ServidorExterno::guionar(const nlohmann::json& falla) const { pedir("POST", "/_pruebas/fallas", falla); }

void ServidorExterno::olvidar_fallas() const { pedir("POST", "/_pruebas/fallas", {{"olvidar", true}}); }

void ServidorExterno::caer(int ms) const { pedir("POST", "/_pruebas/caida", {{"ms", ms}}); }

bool ServidorExterno::esperar_disponible(int ms) const {
  return esperar_que(
      [&] {
        // Each attempt is a full GET that can take up to the 20-second timeout; any exception
        // counts as not yet available.
        try {
          pedir("GET", "/_pruebas/vinculaciones");
          return true;
        } catch (const std::exception&) {
          return false;
        }
      },
      ms);
}

}  // namespace zelvo::pruebas
