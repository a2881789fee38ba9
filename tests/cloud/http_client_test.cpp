#include "cloud/http_client.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <barrier>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cloud/failure_text.hpp"
#include "cloud/url.hpp"
#include "fakes/fake_cloud.hpp"
#include "support/temp_dir.hpp"

namespace mq::cloud {
namespace {

using namespace std::chrono_literals;
using testing::FakeCloud;
using testing::FakeReply;

class HttpClientTest : public ::testing::Test {
 protected:
  HttpRequest get(const std::string& path) {
    HttpRequest r;
    r.url = cloud.base_url() + path;
    return r;
  }

  FakeCloud cloud;
  // Short limits so a failing test ends quickly; the ones under test are
  // set where they matter.
  HttpClient client = shared_http_client().with_limits({.connect = 5s, .request = 10s, .idle = 90s});
};

TEST_F(HttpClientTest, SendsEachMethodWithItsBody) {
  cloud.script("/items/7", FakeReply::json(200, {{"ok", true}}));
  struct Case { Method method; const char* name; std::string body; };
  const Case cases[] = {
      {Method::Get, "GET", ""},
      {Method::Post, "POST", R"({"a":1})"},
      {Method::Put, "PUT", R"({"b":2})"},
      {Method::Patch, "PATCH", R"({"c":3})"},
      {Method::Delete, "DELETE", ""},
      {Method::Post, "POST", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + (" " + c.body));
    HttpRequest r = get("/items/7");
    r.method = c.method;
    r.body = c.body;
    if (!c.body.empty()) r.headers.push_back({"Content-Type", "application/json"});
    auto res = client.send(r);
    ASSERT_TRUE(res.ok()) << res.failure().text;
    EXPECT_EQ(res->status, 200);
    const auto seen = cloud.requests().back();
    EXPECT_EQ(seen.method, c.name);
    EXPECT_EQ(seen.path, "/items/7");
    EXPECT_EQ(seen.body, c.body);
    // libcurl's own form label never goes out with a bare body.
    EXPECT_EQ(seen.header("content-type"), c.body.empty() ? std::nullopt : std::optional<std::string>("application/json"));
  }
}

TEST_F(HttpClientTest, JsonRequestWritesKeysInAscendingOrder) {
  cloud.script("POST", "/push", FakeReply::json(200, json::Json::object()));
  json::Json body = {{"schema_version", 1}, {"events", json::Json::array()}, {"device_id", "d"}};
  ASSERT_TRUE(client.send(json_request(Method::Post, cloud.base_url() + "/push", body)).ok());
  const auto seen = cloud.requests("POST", "/push").at(0);
  EXPECT_EQ(seen.body, R"({"device_id":"d","events":[],"schema_version":1})");
  EXPECT_EQ(seen.header("content-type"), "application/json");
}

TEST_F(HttpClientTest, DefaultHeadersFillOnlyWhatTheRequestLeavesUnset) {
  cloud.script("GET", "/pull", FakeReply::json(200, json::Json::object()));
  HttpRequest r = get("/pull");
  r.headers.push_back({"x-pricing-mode-contract", "2"});
  r.headers.push_back({"X-Desktop-Sync-Readiness-Context", "abc"});
  ASSERT_TRUE(client.send(r).ok());
  const auto seen = cloud.requests().at(0);
  EXPECT_EQ(seen.header("accept"), "application/json");
  EXPECT_EQ(seen.header_count("accept"), 1u);
  EXPECT_EQ(seen.header("x-cash-cycle-version"), "1");
  EXPECT_EQ(seen.header("x-sales-channel-version"), "1");
  EXPECT_EQ(seen.header("x-pricing-mode-contract"), "2");
  EXPECT_EQ(seen.header_count("x-pricing-mode-contract"), 1u);
  EXPECT_EQ(seen.header("x-desktop-sync-readiness-context"), "abc");
  EXPECT_EQ(seen.header("authorization"), std::nullopt);
  EXPECT_EQ(seen.header("expect"), std::nullopt);
}

TEST_F(HttpClientTest, AnswersComeBackUnchanged) {
  cloud.script("GET", "/info", FakeReply::text(201, "hola\r\nmundo", "text/plain").header("X-Request-Id", "r-9"));
  auto res = client.send(get("/info"));
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res->status, 201);
  EXPECT_EQ(res->body, "hola\r\nmundo");
  EXPECT_EQ(res->header("x-request-id"), "r-9");
  EXPECT_EQ(res->header("X-REQUEST-ID"), "r-9");
  EXPECT_EQ(res->header("content-type"), "text/plain");
  EXPECT_EQ(res->header("x-missing"), std::nullopt);
}

TEST_F(HttpClientTest, RedirectsAreHandedToTheCaller) {
  cloud.script("GET", "/old", FakeReply::status(302).header("Location", "/api/desktop-sync/v1/new"));
  cloud.script("GET", "/new", FakeReply::json(200, json::Json::object()));
  auto res = client.send(get("/old"));
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res->status, 302);
  EXPECT_EQ(res->header("location"), "/api/desktop-sync/v1/new");
  EXPECT_EQ(cloud.requests().size(), 1u);
}

TEST_F(HttpClientTest, FailedAnswersAreWordedForTheUser) {
  const std::string not_understood =
      "El servidor respondió de una forma que la aplicación no pudo interpretar. La operación no se "
      "completó. Espera unos minutos y vuelve a intentar; si sigue igual, avisa a soporte.";
  struct Case { const char* label; FakeReply reply; std::string error; };
  const Case cases[] = {
      {"field validation", FakeReply::json(422, {{"errors", {{"ruc", {"RUC inválido"}}, {"email", {"Correo inválido"}}}}}),
       "Correo inválido"},
      {"server message", FakeReply::json(500, {{"message", "Base de datos caída"}}), "Base de datos caída"},
      {"gateway web page", FakeReply::text(502, "<html><body>Bad Gateway</body></html>", "text/html"),
       "La nube de Merquelia respondió con un error (HTTP 502)."},
      {"forbidden without body", FakeReply::status(403), "La nube de Merquelia rechazó la operación (HTTP 403)."},
      {"not found as text", FakeReply::text(404, "No existe la ruta"), "No existe la ruta"},
      {"malformed JSON", FakeReply::text(200, R"({"items":[1,2)", "application/json"), not_understood},
      {"web page on success", FakeReply::text(200, "<!DOCTYPE html><html></html>", "text/html"),
       "El servidor no pudo completar la operación: uno de sus servicios (por ejemplo el envío de correo) no "
       "está respondiendo. La operación NO se completó. Espera unos minutos y vuelve a intentar; si sigue "
       "igual, avisa a soporte."},
      {"empty success", FakeReply::status(200),
       "El servidor aceptó la solicitud pero no devolvió ninguna respuesta. Suele ser algo temporal: espera "
       "un momento y vuelve a intentar."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cloud.script("POST", std::string("/case/") + c.label, c.reply);
    auto res = client.send(json_request(Method::Post, cloud.base_url() + "/case/" + percent_encode(c.label), {{"x", 1}}));
    ASSERT_TRUE(res.ok()) << res.failure().text;
    ::testing::internal::CaptureStderr();
    auto answer = read_cloud_answer(res.value());
    ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message, c.error);
  }
}

TEST_F(HttpClientTest, TimeLimitEndsAnExchangeTheServerHolds) {
  cloud.script("GET", "/slow", FakeReply::json(200, json::Json::object()).held());
  struct Case { const char* label; HttpClient client; std::optional<std::chrono::milliseconds> own; };
  const Case cases[] = {
      {"client limit", client.with_limits({.connect = 5s, .request = 300ms, .idle = 90s}), std::nullopt},
      {"request's own limit", client, 300ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    HttpRequest r = get("/slow");
    r.timeout = c.own;
    auto res = c.client.send(r);
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.failure().kind, TransportFailure::Timeout);
    EXPECT_TRUE(res.failure().text.starts_with("El servidor no respondió dentro del tiempo límite (")) << res.failure().text;
  }
  cloud.release();
}

TEST_F(HttpClientTest, DelayLongerThanTheLimitTimesOut) {
  cloud.script("GET", "/late", FakeReply::json(200, json::Json::object()).delay(30s));
  HttpRequest r = get("/late");
  r.timeout = 200ms;
  auto res = client.send(r);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.failure().kind, TransportFailure::Timeout);
}

TEST_F(HttpClientTest, RefusedConnectionIsAConnectFailure) {
  HttpRequest r;
  r.url = FakeCloud::refused_base_url() + "/push";
  auto res = client.send(r);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.failure().kind, TransportFailure::Connect);
  EXPECT_TRUE(res.failure().text.starts_with("No se pudo conectar con el servidor (")) << res.failure().text;
}

TEST_F(HttpClientTest, BadRequestsAreRefusedBeforeSending) {
  struct Case { const char* label; HttpRequest request; std::string error; };
  HttpRequest plain_http;
  plain_http.url = "http://cloud.invalid/api/push";
  HttpRequest no_scheme;
  no_scheme.url = "cloud.invalid/api";
  HttpRequest header_break = get("/x");
  header_break.headers.push_back({"X-Note", "a\r\nAuthorization: Bearer robado"});
  HttpRequest token_break = get("/x");
  token_break.bearer = BearerToken{"a.b\r\nX-Evil: 1", cloud.base_url()};
  HttpRequest part_break = get("/x");
  part_break.method = Method::Post;
  part_break.form.push_back({"campo\r\nX: y", "v", "", ""});
  const Case cases[] = {
      {"plain http to the internet", plain_http,
       "Conexión sin cifrar rechazada: el servidor cloud.invalid solo se puede usar con HTTPS."},
      {"no scheme", no_scheme, "Dirección de servidor no válida: cloud.invalid/api"},
      {"line break in a header", header_break, "Encabezado de solicitud no válido: X-Note"},
      {"line break in the token", token_break, "Encabezado de solicitud no válido: Authorization"},
      {"line break in a part name", part_break, "Parte de formulario no válida: campo\r\nX: y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto res = client.send(c.request);
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.failure().kind, TransportFailure::InvalidRequest);
    EXPECT_EQ(res.failure().text, c.error);
  }
  EXPECT_TRUE(cloud.requests().empty());
}

TEST_F(HttpClientTest, MultipartFormCarriesFieldsAndFiles) {
  cloud.script("POST", "/company/setup", FakeReply::json(200, {{"ok", true}}));
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  HttpRequest r = get("/company/setup");
  r.method = Method::Post;
  r.form = {
      {"ruc", "1790011223001", "", ""},
      {"razon_social", "Tienda Ñandú", "", ""},
      {"logo", png, "logo.png", "image/png"},
  };
  auto res = client.send(r);
  ASSERT_TRUE(res.ok()) << res.failure().text;
  const auto seen = cloud.requests().at(0);
  EXPECT_TRUE(seen.header("content-type").value_or("").starts_with("multipart/form-data; boundary="));
  ASSERT_EQ(seen.parts.size(), 3u);
  // The fake lists parts by name.
  EXPECT_EQ(seen.parts[0].name, "logo");
  EXPECT_EQ(seen.parts[0].filename, "logo.png");
  EXPECT_EQ(seen.parts[0].content_type, "image/png");
  EXPECT_EQ(seen.parts[0].data, png);
  EXPECT_EQ(seen.parts[1].name, "razon_social");
  EXPECT_EQ(seen.parts[1].data, "Tienda Ñandú");
  EXPECT_EQ(seen.parts[1].filename, "");
  EXPECT_EQ(seen.parts[2].name, "ruc");
  EXPECT_EQ(seen.parts[2].data, "1790011223001");
}

// A file part is the file's bytes, read as the request goes out; a file that
// cannot be read refuses the request before anything is sent.
TEST_F(HttpClientTest, AFilePartSendsTheFileAndAMissingOneSendsNothing) {
  cloud.script("POST", "/backup/upload", FakeReply::json(200, {{"ok", true}}));
  testing::TempDir dir;
  std::string package;
  for (int i = 0; i < 300'000; ++i) package += static_cast<char>(i * 31);
  std::ofstream(dir / "respaldo.zip", std::ios::binary) << package;
  HttpRequest r = get("/backup/upload");
  r.method = Method::Post;
  r.form = {{"empresa_id", "42", "", ""}, {"file", {}, "respaldo.zip", "application/zip", dir / "respaldo.zip"}};
  auto res = client.send(r);
  ASSERT_TRUE(res.ok()) << res.failure().text;
  const auto seen = cloud.requests().at(0);
  ASSERT_EQ(seen.parts.size(), 2u);
  EXPECT_EQ(seen.parts[1].name, "file");
  EXPECT_EQ(seen.parts[1].filename, "respaldo.zip");
  EXPECT_EQ(seen.parts[1].content_type, "application/zip");
  EXPECT_TRUE(seen.parts[1].data == package);

  r.form[1].file = dir / "no-existe.zip";
  auto missing = client.send(r);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.failure().kind, TransportFailure::InvalidRequest);
  EXPECT_EQ(missing.failure().text, "No se pudo leer el archivo a enviar: no-existe.zip");
  EXPECT_EQ(cloud.requests().size(), 1u);
}

TEST_F(HttpClientTest, BearerTokenGoesOnlyToTheCloudHost) {
  FakeCloud elsewhere;
  cloud.script("/files/1", FakeReply::status(200));
  elsewhere.script("/files/1", FakeReply::status(200));
  const BearerToken token{"eyJ.cuerpo.firma", cloud.base_url()};
  const std::string localhost_url =
      "http://localhost:" + std::to_string(cloud.port()) + "/api/desktop-sync/v1/files/1";

  HttpRequest to_cloud = get("/files/1");
  to_cloud.bearer = token;
  HttpRequest to_other_port;
  to_other_port.url = elsewhere.base_url() + "/files/1";
  to_other_port.bearer = token;
  HttpRequest to_other_name;
  to_other_name.url = localhost_url;
  to_other_name.bearer = token;

  ASSERT_TRUE(client.send(to_cloud).ok());
  ASSERT_TRUE(client.send(to_other_port).ok());
  auto by_name = client.send(to_other_name);  // localhost may resolve to ::1 first; either way no token
  EXPECT_EQ(cloud.requests().at(0).header("authorization"), "Bearer eyJ.cuerpo.firma");
  EXPECT_EQ(cloud.requests().at(0).header_count("authorization"), 1u);
  EXPECT_EQ(elsewhere.requests().at(0).header("authorization"), std::nullopt);
  if (by_name.ok()) {
    ASSERT_EQ(cloud.requests().size(), 2u);
    EXPECT_EQ(cloud.requests().at(1).header("authorization"), std::nullopt);
  }
}

TEST_F(HttpClientTest, QueryValuesArriveIntact) {
  cloud.script("GET", "/pull/products", FakeReply::json(200, json::Json::array()));
  const std::string since = "2025-01-01T00:00:00+00:00";
  const std::string search = "a&b=c ñ/?#%";
  auto res = client.send(get(with_query("/pull/products", {{"since", since}, {"q", search}, {"page", "2"}})));
  ASSERT_TRUE(res.ok());
  const auto seen = cloud.requests().at(0);
  EXPECT_EQ(seen.path, "/pull/products");
  using Params = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(seen.query, (Params{{"since", since}, {"q", search}, {"page", "2"}}));
}

TEST_F(HttpClientTest, ResultWorksWithTry) {
  cloud.script("GET", "/info", FakeReply::json(200, {{"name", "x"}}));
  auto body_of = [&](const std::string& url) -> Result<std::string> {
    HttpRequest r;
    r.url = url;
    HttpResponse res = TRY(client.send(r));
    return res.body;
  };
  EXPECT_EQ(body_of(cloud.base_url() + "/info").value(), R"({"name":"x"})");
  auto failed = body_of(FakeCloud::refused_base_url());
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().message.starts_with("No se pudo conectar con el servidor ("));
}

// An answer over the size limit, announced or not, fails whole: nothing of
// its body reaches the caller, not even through the piece callback.
TEST_F(HttpClientTest, AnswersOverTheSizeLimitAreDroppedWhole) {
  const HttpClient small = client.with_limits({.connect = 5s, .request = 10s, .idle = 90s, .answer_bytes = 1000});
  const std::string at_limit(1000, 'a');
  const std::string over(1001, 'b');
  const std::string dropped = "La respuesta del servidor supera el tamaño máximo permitido (1000 bytes) y se descartó.";
  struct Case {
    const char* label;
    FakeReply reply;
    std::optional<std::uint64_t> own_limit;
    std::optional<std::string> body;  // nullopt: dropped
  };
  const Case cases[] = {
      {"at the limit", FakeReply::text(200, at_limit), std::nullopt, at_limit},
      {"at the limit in pieces", FakeReply::text(200, at_limit).chunked(300), std::nullopt, at_limit},
      {"one byte over, announced", FakeReply::text(200, over), std::nullopt, std::nullopt},
      {"one byte over, in pieces", FakeReply::text(200, over).chunked(300), std::nullopt, std::nullopt},
      {"error answer over", FakeReply::text(500, over).chunked(100), std::nullopt, std::nullopt},
      {"over the client's, within the request's", FakeReply::text(200, over).chunked(300), 1001, over},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cloud.script("GET", std::string("/big/") + c.label, c.reply);
    HttpRequest r = get("/big/" + percent_encode(c.label));
    r.max_answer_bytes = c.own_limit;
    std::size_t passed_on = 0;
    r.on_body_piece = [&](std::uint16_t, const std::vector<Header>&, std::string_view piece) {
      passed_on += piece.size();
    };
    auto res = small.send(r);
    if (c.body) {
      ASSERT_TRUE(res.ok()) << res.failure().text;
      EXPECT_EQ(res->body, *c.body);
      EXPECT_EQ(passed_on, c.body->size());
    } else {
      ASSERT_FALSE(res.ok());
      EXPECT_EQ(res.failure().kind, TransportFailure::Other);
      EXPECT_EQ(res.failure().text, dropped);
      EXPECT_LE(passed_on, 1000u);
    }
  }
}

// An exception thrown by the caller's piece callback stops at the client:
// the request fails and a log line says why.
TEST_F(HttpClientTest, AThrowingPieceCallbackFailsTheRequest) {
  cloud.script("GET", "/pieces", FakeReply::text(200, std::string(5000, 'x')).chunked(1000));
  HttpRequest r = get("/pieces");
  r.on_body_piece = [](std::uint16_t, const std::vector<Header>&, std::string_view) {
    throw std::runtime_error("disco lleno");
  };
  ::testing::internal::CaptureStdout();
  auto res = client.send(r);
  const std::string log = ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.failure().kind, TransportFailure::Other);
  EXPECT_TRUE(res.failure().text.starts_with("Falló la comunicación con el servidor (")) << res.failure().text;
  EXPECT_NE(log.find("[app_lib::cloud][ERROR] [cloud] lectura de la respuesta: excepción inesperada: disco lleno"),
            std::string::npos)
      << log;
}

TEST_F(HttpClientTest, ManyThreadsShareTheClient) {
  cloud.script("GET", "/ping", FakeReply::json(200, {{"pong", true}}));
  constexpr int kThreads = 8;
  constexpr int kEach = 5;
  std::barrier start(kThreads);
  std::vector<int> ok(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const HttpClient mine = shared_http_client();
      start.arrive_and_wait();
      for (int i = 0; i < kEach; ++i) {
        auto res = mine.send(get("/ping"));
        ok[t] += res.ok() && res->status == 200 ? 1 : 0;
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(ok[t], kEach) << "thread " << t;
  EXPECT_EQ(cloud.requests().size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST(SharedHttpClient, OneClientForEveryCaller) {
  std::barrier start(2);
  std::optional<HttpClient> a, b;
  std::thread ta([&] { start.arrive_and_wait(); a = shared_http_client(); });
  std::thread tb([&] { start.arrive_and_wait(); b = shared_http_client(); });
  ta.join();
  tb.join();
  EXPECT_TRUE(a->shares_pool_with(*b));
  EXPECT_TRUE(a->with_limits({.connect = 1s, .request = 1s, .idle = 1s}).shares_pool_with(*b));
}

TEST(SharedHttpClient, LimitsAreSettingsWithTheDefaults) {
  const HttpLimits defaults = shared_http_client().limits();
  EXPECT_EQ(defaults.connect, 10s);
  EXPECT_EQ(defaults.request, 60s);
  EXPECT_EQ(defaults.idle, 90s);
  EXPECT_EQ(defaults.answer_bytes, 32u * 1024 * 1024);

  const HttpClient before = shared_http_client();
  set_shared_http_limits({.connect = 1s, .request = 2s, .idle = 3s});
  const HttpLimits changed = shared_http_client().limits();
  set_shared_http_limits({});
  EXPECT_EQ(changed.connect, 1s);
  EXPECT_EQ(changed.request, 2s);
  EXPECT_EQ(changed.idle, 3s);
  EXPECT_EQ(before.limits().request, 60s);  // handles already taken keep theirs
  EXPECT_EQ(shared_http_client().limits().request, 60s);
}

// A TLS server whose certificate nobody vouches for.
class SelfSignedServer {
 public:
  explicit SelfSignedServer(const std::filesystem::path& folder) {
    const auto cert = folder / "cert.pem";
    const auto key = folder / "key.pem";
    write_self_signed(cert, key);
    m_server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    m_server->Get(".*", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
    m_port = m_server->bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running()) std::this_thread::yield();
  }
  ~SelfSignedServer() {
    m_server->stop();
    m_thread.join();
  }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(m_port) + "/"; }

 private:
  static void write_self_signed(const std::filesystem::path& cert_path, const std::filesystem::path& key_path) {
    EVP_PKEY* pkey = EVP_EC_gen("prime256v1");
    X509* x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_gmtime_adj(X509_getm_notBefore(x), -60);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_set_pubkey(x, pkey);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(x, name);
    X509_sign(x, pkey, EVP_sha256());
    std::FILE* c = std::fopen(cert_path.c_str(), "w");
    PEM_write_X509(c, x);
    std::fclose(c);
    std::FILE* k = std::fopen(key_path.c_str(), "w");
    PEM_write_PrivateKey(k, pkey, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(k);
    X509_free(x);
    EVP_PKEY_free(pkey);
  }
  std::unique_ptr<httplib::SSLServer> m_server;
  int m_port = 0;
  std::thread m_thread;
};

TEST(HttpClientTls, CertificatesAreChecked) {
  testing::TempDir folder;
  SelfSignedServer server(folder.path());
  HttpRequest r;
  r.url = server.url();
  auto res = shared_http_client().with_limits({.connect = 5s, .request = 10s, .idle = 90s}).send(r);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.failure().kind, TransportFailure::Other);
  EXPECT_TRUE(res.failure().text.starts_with("No se pudo establecer una conexión segura con el servidor ("))
      << res.failure().text;
}

// Whether a failed request may have reached the server decides whether it
// may be sent again; only a failure before any byte left may say it did not.
TEST_F(HttpClientTest, FailuresTellWhetherTheRequestMayHaveLeft) {
  testing::TempDir folder;
  SelfSignedServer tls(folder.path());
  cloud.script("POST", "/hang-up", FakeReply::json(200, {{"ok", true}}).hang_up());
  cloud.script("POST", "/cut", FakeReply::text(200, std::string(4000, 'x')).cut_body(100));
  cloud.script("POST", "/slow", FakeReply::json(200, {{"ok", true}}).held());
  struct Case { const char* label; std::string url; TransportFailure kind; bool before_send; };
  const Case cases[] = {
      {"refused port", FakeCloud::refused_base_url() + "/push", TransportFailure::Connect, true},
      {"unknown host", "https://nohost.invalid/push", TransportFailure::Connect, true},
      {"refused address", "http://cloud.invalid/push", TransportFailure::InvalidRequest, true},
      {"failed TLS handshake", tls.url(), TransportFailure::Other, true},
      {"closed without an answer", cloud.base_url() + "/hang-up", TransportFailure::Other, false},
      {"body cut short", cloud.base_url() + "/cut", TransportFailure::Other, false},
      {"no answer in time", cloud.base_url() + "/slow", TransportFailure::Timeout, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    HttpRequest r = json_request(Method::Post, c.url, {{"n", 1}});
    // Only the held answer needs a short limit; a TLS handshake on a loaded
    // machine may take longer than that.
    r.timeout = c.kind == TransportFailure::Timeout ? 500ms : 10s;
    const std::size_t seen = cloud.requests().size();
    auto res = client.send(r);
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.failure().kind, c.kind) << res.failure().text;
    EXPECT_EQ(res.failure().before_send, c.before_send) << res.failure().text;
    // The ones that may have left did reach the server whole.
    if (!c.before_send) {
      ASSERT_EQ(cloud.requests().size(), seen + 1);
      EXPECT_EQ(cloud.requests().back().json(), json::Json({{"n", 1}}));
    }
  }
  cloud.release();
}

}  // namespace
}  // namespace mq::cloud
