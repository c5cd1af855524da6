#include "api/cliente_http.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>
#include <utility>

#include "api/entorno.h"
#include "datos/raices.h"
#include "texto/texto.h"

namespace agente {

namespace {

using Reloj = std::chrono::steady_clock;

constexpr int max_redirecciones = 10;
// Idle handle pairs kept for later requests; more only exist while that many run at once.
constexpr std::size_t max_ranuras_libres = 8;
// The poll loop wakes at least this often even when nothing happens.
constexpr std::chrono::milliseconds max_espera_sondeo{1000};

CURLcode iniciar_curl() {
  // Once per process and before any other curl call; a function-local static is thread-safe.
  static const CURLcode codigo = curl_global_init(CURL_GLOBAL_DEFAULT);
  return codigo;
}

std::string minusculas(std::string texto) {
  std::transform(texto.begin(), texto.end(), texto.begin(), [](char c) { return minuscula_ascii(c); });
  return texto;
}

bool es_host_local(std::string_view host) {
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

struct BorrarUrl {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct BorrarLista {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct BorrarMime {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};

std::optional<std::string> parte_de_url(CURLU* url, CURLUPart parte, unsigned int banderas) {
  char* valor = nullptr;
  if (curl_url_get(url, parte, &valor, banderas) != CURLUE_OK || valor == nullptr) return std::nullopt;
  std::string texto(valor);
  curl_free(valor);
  return texto;
}

// Where a request is in its hops.
struct Salto {
  std::string url;
  Metodo metodo = Metodo::get;
  bool con_cuerpo = true;
  bool con_autorizacion = true;
};

// What the callbacks of one hop fill in.
struct Recepcion {
  std::string cuerpo;
  bool interina = false;  // inside a 1xx reply, whose end is not the end of the headers
  bool cabeceras_completas = false;
  bool demasiado_grande = false;  // the body is over TAMANO_MAXIMO_RESPUESTA: the transfer stops
  std::chrono::milliseconds espera_cuerpo{0};
  Reloj::time_point limite_cuerpo{};

  void completar_cabeceras() {
    if (cabeceras_completas) return;
    cabeceras_completas = true;
    limite_cuerpo = Reloj::now() + espera_cuerpo;
  }
};

// The value of a Content-Length header line, when it is one and holds a number.
std::optional<std::uint64_t> largo_anunciado(std::string_view linea) {
  constexpr std::string_view kNombre = "content-length:";
  if (linea.size() < kNombre.size() || !iguales_sin_caso_ascii(linea.substr(0, kNombre.size()), kNombre)) {
    return std::nullopt;
  }
  std::string_view valor = linea.substr(kNombre.size());
  while (!valor.empty() && (valor.front() == ' ' || valor.front() == '\t')) valor.remove_prefix(1);
  std::uint64_t numero = 0;
  const auto r = std::from_chars(valor.data(), valor.data() + valor.size(), numero);
  if (r.ptr == valor.data()) return std::nullopt;
  // Beyond 64 bits is larger than any bound as well.
  if (r.ec == std::errc::result_out_of_range) return std::numeric_limits<std::uint64_t>::max();
  return numero;
}

size_t al_recibir_cabecera(char* datos, size_t tamano, size_t cuantos, void* destino) {
  auto& recepcion = *static_cast<Recepcion*>(destino);
  const size_t largo = tamano * cuantos;
  if (recepcion.cabeceras_completas) return largo;  // trailers
  const std::string_view linea(datos, largo);
  if (const std::optional<std::uint64_t> anunciado = largo_anunciado(linea);
      anunciado && *anunciado > TAMANO_MAXIMO_RESPUESTA) {
    // Known to be too large before a byte of it arrives: not even the first one is read.
    recepcion.demasiado_grande = true;
    return 0;
  }
  if (linea.starts_with("HTTP/")) {
    const size_t blanco = linea.find(' ');
    recepcion.interina =
        blanco != std::string_view::npos && blanco + 1 < linea.size() && linea[blanco + 1] == '1';
  } else if (linea == "\r\n" || linea == "\n") {
    if (recepcion.interina) {
      recepcion.interina = false;
    } else {
      recepcion.completar_cabeceras();
    }
  }
  return largo;
}

size_t al_recibir_cuerpo(char* datos, size_t tamano, size_t cuantos, void* destino) {
  auto& recepcion = *static_cast<Recepcion*>(destino);
  recepcion.completar_cabeceras();
  const size_t largo = tamano * cuantos;
  if (largo > TAMANO_MAXIMO_RESPUESTA - recepcion.cuerpo.size()) {
    // Anything short of the whole size stops the transfer; nothing more is read.
    recepcion.demasiado_grande = true;
    return 0;
  }
  recepcion.cuerpo.append(datos, largo);
  return largo;
}

bool es_estado_de_redireccion(long estado) {
  return estado == 301 || estado == 302 || estado == 303 || estado == 307 || estado == 308;
}

// Remembers the first option libcurl refused.
class Opciones {
 public:
  explicit Opciones(CURL* curl) : curl_(curl) {}

  template <class T>
  void fijar(CURLoption opcion, T valor) {
    const CURLcode codigo = curl_easy_setopt(curl_, opcion, valor);
    if (codigo != CURLE_OK && fallo_ == CURLE_OK) fallo_ = codigo;
  }
  // For options some TLS back-ends do not have (Schannel keeps no certificate folder and
  // cannot talk TLS to a proxy): their absence is harmless.
  template <class T>
  void intentar(CURLoption opcion, T valor) {
    (void)curl_easy_setopt(curl_, opcion, valor);
  }

  CURLcode fallo() const { return fallo_; }

 private:
  CURL* curl_;
  CURLcode fallo_ = CURLE_OK;
};

}  // namespace

bool es_valor_de_cabecera(std::string_view valor) {
  return std::all_of(valor.begin(), valor.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b <= 0x7e);
  });
}

bool es_nombre_de_cabecera(std::string_view nombre) {
  constexpr std::string_view signos = "!#$%&'*+-.^_`|~";
  return !nombre.empty() && std::all_of(nombre.begin(), nombre.end(), [&](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') ||
           signos.find(c) != std::string_view::npos;
  });
}

Esperado<Origen, std::string> origen_de(const std::string& url) {
  if (const CURLcode codigo = iniciar_curl(); codigo != CURLE_OK) {
    return inesperado(std::string(curl_easy_strerror(codigo)));
  }
  std::unique_ptr<CURLU, BorrarUrl> partes(curl_url());
  if (!partes) return inesperado(std::string("sin memoria para la direccion"));
  // Any scheme parses here, so that the caller can say which one it refuses.
  if (const CURLUcode codigo =
          curl_url_set(partes.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
      codigo != CURLUE_OK) {
    return inesperado(std::string(curl_url_strerror(codigo)));
  }
  Origen origen;
  origen.esquema = minusculas(parte_de_url(partes.get(), CURLUPART_SCHEME, 0).value_or(""));
  origen.host = minusculas(parte_de_url(partes.get(), CURLUPART_HOST, 0).value_or(""));
  origen.puerto = parte_de_url(partes.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
  return origen;
}

// --- The pool ----------------------------------------------------------------------------------

struct ClienteHttp::Ranura {
  CURLM* multi = nullptr;
  CURL* curl = nullptr;
  char error[CURL_ERROR_SIZE] = {};

  ~Ranura() {
    // The easy handle is never left inside the multi handle between requests.
    if (multi != nullptr) curl_multi_cleanup(multi);
    if (curl != nullptr) curl_easy_cleanup(curl);
  }
};

struct ClienteHttp::Estado {
  // `ClienteHttp::limitar`, as the steady clock's count; the largest count when there is none.
  std::atomic<Reloj::rep> limite{std::numeric_limits<Reloj::rep>::max()};

  Reloj::time_point leer_limite() const {
    return Reloj::time_point(Reloj::duration(limite.load(std::memory_order_relaxed)));
  }

  CURLSH* compartido = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> candados;

  std::mutex mutex_ranuras;
  std::vector<std::unique_ptr<Ranura>> libres;

  ~Estado() {
    libres.clear();  // every handle leaves the share before it goes
    if (compartido != nullptr) curl_share_cleanup(compartido);
  }

  static void bloquear(CURL*, curl_lock_data datos, curl_lock_access, void* usuario) {
    static_cast<Estado*>(usuario)->candados[static_cast<std::size_t>(datos)].lock();
  }
  static void desbloquear(CURL*, curl_lock_data datos, void* usuario) {
    static_cast<Estado*>(usuario)->candados[static_cast<std::size_t>(datos)].unlock();
  }
};

ClienteHttp::ClienteHttp(ConfiguracionHttp configuracion)
    : configuracion_(std::move(configuracion)), estado_(std::make_unique<Estado>()) {
  raices_ = configuracion_.raices_pem ? std::string_view(*configuracion_.raices_pem) : datos::raices_pem();
  if (!configuracion_.entorno) configuracion_.entorno = leer_variable_entorno;
}

ClienteHttp::~ClienteHttp() = default;

void ClienteHttp::limitar(std::optional<Reloj::time_point> limite) {
  estado_->limite.store(limite ? limite->time_since_epoch().count() : std::numeric_limits<Reloj::rep>::max(),
                        std::memory_order_relaxed);
}

Esperado<std::shared_ptr<ClienteHttp>, std::string> ClienteHttp::crear(ConfiguracionHttp configuracion) {
  if (const CURLcode codigo = iniciar_curl(); codigo != CURLE_OK) {
    return inesperado("no se pudo iniciar libcurl: " + std::string(curl_easy_strerror(codigo)));
  }
  const curl_version_info_data* version = curl_version_info(CURLVERSION_NOW);
  if (version == nullptr || (version->features & CURL_VERSION_SSL) == 0) {
    return inesperado(std::string("libcurl no tiene soporte de TLS"));
  }
  if (!es_valor_de_cabecera(configuracion.agente_usuario)) {
    return inesperado(
        std::string("User-Agent no valido: solo se admiten caracteres ASCII visibles, blancos y "
                    "tabuladores"));
  }

  std::shared_ptr<ClienteHttp> cliente(new ClienteHttp(std::move(configuracion)));
  Estado& estado = *cliente->estado_;
  estado.compartido = curl_share_init();
  if (estado.compartido == nullptr)
    return inesperado(std::string("no se pudo crear el estado compartido de libcurl"));
  CURLSHcode codigo = curl_share_setopt(estado.compartido, CURLSHOPT_USERDATA, &estado);
  if (codigo == CURLSHE_OK)
    codigo = curl_share_setopt(estado.compartido, CURLSHOPT_LOCKFUNC, &Estado::bloquear);
  if (codigo == CURLSHE_OK)
    codigo = curl_share_setopt(estado.compartido, CURLSHOPT_UNLOCKFUNC, &Estado::desbloquear);
  if (codigo == CURLSHE_OK)
    codigo = curl_share_setopt(estado.compartido, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  if (codigo == CURLSHE_OK)
    codigo = curl_share_setopt(estado.compartido, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  if (codigo != CURLSHE_OK) return inesperado(std::string(curl_share_strerror(codigo)));

  // A first handle now: a TLS back-end that cannot take our roots fails here, not later.
  auto ranura = cliente->tomar_ranura();
  if (!ranura) return inesperado(std::move(ranura).error());
  curl_blob raices{const_cast<char*>(cliente->raices_.data()), cliente->raices_.size(), CURL_BLOB_NOCOPY};
  if (const CURLcode c = curl_easy_setopt((*ranura)->curl, CURLOPT_CAINFO_BLOB, &raices); c != CURLE_OK) {
    return inesperado("libcurl no acepta los certificados raiz propios: " +
                      std::string(curl_easy_strerror(c)));
  }
  cliente->devolver_ranura(std::move(*ranura));
  return cliente;
}

Esperado<std::unique_ptr<ClienteHttp::Ranura>, std::string> ClienteHttp::tomar_ranura() {
  {
    std::lock_guard<std::mutex> bloqueo(estado_->mutex_ranuras);
    if (!estado_->libres.empty()) {
      std::unique_ptr<Ranura> ranura = std::move(estado_->libres.back());
      estado_->libres.pop_back();
      return ranura;
    }
  }
  auto ranura = std::make_unique<Ranura>();
  ranura->multi = curl_multi_init();
  ranura->curl = curl_easy_init();
  if (ranura->multi == nullptr || ranura->curl == nullptr) {
    return inesperado(std::string("no se pudo crear un manejador de libcurl"));
  }
  // The share survives curl_easy_reset, so it is set once.
  if (const CURLcode codigo = curl_easy_setopt(ranura->curl, CURLOPT_SHARE, estado_->compartido);
      codigo != CURLE_OK) {
    return inesperado(std::string(curl_easy_strerror(codigo)));
  }
  return ranura;
}

void ClienteHttp::devolver_ranura(std::unique_ptr<Ranura> ranura) {
  std::unique_ptr<Ranura> sobrante;
  {
    std::lock_guard<std::mutex> bloqueo(estado_->mutex_ranuras);
    if (estado_->libres.size() < max_ranuras_libres) {
      estado_->libres.push_back(std::move(ranura));
      return;
    }
    sobrante = std::move(ranura);
  }
  // Closing its connections happens here, outside the pool's lock.
}

// --- One request ---------------------------------------------------------------------------------

namespace {

struct Contexto {
  const ConfiguracionHttp& configuracion;
  std::string_view raices;
  Reloj::time_point limite_cabeceras;
  // The client's overall limit, read again at every wait so that a limit set meanwhile holds.
  const ClienteHttp::Estado& estado;
};

std::string texto_de_error(CURLcode codigo, const char* bufer) {
  if (bufer[0] != '\0') {
    std::string texto(bufer);
    while (!texto.empty() && (texto.back() == '\n' || texto.back() == '\r')) texto.pop_back();
    return texto;
  }
  return curl_easy_strerror(codigo);
}

// Runs one hop on the pair's own multi handle and checks both deadlines between waits.
Esperado<long, std::string> transferir(ClienteHttp::Ranura& ranura, const Salto& salto,
                                       const PeticionHttp& peticion, const Contexto& contexto,
                                       Recepcion& recepcion);

}  // namespace

Esperado<RespuestaHttp, std::string> ClienteHttp::ejecutar(const PeticionHttp& peticion) {
  const Contexto contexto{configuracion_, raices_, Reloj::now() + configuracion_.espera_cabeceras, *estado_};
  if (Reloj::now() >= estado_->leer_limite()) return inesperado(std::string(PLAZO_AGOTADO));
  auto origen = origen_de(peticion.url);
  if (!origen) return inesperado("direccion no valida: " + origen.error());

  auto tomada = tomar_ranura();
  if (!tomada) return inesperado(std::move(tomada).error());
  std::unique_ptr<Ranura> ranura = std::move(*tomada);

  Salto salto{peticion.url, peticion.metodo, true, true};
  Esperado<RespuestaHttp, std::string> resultado = inesperado(std::string());
  for (int redirecciones = 0;;) {
    Recepcion recepcion;
    recepcion.espera_cuerpo = configuracion_.espera_cuerpo;
    auto estado = transferir(*ranura, salto, peticion, contexto, recepcion);
    if (!estado) {
      resultado = inesperado(std::move(estado).error());
      break;
    }
    char* siguiente = nullptr;
    if (!es_estado_de_redireccion(*estado) ||
        curl_easy_getinfo(ranura->curl, CURLINFO_REDIRECT_URL, &siguiente) != CURLE_OK ||
        siguiente == nullptr) {
      const bool con_autorizacion = std::any_of(
          peticion.cabeceras.begin(), peticion.cabeceras.end(),
          [](const auto& cabecera) { return iguales_sin_caso_ascii(cabecera.first, "Authorization"); });
      resultado = RespuestaHttp{static_cast<int>(*estado), std::move(recepcion.cuerpo),
                                con_autorizacion && !salto.con_autorizacion};
      break;
    }
    if (++redirecciones > max_redirecciones) {
      resultado = inesperado("demasiadas redirecciones (mas de " + std::to_string(max_redirecciones) + ")");
      break;
    }
    std::string destino(siguiente);
    auto origen_destino = origen_de(destino);
    if (!origen_destino) {
      resultado = inesperado("redireccion a una direccion no valida: " + origen_destino.error());
      break;
    }
    if (origen_destino->esquema != "https" &&
        !(origen_destino->esquema == "http" && es_host_local(origen_destino->host))) {
      resultado = inesperado("redireccion no permitida a " + origen_destino->esquema + "://" +
                             origen_destino->host + " (solo https, o http hacia este equipo)");
      break;
    }
    // As browsers do: 303 always turns into GET, and so do 301 and 302 after a POST; 307 and
    // 308 repeat the request as it was.
    if (*estado == 301 || *estado == 302 || *estado == 303) {
      salto.metodo = Metodo::get;
      salto.con_cuerpo = false;
    }
    salto.url = std::move(destino);
    salto.con_autorizacion = *origen_destino == *origen;
  }
  devolver_ranura(std::move(ranura));
  return resultado;
}

namespace {

Esperado<long, std::string> transferir(ClienteHttp::Ranura& ranura, const Salto& salto,
                                       const PeticionHttp& peticion, const Contexto& contexto,
                                       Recepcion& recepcion) {
  CURL* curl = ranura.curl;
  curl_easy_reset(curl);  // keeps the connections, the share and the TLS session
  ranura.error[0] = '\0';

  auto origen = origen_de(salto.url);
  if (!origen) return inesperado("direccion no valida: " + origen.error());
  const ProxyElegido proxy = elegir_proxy(origen->esquema, contexto.configuracion.entorno);

  const bool con_cuerpo = salto.metodo == Metodo::post && salto.con_cuerpo;
  std::unique_ptr<curl_slist, BorrarLista> cabeceras;
  std::string fallo_cabecera;
  auto agregar = [&](const std::string& linea) {
    curl_slist* nueva = curl_slist_append(cabeceras.get(), linea.c_str());
    if (nueva == nullptr) {
      fallo_cabecera = "sin memoria para las cabeceras";
      return;
    }
    (void)cabeceras.release();
    cabeceras.reset(nueva);
  };
  agregar("Accept: */*");
  // Without this libcurl asks large bodies to wait for "100 Continue", a second's stall on
  // servers that do not send it.
  agregar("Expect:");
  for (const auto& [nombre, valor] : peticion.cabeceras) {
    if (!salto.con_autorizacion && iguales_sin_caso_ascii(nombre, "Authorization")) continue;
    // "Name:" alone would remove the header; "Name;" sends it empty.
    agregar(valor.empty() ? nombre + ";" : nombre + ": " + valor);
  }
  std::unique_ptr<curl_mime, BorrarMime> mime;
  if (con_cuerpo && peticion.tipo_cuerpo == TipoCuerpo::json) {
    agregar("Content-Type: application/json");
  } else if (salto.metodo == Metodo::post && (!con_cuerpo || peticion.tipo_cuerpo == TipoCuerpo::ninguno)) {
    // libcurl would call an empty POST a form.
    agregar("Content-Type:");
  }
  if (!fallo_cabecera.empty()) return inesperado(std::move(fallo_cabecera));

  Opciones opciones(curl);
  opciones.fijar(CURLOPT_URL, salto.url.c_str());
  opciones.fijar(CURLOPT_PROTOCOLS_STR, "http,https");
  opciones.fijar(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  opciones.fijar(CURLOPT_USERAGENT, contexto.configuracion.agente_usuario.c_str());
  opciones.fijar(CURLOPT_HTTPHEADER, cabeceras.get());
  // The request's own headers go to the server only, never to a proxy's CONNECT.
  opciones.fijar(CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
  opciones.fijar(CURLOPT_NOSIGNAL, 1L);
  opciones.fijar(CURLOPT_ERRORBUFFER, ranura.error);
  opciones.fijar(CURLOPT_FOLLOWLOCATION, 0L);
  opciones.fijar(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  opciones.fijar(CURLOPT_HEADERFUNCTION, &al_recibir_cabecera);
  opciones.fijar(CURLOPT_HEADERDATA, &recepcion);
  opciones.fijar(CURLOPT_WRITEFUNCTION, &al_recibir_cuerpo);
  opciones.fijar(CURLOPT_WRITEDATA, &recepcion);

  // TLS 1.2 or 1.3 against our roots alone: no bundle file, no certificate folder, no system
  // store. The upper bound is the back-end's own highest, which is 1.3 at most: naming 1.3
  // makes Schannel refuse every connection on Windows 10, which has no TLS 1.3. Schannel asks
  // for revocation data that CAs without CRL or OCSP never give.
  // Set only where TLS is spoken: libcurl copies the roots into every connection attempt's
  // settings, a needless 200 KB per plain-http request.
  curl_blob raices{const_cast<char*>(contexto.raices.data()), contexto.raices.size(), CURL_BLOB_NOCOPY};
  const long version_tls =
      static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_DEFAULT);
  if (origen->esquema == "https") {
    opciones.fijar(CURLOPT_CAINFO_BLOB, &raices);
    opciones.fijar(CURLOPT_CAINFO, static_cast<char*>(nullptr));
    opciones.intentar(CURLOPT_CAPATH, static_cast<char*>(nullptr));
    opciones.fijar(CURLOPT_SSL_VERIFYPEER, 1L);
    opciones.fijar(CURLOPT_SSL_VERIFYHOST, 2L);
    opciones.fijar(CURLOPT_SSLVERSION, version_tls);
    opciones.fijar(CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  }
  // The same rules for a proxy spoken to over TLS.
  if (iguales_sin_caso_ascii(std::string_view(proxy.proxy).substr(0, 8), "https://")) {
    opciones.intentar(CURLOPT_PROXY_CAINFO_BLOB, &raices);
    opciones.intentar(CURLOPT_PROXY_CAINFO, static_cast<char*>(nullptr));
    opciones.intentar(CURLOPT_PROXY_CAPATH, static_cast<char*>(nullptr));
    opciones.intentar(CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
    opciones.intentar(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    opciones.intentar(CURLOPT_PROXY_SSLVERSION, version_tls);
    opciones.intentar(CURLOPT_PROXY_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  }

  // Always explicit, so that libcurl never reads the environment itself: "" means no proxy,
  // and an empty bypass list bypasses nothing.
  opciones.fijar(CURLOPT_PROXY, proxy.proxy.c_str());
  opciones.fijar(CURLOPT_NOPROXY, proxy.sin_proxy.c_str());

  if (salto.metodo == Metodo::get) {
    opciones.fijar(CURLOPT_HTTPGET, 1L);
  } else if (con_cuerpo && peticion.tipo_cuerpo == TipoCuerpo::formulario) {
    mime.reset(curl_mime_init(curl));
    if (!mime) return inesperado(std::string("sin memoria para el formulario"));
    for (const Formulario::Parte& parte : peticion.partes) {
      curl_mimepart* campo = curl_mime_addpart(mime.get());
      CURLcode codigo = campo == nullptr ? CURLE_OUT_OF_MEMORY : CURLE_OK;
      if (codigo == CURLE_OK) codigo = curl_mime_name(campo, parte.nombre.c_str());
      if (codigo == CURLE_OK) codigo = curl_mime_data(campo, parte.datos.data(), parte.datos.size());
      if (codigo == CURLE_OK && parte.nombre_archivo)
        codigo = curl_mime_filename(campo, parte.nombre_archivo->c_str());
      if (codigo == CURLE_OK && !parte.tipo.empty()) codigo = curl_mime_type(campo, parte.tipo.c_str());
      if (codigo != CURLE_OK)
        return inesperado("formulario no valido: " + std::string(curl_easy_strerror(codigo)));
    }
    opciones.fijar(CURLOPT_MIMEPOST, mime.get());
  } else {
    // Never a null pointer: libcurl would then read the body from its read callback.
    const std::string_view cuerpo = con_cuerpo ? std::string_view(peticion.json) : std::string_view("");
    opciones.fijar(CURLOPT_POST, 1L);
    opciones.fijar(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(cuerpo.size()));
    opciones.fijar(CURLOPT_POSTFIELDS, cuerpo.data());
  }
  if (opciones.fallo() != CURLE_OK) {
    return inesperado("no se pudo preparar la solicitud: " +
                      std::string(curl_easy_strerror(opciones.fallo())));
  }

  CURLM* multi = ranura.multi;
  if (const CURLMcode codigo = curl_multi_add_handle(multi, curl); codigo != CURLM_OK) {
    return inesperado(std::string(curl_multi_strerror(codigo)));
  }
  std::optional<std::string> fallo;
  for (;;) {
    int activas = 0;
    if (const CURLMcode codigo = curl_multi_perform(multi, &activas); codigo != CURLM_OK) {
      fallo = curl_multi_strerror(codigo);
      break;
    }
    if (activas == 0) break;
    const Reloj::time_point ahora = Reloj::now();
    const Reloj::time_point limite_propio =
        recepcion.cabeceras_completas ? recepcion.limite_cuerpo : contexto.limite_cabeceras;
    const Reloj::time_point limite_general = contexto.estado.leer_limite();
    const Reloj::time_point limite = std::min(limite_propio, limite_general);
    if (ahora >= limite) {
      if (limite_general <= limite_propio) {
        fallo = std::string(PLAZO_AGOTADO);
      } else {
        fallo = recepcion.cabeceras_completas ? "la respuesta del servidor no llego completa a tiempo"
                                              : "el servidor no respondio a tiempo";
      }
      break;
    }
    // Rounded up, so that the loop does not spin through the last fraction of a millisecond.
    const auto resta = std::chrono::ceil<std::chrono::milliseconds>(limite - ahora);
    const auto espera = std::min(resta, max_espera_sondeo);
    if (const CURLMcode codigo =
            curl_multi_poll(multi, nullptr, 0, static_cast<int>(espera.count()), nullptr);
        codigo != CURLM_OK) {
      fallo = curl_multi_strerror(codigo);
      break;
    }
  }
  CURLcode resultado = CURLE_OK;
  if (!fallo) {
    int quedan = 0;
    bool terminado = false;
    while (CURLMsg* mensaje = curl_multi_info_read(multi, &quedan)) {
      if (mensaje->msg == CURLMSG_DONE && mensaje->easy_handle == curl) {
        resultado = mensaje->data.result;
        terminado = true;
      }
    }
    if (!terminado) fallo = "la transferencia termino sin resultado";
  }
  // Removing a transfer that has not finished closes its connection, so a late reply can never
  // be taken for the answer to the next request.
  curl_multi_remove_handle(multi, curl);
  if (fallo) return inesperado(std::move(*fallo));
  if (recepcion.demasiado_grande) {
    return inesperado("la respuesta del servidor supera el tamano maximo de " +
                      std::to_string(TAMANO_MAXIMO_RESPUESTA >> 20) + " MiB");
  }
  if (resultado != CURLE_OK) return inesperado(texto_de_error(resultado, ranura.error));

  long estado = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &estado);
  return estado;
}

}  // namespace

}  // namespace agente
