// The client over libcurl: one share handle holds the pooled connections,
// the DNS cache and the TLS sessions of the whole process; each request runs
// on its own easy handle attached to it.
#include "cloud/http_client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "cloud/url.hpp"
#include "core/json/writer.hpp"
#include "core/log/callback_guard.hpp"
#include "core/log/log.hpp"
#include "core/redact/redact.hpp"

namespace mq::cloud {

namespace detail {

// The state every request in the process shares. build_pool fills it once and hands its address to
// libcurl as the callbacks' user pointer, so it must stay at one heap address. Each HttpClient
// holds it through a shared_ptr, and send attaches every easy handle to `share`. The struct does
// not free `share` itself.
struct ConnectionPool {
  CURLSH* share = nullptr;
  // One mutex for each kind of shared data, indexed by libcurl's own curl_lock_data value, so a
  // thread using the DNS cache does not hold up one using the TLS sessions.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
};

}  // namespace detail

namespace {

using detail::ConnectionPool;

// header_list adds each of these unless the request has a header of the same name in any case. The
// array size is written out, so it changes along with the list.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kDefaultHeaders{{
    {"Accept", "application/json"},
    {"X-Cash-Cycle-Version", "1"},
    {"X-Sales-Channel-Version", "1"},
    {"X-Pricing-Mode-Contract", "1"},
}};

// Guards g_shared_limits, which one thread may replace while another copies it for a new handle.
std::mutex g_limits_mutex;
HttpLimits g_shared_limits;

// Headers are not a body: no answer needs more than this of them.
constexpr std::size_t kMaxHeaderBytes = 1024 * 1024;

// Called by libcurl. A lock that cannot be taken (only a broken process)
// leaves the shared pool unguarded: ending the program is the one safe way on.
void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) noexcept {
  try {
    static_cast<ConnectionPool*>(user)->locks[static_cast<std::size_t>(data)].lock();
  } catch (...) {
    log::log_callback_exception("app_lib::cloud", "[cloud] bloqueo del grupo de conexiones",
                                std::current_exception());
    std::abort();
  }
}

// Must release the same mutex lock_share took for this `data` value, on the same thread, as
// std::mutex requires.
void unlock_share(CURL*, curl_lock_data data, void* user) noexcept {
  static_cast<ConnectionPool*>(user)->locks[static_cast<std::size_t>(data)].unlock();
}

// Used by build_pool alone: without a working share handle no request could be set up, so there is
// no error to return.
[[noreturn]] void stop_program() {
  std::fputs("No se pudo construir el cliente HTTP con los contratos de sincronización\n", stderr);
  std::abort();
}

std::shared_ptr<ConnectionPool> build_pool() {
  // Has to come before the other libcurl calls. build_pool runs inside the initializer of a
  // function-local static, so this happens once even when several threads ask for the client
  // together.
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) stop_program();
  auto pool = std::make_shared<ConnectionPool>();
  pool->share = curl_share_init();
  if (pool->share == nullptr) stop_program();
  // The lock functions and their user pointer are set before any easy handle is attached, because
  // libcurl calls them as soon as shared data is touched. The chain stops at the first option
  // refused.
  const bool ok =
      curl_share_setopt(pool->share, CURLSHOPT_LOCKFUNC, lock_share) == CURLSHE_OK &&
      curl_share_setopt(pool->share, CURLSHOPT_UNLOCKFUNC, unlock_share) == CURLSHE_OK &&
      curl_share_setopt(pool->share, CURLSHOPT_USERDATA, pool.get()) == CURLSHE_OK &&
      curl_share_setopt(pool->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == CURLSHE_OK &&
      curl_share_setopt(pool->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
      curl_share_setopt(pool->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
  if (!ok) stop_program();
  return pool;
}

// Compares header names without regard to ASCII case and independently of the locale: 'T' (84)
// folds to 't' (116), so "Content-Type" equals "content-type". Bytes outside A-Z must match
// exactly.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// A CR or LF inside a header or form field would end its line early and turn the rest into a line
// of its own, so callers refuse such text.
bool has_line_break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Returns string literals, so the pointer stays valid. The last return is reached only by a value
// outside the enumerators.
const char* method_name(Method m) {
  switch (m) {
    case Method::Get: return "GET";
    case Method::Post: return "POST";
    case Method::Put: return "PUT";
    case Method::Patch: return "PATCH";
    case Method::Delete: return "DELETE";
  }
  return "GET";
}

// This deleter and the two below let unique_ptr free libcurl's objects on every early return in
// send, header_list and build_form.
struct EasyFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct MimeFree {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};

// What arrives while the exchange runs.
struct Incoming {
  std::string body;
  std::vector<Header> headers;
  // Taken from the latest status line, so on_body can pass it on before the transfer ends. The
  // status in the final HttpResponse is asked of libcurl instead.
  std::uint16_t status = 0;
  // Borrowed from the caller of send, which blocks until the transfer is over.
  const HttpRequest* request = nullptr;
  std::uint64_t max_body = kMaxAnswerBytes;
  // Counts header lines across the whole exchange; a new status line clears the headers but not
  // this total.
  std::size_t header_bytes = 0;
  // Tells a refusal of our own from other callback failures, since libcurl reports both as
  // CURLE_WRITE_ERROR.
  bool too_large = false;

  // Nothing of an answer over the limit is kept.
  size_t refuse_as_too_large() {
    too_large = true;
    // Swapping with an empty string gives the memory back at once, where clear() could keep the
    // capacity.
    std::string().swap(body);
    headers.clear();
    return 0;  // any count but the one given ends the transfer
  }
};

// Called by libcurl for each piece of the body. It is noexcept because an exception must not pass
// through libcurl's C frames, and a return value different from the length given ends the
// transfer.
size_t on_body(char* data, size_t size, size_t count, void* user) noexcept {
  auto* in = static_cast<Incoming*>(user);
  const size_t length = size * count;
  return log::guard_callback("app_lib::cloud", "[cloud] lectura de la respuesta", size_t{0}, [&] {
    // Subtracting avoids the overflow that adding the sizes could cause, and it cannot wrap
    // because the body never grows past max_body. With a limit of 10 and 7 bytes held, a piece of
    // 3 fits and a piece of 4 is refused.
    if (length > in->max_body - in->body.size()) return in->refuse_as_too_large();
    in->body.append(data, length);
    // Runs after the append and the size check, so the caller's function sees only pieces that
    // were accepted.
    if (in->request->on_body_piece) {
      in->request->on_body_piece(in->status, in->headers, std::string_view(data, length));
    }
    return length;
  });
}

// "HTTP/1.1 200 OK" -> 200; 0 when unreadable.
std::uint16_t status_of(std::string_view line) {
  const auto blank = line.find(' ');
  // Three characters must follow the blank: in "HTTP/1.1 200" the blank is at 8, so the line needs
  // at least 12.
  if (blank == std::string_view::npos || line.size() < blank + 4) return 0;
  std::uint16_t status = 0;
  for (std::size_t i = blank + 1; i < blank + 4; ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
    status = static_cast<std::uint16_t>(status * 10 + (line[i] - '0'));
  }
  return status;
}

// Handles one header line, as libcurl delivers them whole. It returns the line's full length even
// for lines it ignores, because any other count would end the transfer.
size_t take_header(Incoming& in, std::string_view line) {
  in.header_bytes += line.size();
  if (in.header_bytes > kMaxHeaderBytes) return in.refuse_as_too_large();
  if (line.starts_with("HTTP/")) {
    in.headers.clear();  // an interim answer (100 Continue) came before
    in.status = status_of(line);
    return line.size();
  }
  const auto colon = line.find(':');
  // The empty line that closes the headers ends up here and is accepted without being stored.
  if (colon == std::string_view::npos) return line.size();
  std::string name(line.substr(0, colon));
  // Names are stored in lower case, which on_body_piece callers rely on when they look through the
  // list.
  for (char& c : name) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  // The line still carries its line ending: "Content-Length: 12\r\n" is stored as "content-length"
  // and "12".
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) {
    value.remove_suffix(1);
  }
  in.headers.push_back(Header{std::move(name), std::string(value)});
  return line.size();
}

size_t on_header(char* data, size_t size, size_t count, void* user) noexcept {
  auto* in = static_cast<Incoming*>(user);
  return log::guard_callback("app_lib::cloud", "[cloud] lectura de los encabezados", size_t{0},
                             [&] { return take_header(*in, std::string_view(data, size * count)); });
}


}  // namespace

// Takes an int so that users of the header need not include libcurl. The views point to literals
// and stay valid. Codes without a case of their own get the general sentence.
std::string_view transport_sentence(int code) {
  switch (static_cast<CURLcode>(code)) {
    case CURLE_COULDNT_RESOLVE_PROXY: return "no se encontró el proxy configurado";
    case CURLE_COULDNT_RESOLVE_HOST: return "no se encontró el servidor; revisa la conexión a internet";
    case CURLE_COULDNT_CONNECT: return "no se pudo conectar con el servidor; revisa la conexión a internet";
    case CURLE_OPERATION_TIMEDOUT: return "el servidor tardó demasiado en responder; intenta de nuevo";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE: return "el certificado del servidor no es válido; revisa la fecha del equipo";
    case CURLE_SSL_CONNECT_ERROR: return "no se pudo establecer la conexión segura con el servidor";
    case CURLE_GOT_NOTHING: return "el servidor no respondió; intenta de nuevo";
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE: return "la conexión se cortó antes de terminar; intenta de nuevo";
    case CURLE_WEIRD_SERVER_REPLY: return "el servidor respondió algo que no se entiende";
    case CURLE_TOO_MANY_REDIRECTS: return "el servidor redirigió demasiadas veces";
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return "la dirección del servidor no es válida";
    case CURLE_OUT_OF_MEMORY: return "el equipo se quedó sin memoria; cierra otros programas e intenta de nuevo";
    // A callback that returns the wrong count ends up here, except for an answer over the limit,
    // which send reports itself before asking for a sentence.
    case CURLE_WRITE_ERROR:
    case CURLE_READ_ERROR: return "no se pudieron pasar los datos de la conexión; intenta de nuevo";
    case CURLE_ABORTED_BY_CALLBACK: return "la conexión se canceló";
    case CURLE_FILESIZE_EXCEEDED: return "la respuesta del servidor es demasiado grande";
    case CURLE_BAD_CONTENT_ENCODING: return "la respuesta del servidor llegó con una compresión que no se entiende";
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return "la conexión con el servidor falló a mitad de la respuesta; intenta de nuevo";
    default: return "la comunicación con el servidor falló; intenta de nuevo";
  }
}

namespace {

// For requests refused by the program's own checks. The error keeps code 0 and is marked as not
// sent.
TransportError invalid(std::string text) {
  return TransportError{TransportFailure::InvalidRequest, std::move(text), true};
}

// For setup failures that are not the request's fault, such as lack of memory. Nothing has gone
// out, so before_send is true.
TransportError unsent(std::string text) { return TransportError{TransportFailure::Other, std::move(text), true}; }

// `issued`: whether any byte of the request went out; a time-out before that
// was a connect or handshake time-out. The person reads the sentence of the
// code; the library's English goes with it for the log.
TransportError failure_of(CURLcode code, const char* detail_buffer, bool issued) {
  const std::string said(transport_sentence(code));
  TransportError failure = [&]() -> TransportError {
    switch (code) {
      // The one case that depends on `issued`: a time-out with no request bytes out is marked
      // before_send, while one after sending is not, because the server may already have acted on
      // it.
      case CURLE_OPERATION_TIMEDOUT:
        return {TransportFailure::Timeout, "El servidor no respondió dentro del tiempo límite (" + said + ").",
                !issued};
      case CURLE_COULDNT_CONNECT:
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_RESOLVE_PROXY:
        return {TransportFailure::Connect, "No se pudo conectar con el servidor (" + said + ").", true};
      // The TLS handshake comes before the HTTP request, so when it fails the server has not
      // received the request.
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CONNECT_ERROR:
      case CURLE_SSL_CERTPROBLEM:
      case CURLE_SSL_CACERT_BADFILE:
        return {TransportFailure::Other,
                "No se pudo establecer una conexión segura con el servidor (" + said + ").", true};
      // before_send keeps its default of false: a connection can break after the server has acted,
      // so these failures do not claim that a repeat is harmless.
      default:
        return {TransportFailure::Other, "Falló la comunicación con el servidor (" + said + ")."};
    }
  }();
  // A code other than 0 is what makes HttpResult::error() mark the Error as coming from the
  // transport and copy the detail.
  failure.code = static_cast<int>(code);
  // libcurl leaves the buffer empty when it has nothing specific to say; the generic text for the
  // code then takes its place. The text can name hosts, hence the redaction.
  failure.detail = redact::redact_text(detail_buffer[0] != '\0' ? detail_buffer : curl_easy_strerror(code));
  return failure;
}

// The header lines to send: the request's own, then each default the request
// did not set, then the bearer token when the address is the cloud's.
Result<curl_slist*> header_list(const HttpRequest& request) {
  std::unique_ptr<curl_slist, SlistFree> list;
  auto add = [&list](const std::string& line) {
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (next == nullptr) return false;
    // curl_slist_append returns the list's head, which is the same pointer as before once the list
    // has an entry. Without release() first, reset(next) would free the very list it is about to
    // hold. On failure the old list is still owned and gets freed.
    list.release();
    list.reset(next);
    return true;
  };
  bool ok = true;
  bool has_content_type = false;
  for (const auto& h : request.headers) {
    // A colon in the name would move the split between name and value: "A:B" with value "x" would
    // go out as header "A". The message quotes only the name, not the value.
    if (h.name.empty() || has_line_break(h.name) || has_line_break(h.value) ||
        h.name.find(':') != std::string::npos) {
      return Error{"Encabezado de solicitud no válido: " + redact::redact_text(h.name)};
    }
    if (same_name(h.name, "Content-Type")) has_content_type = true;
    // "Name;" is libcurl's way to send a header with an empty value.
    ok = ok && add(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
  }
  for (const auto& [name, value] : kDefaultHeaders) {
    // A request that sets "accept: text/csv" therefore sends that line and not the default Accept.
    bool set_by_request = false;
    for (const auto& h : request.headers) set_by_request = set_by_request || same_name(h.name, name);
    if (!set_by_request) ok = ok && add(std::string(name) + ": " + std::string(value));
  }
  // libcurl would label a bare body as a form and wait for "100 Continue"
  // before large ones; neither is wanted.
  if (!has_content_type && request.form.empty()) ok = ok && add("Content-Type:");
  ok = ok && add("Expect:");
  if (request.bearer) {
    // Checked before the origin, so a token with a line break refuses the request even where the
    // token would not have been sent.
    if (has_line_break(request.bearer->token)) return Error{"Encabezado de solicitud no válido: Authorization"};
    // A different origin is not an error: the request still goes out, without the token and with a
    // warning in the log.
    if (same_origin(request.url, request.bearer->cloud_base_url)) {
      ok = ok && add("Authorization: Bearer " + request.bearer->token);
    } else {
      log::warn("app_lib::cloud", "[cloud] credencial omitida: {} no es la dirección de la nube",
                redact::redact_text(request.url));
    }
  }
  // `ok` stays false after the first failed append, so this one check covers all of them.
  if (!ok) return Error{"Sin memoria para la solicitud."};
  // Ownership passes to the caller; send puts the list straight into a unique_ptr.
  return list.release();
}

// Builds the parts in the order given, tied to the easy handle that will send them. Ownership of
// the result passes to the caller, and an early return frees what was built so far.
Result<curl_mime*> build_form(CURL* easy, const std::vector<FormPart>& parts) {
  std::unique_ptr<curl_mime, MimeFree> mime(curl_mime_init(easy));
  if (!mime) return Error{"Sin memoria para la solicitud."};
  for (const auto& p : parts) {
    curl_mimepart* part = curl_mime_addpart(mime.get());
    if (part != nullptr && !p.file.empty()) {
      // libcurl opens and reads the file while it sends the body.
      if (curl_mime_filedata(part, p.file.c_str()) != CURLE_OK) {
        return Error{"No se pudo leer el archivo a enviar: " + redact::redact_text(p.file.filename().string())};
      }
    }
    // The data goes with its explicit size, so zero bytes inside it survive. A part that could not
    // be created skips the file step above and fails here.
    bool ok = part != nullptr && curl_mime_name(part, p.name.c_str()) == CURLE_OK &&
              (!p.file.empty() || curl_mime_data(part, p.data.data(), p.data.size()) == CURLE_OK);
    // Must come after curl_mime_filedata, which sets the part's file name to the file's base name;
    // a filename given by the request replaces it.
    if (ok && !p.filename.empty()) ok = curl_mime_filename(part, p.filename.c_str()) == CURLE_OK;
    if (ok && !p.content_type.empty()) ok = curl_mime_type(part, p.content_type.c_str()) == CURLE_OK;
    if (!ok) return Error{"Parte de formulario no válida: " + redact::redact_text(p.name)};
  }
  return mime.release();
}

}  // namespace

// Returns a copy of the first match; later headers of the same name are reached only through
// `headers`.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (same_name(h.name, name)) return h.value;
  }
  return std::nullopt;
}

HttpRequest json_request(Method method, std::string url, const json::Json& body) {
  HttpRequest r;
  r.method = method;
  r.url = std::move(url);
  // Having this header also keeps header_list from adding the bare "Content-Type:" line that
  // suppresses it.
  r.headers.push_back(Header{"Content-Type", "application/json"});
  r.body = json::write_value(body);
  return r;
}

// Checks the request, sets up a fresh easy handle on the shared pool, runs the transfer on the
// calling thread and sorts the outcome into an answer or a TransportError. An HTTP error status
// still counts as an answer.
HttpResult HttpClient::send(const HttpRequest& request) const {
  if (auto allowed = check_request_url(request.url); !allowed.ok()) return invalid(allowed.error().message);
  // These texts end up in the part's own header lines. A zero byte would cut a name short, since
  // names are passed as C strings; `data` needs no such check because its size is passed along.
  for (const auto& p : request.form) {
    if (p.name.find('\0') != std::string::npos || p.filename.find('\0') != std::string::npos ||
        has_line_break(p.name) || has_line_break(p.filename) || has_line_break(p.content_type)) {
      return invalid("Parte de formulario no válida: " + redact::redact_text(p.name));
    }
  }

  std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
  if (!easy) return unsent("Sin memoria para la solicitud.");
  auto headers_made = header_list(request);
  if (!headers_made.ok()) return invalid(headers_made.error().message);
  // libcurl does not copy the header list, so it has to stay alive until the transfer is done.
  std::unique_ptr<curl_slist, SlistFree> headers(*headers_made);

  CURL* c = easy.get();
  Incoming in;
  in.request = &request;
  in.max_body = request.max_answer_bytes.value_or(m_limits.answer_bytes);
  // Zeroed so that an empty first character means libcurl left no message, which failure_of tests.
  char detail[CURL_ERROR_SIZE] = {};
  const auto timeout = request.timeout.value_or(m_limits.request);
  // One refused option makes `ok` false, and the request is then not sent. NOSIGNAL keeps libcurl
  // from using signals for time-outs, which does not work with several threads. The size option
  // judges only an announced length, so on_body still counts what arrives; its value is clamped
  // because the limit is unsigned 64-bit and curl_off_t is signed.
  bool ok = curl_easy_setopt(c, CURLOPT_URL, request.url.c_str()) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_SHARE, m_pool->share) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_limits.connect.count())) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count())) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_MAXAGE_CONN, static_cast<long>(m_limits.idle.count())) == CURLE_OK &&
            // Refused at once when the announced length is over the limit.
            curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE,
                             static_cast<curl_off_t>(std::min<std::uint64_t>(
                                 in.max_body, std::numeric_limits<curl_off_t>::max()))) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_WRITEDATA, &in) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_HEADERDATA, &in) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail) == CURLE_OK;

  // Declared outside the branch because libcurl reads the form during curl_easy_perform.
  std::unique_ptr<curl_mime, MimeFree> mime;
  // A form wins over `body`, which is then ignored whatever the method.
  if (ok && !request.form.empty()) {
    auto form = build_form(c, request.form);
    if (!form.ok()) return invalid(form.error().message);
    mime.reset(*form);
    ok = curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get()) == CURLE_OK;
  } else if (ok && (request.method != Method::Get && request.method != Method::Delete)) {
    // The explicit size allows zero bytes in the body and lets an empty one go out with length 0.
    // libcurl keeps only the pointer, so request.body must not change during the transfer.
    ok = curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size())) ==
             CURLE_OK &&
         curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data()) == CURLE_OK;
  } else if (ok && !request.body.empty()) {
    // A GET or DELETE with a body: rare, but sent as given.
    ok = curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size())) ==
             CURLE_OK &&
         curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data()) == CURLE_OK;
  }
  // Setting a form or a body turns the handle into a POST; this replaces just the method word, so
  // a PUT or a GET with a body goes out under its own name.
  if (ok && request.method != Method::Post) {
    ok = curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method_name(request.method)) == CURLE_OK;
  }
  if (!ok) return unsent("No se pudo preparar la solicitud.");

  const CURLcode code = curl_easy_perform(c);
  // Tested before the code, because a refusal by on_body or take_header arrives as a plain write
  // error. before_send stays false, since the server has already answered.
  if (in.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return TransportError{TransportFailure::Other,
                          fmt::format("La respuesta del servidor supera el tamaño máximo permitido ({} bytes) "
                                      "y se descartó.",
                                      in.max_body)};
  }
  if (code != CURLE_OK) {
    // Counts the request bytes sent. A connect time-out leaves it at 0, so before_send becomes
    // true; a server that is slow to answer leaves it above 0, so before_send is false.
    long issued = 0;
    // Unreadable counts as sent: a retry must never rest on a guess.
    if (curl_easy_getinfo(c, CURLINFO_REQUEST_SIZE, &issued) != CURLE_OK) issued = 1;
    return failure_of(code, detail, issued > 0);
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // The range also guarantees that the cast to uint16_t below loses nothing. A status of 0 means
  // libcurl saw no response code.
  if (status < 100 || status > 999) {
    return TransportError{TransportFailure::Other, "El servidor respondió con un estado no válido."};
  }
  return HttpResponse{static_cast<std::uint16_t>(status), std::move(in.headers), std::move(in.body)};
}

// Each call returns a new handle on the same pool, with a copy of the limits in force at that
// moment.
HttpClient shared_http_client() {
  // Built once, on first use, and kept until the process ends: it is never
  // rebuilt, so its defaults cannot change while the program runs.
  static const std::shared_ptr<ConnectionPool>* const pool = new std::shared_ptr<ConnectionPool>(build_pool());
  HttpLimits limits;
  {
    // Held only for the copy, so building the pool and sending happen without this lock.
    std::lock_guard lock(g_limits_mutex);
    limits = g_shared_limits;
  }
  return HttpClient(*pool, limits);
}

// Replaces all limits together and does not touch the pool, so it can be called before or after
// the first request.
void set_shared_http_limits(HttpLimits limits) {
  std::lock_guard lock(g_limits_mutex);
  g_shared_limits = limits;
}

}  // namespace mq::cloud
