#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>

#include "cloud/http_client.hpp"
#include "commands/fiscal/client_lookup/operations.hpp"
#include "core/db/database.hpp"
#include "fakes/fake_cloud.hpp"
#include "platform/secrets.hpp"
#include "support/scoped_env.hpp"
#include "support/shop_fixture.hpp"

namespace mq::testing {
namespace {

constexpr const char* kLookupCedula = "1700034067";
constexpr const char* kLookupRuc = "1790011674001";

class ConsultIdentificationTest : public ShopFixture {
 protected:
  void SetUp() override {
    ShopFixture::SetUp();
    if (HasFatalFailure()) return;
    sign_in();
    set_meta("cloud_base_url", cloud.base_url() + "//");
    set_meta("client_lookup_sri_url", outside.base_url() + "/sri");
    set_meta("client_lookup_ruc_url", outside.base_url() + "/ruc");
    set_meta("client_lookup_cedula_url", outside.base_url() + "/cedula");
    set_meta("client_lookup_cedula_key", "4321");
  }
  void TearDown() override {
    cloud::set_shared_http_limits(cloud::HttpLimits{});
    ShopFixture::TearDown();
  }
  void set_meta(const std::string& key, const std::string& value) {
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('" + key + "', '" + value + "', 'x')");
  }
  std::string protect(const std::string& plain) {
    auto stored = platform::protect_secret(plain);
    EXPECT_TRUE(stored.ok());
    return stored.ok() ? *stored : std::string();
  }
  void add_lookup_issuer(std::int64_t id, const char* type, const std::string& ruc, const std::string& stored) {
    exec(fmt::format("INSERT INTO issuers_local (remote_id, issuer_type, ruc, legal_name, sri_password, updated_at) "
                     "VALUES ({}, '{}', '{}', 'Tienda', '{}', 'x')",
                     id, type, ruc, stored));
  }
  void keep_lookup_token(const std::string& token) { set_meta("cloud_access_token", protect(token)); }
  // Every request, in order, as "METHOD path" of the server it reached.
  std::vector<std::string> asked() {
    std::vector<std::string> out;
    for (const auto& r : outside.requests()) out.push_back(r.method + " " + r.path);
    for (const auto& r : cloud.requests()) out.push_back("cloud " + r.method + " " + r.path);
    return out;
  }
  json::Json lookup(const std::string& dni) { return ok("consult_identification", {{"dni", dni}}); }
  std::string not_found(const std::string& id) {
    return "No se encontraron datos para la identificación '" + id + "'.";
  }

  FakeCloud outside{""};
  FakeCloud cloud;
};

TEST_F(ConsultIdentificationTest, AnInvalidIdentificationAsksNobody) {
  keep_lookup_token("a.b.c");
  for (const char* dni : {"", "12345678901", "17000340A7", "١٧٠٠٠٣٤٠٦٧", "  "}) {
    SCOPED_TRACE(dni);
    EXPECT_EQ(refused("consult_identification", {{"dni", dni}}), "Ingresa una cédula (10 dígitos) o RUC (13 dígitos).");
  }
  EXPECT_TRUE(asked().empty());
}

TEST_F(ConsultIdentificationTest, SourceOrderFollowsCredentialsKeyAndLength) {
  keep_lookup_token("a.b.c");
  cloud.script("POST", "/client-lookup", FakeReply::json(404, {{"message", "no"}}));
  add_lookup_issuer(9, "rucadicional", "0990000000001", protect("otra"));
  {
    // No company credentials: the SRI source is skipped even with a key.
    ScopedEnv key("SRI3_API_KEY", "k");
    EXPECT_EQ(refused("consult_identification", {{"dni", std::string(" ") + kLookupCedula + " "}}),
              not_found(kLookupCedula));
  }
  add_lookup_issuer(1, "sridata", "1790011674001", protect("portal"));
  {
    ScopedEnv key("SRI3_API_KEY", std::nullopt);
    EXPECT_EQ(refused("consult_identification", {{"dni", kLookupRuc}}), not_found(kLookupRuc));
  }
  {
    ScopedEnv key("SRI3_API_KEY", "");
    EXPECT_EQ(refused("consult_identification", {{"dni", kLookupRuc}}), not_found(kLookupRuc));
  }
  const std::vector<std::string> expected = {
      "GET /cedula/api/ConsultasDatos/ConsultaCedulaV2",
      "GET /ruc/Consultas/RucSri",
      "POST /sri/consultar-adquirente",
      "GET /ruc/Consultas/RucSri",
      "cloud POST /client-lookup",
      "cloud POST /client-lookup",
      "cloud POST /client-lookup"};
  EXPECT_EQ(asked(), expected);
  const auto requests = outside.requests();
  EXPECT_EQ(requests[0].param("Cedula"), kLookupCedula);
  EXPECT_EQ(requests[0].param("Apikey"), "4321");
  EXPECT_EQ(requests[1].param("ruc"), kLookupRuc);
  // The client leaves an empty header out; the request still goes.
  EXPECT_EQ(requests[2].header("x-api-key").value_or(""), "");
  EXPECT_EQ(requests[2].body, std::string(R"({"identificacion":")") + kLookupRuc +
                                  R"(","password":"portal","ruc":"1790011674001"})");
  const auto cloud_requests = cloud.requests();
  EXPECT_EQ(cloud_requests[0].json(), json::Json({{"identificacion", kLookupCedula}}));
  EXPECT_EQ(cloud_requests[0].header("authorization"), "Bearer a.b.c");

  // A source without its setting is not asked.
  exec("DELETE FROM app_meta WHERE key IN ('client_lookup_cedula_key', 'client_lookup_ruc_url')");
  EXPECT_EQ(refused("consult_identification", {{"dni", kLookupCedula}}), not_found(kLookupCedula));
  EXPECT_EQ(refused("consult_identification", {{"dni", kLookupRuc}}), not_found(kLookupRuc));
  EXPECT_EQ(outside.requests().size(), 4u);
}

// A source whose setting or credentials cannot be read is a database error,
// not a lookup that skipped it and answered "no data".
TEST_F(ConsultIdentificationTest, AnUnreadableSourceIsAnErrorNotNoData) {
  keep_lookup_token("a.b.c");
  add_lookup_issuer(1, "sridata", "1790011674001", protect("portal"));
  const UnreadableColumn reads[] = {
      {"credentials", "issuers_local", "sri_password",
       "Error leyendo las credenciales del SRI: la base de datos no autorizó la operación."},
      {"settings", "app_meta", "value",
       "Error leyendo la configuración de consulta: la base de datos no autorizó la operación."},
  };
  for (const auto& read : reads) {
    expect_refused_while_unreadable(read, "consult_identification", {{"dni", kLookupRuc}}, {"issuers_local"});
  }
  EXPECT_TRUE(asked().empty());
}

TEST_F(ConsultIdentificationTest, AcceptanceRulesOfEachSource) {
  keep_lookup_token("a.b.c");
  add_lookup_issuer(1, "sridata", "1790011674001", protect("portal"));
  ScopedEnv key("SRI3_API_KEY", "k");
  cloud.script("POST", "/client-lookup", FakeReply::json(200, {{"data", {{"nombre", "De la nube"}}}}));
  struct Case {
    const char* label;
    const char* dni;
    std::vector<std::pair<std::string, FakeReply>> replies;
    json::Json answer;
  };
  const json::Json cloud_record = {{"nombre", "De la nube"}};
  // Written in key order: the answers come back sorted.
  const json::Json sri_named = {{"encontrado", false}, {"nombre", "Ana"}, {"razonSocial", " "}};
  const json::Json ruc_outer_error = {{"data", {{"razonSocial", "Tienda"}}}, {"error", "x"}};
  const json::Json ruc_blank_error = {{"error", "  "}, {"razonSocial", "Tienda"}};
  const Case cases[] = {
      {"sri name", kLookupRuc,
       {{"/sri/consultar-adquirente", FakeReply::text(200, R"({"razonSocial":" ","nombre":"Ana","encontrado":false})")}},
       sri_named},
      {"sri down, ruc record", kLookupRuc,
       {{"/sri/consultar-adquirente", FakeReply::status(503)},
        {"/ruc/Consultas/RucSri", FakeReply::text(200, R"({"error":"x","data":{"razonSocial":"Tienda"}})")}},
       ruc_outer_error},
      {"sri garbage, ruc blank error", kLookupRuc,
       {{"/sri/consultar-adquirente", FakeReply::text(200, "<html>")},
        {"/ruc/Consultas/RucSri", FakeReply::text(200, R"({"razonSocial":"Tienda","error":"  "})")}},
       ruc_blank_error},
      {"ruc error text refused", kLookupRuc,
       {{"/sri/consultar-adquirente", FakeReply::json(200, {{"encontrado", false}})},
        {"/ruc/Consultas/RucSri", FakeReply::json(200, {{"razonSocial", "T"}, {"error", "No existe"}})}},
       cloud_record},
      {"cedula null error refused", kLookupCedula,
       {{"/sri/consultar-adquirente", FakeReply::status(401)},
        {"/cedula/api/ConsultasDatos/ConsultaCedulaV2",
         FakeReply::json(200, {{"error", nullptr}, {"data", {{"nombres", "Ana"}}}})}},
       cloud_record},
      {"cedula record", kLookupCedula,
       {{"/sri/consultar-adquirente", FakeReply::status(404)},
        {"/cedula/api/ConsultasDatos/ConsultaCedulaV2", FakeReply::json(200, {{"data", {{"nombreCompleto", "Ana"}}}})}},
       json::Json({{"data", {{"nombreCompleto", "Ana"}}}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    for (const auto& [path, reply] : c.replies) outside.script(path, reply.times(1));
    EXPECT_EQ(lookup(c.dni), c.answer);
  }
}

TEST_F(ConsultIdentificationTest, AnAnswerPastItsTimeLimitIsPassedOver) {
  keep_lookup_token("a.b.c");
  cloud::set_shared_http_limits({.connect = std::chrono::seconds(5), .request = std::chrono::milliseconds(300)});
  outside.script("/cedula/api/ConsultasDatos/ConsultaCedulaV2",
                 FakeReply::json(200, {{"nombre", "Tarde"}}).delay(std::chrono::seconds(2)));
  cloud.script("POST", "/client-lookup", FakeReply::json(200, {{"nombre", "Nube"}}));
  EXPECT_EQ(lookup(kLookupCedula), json::Json({{"nombre", "Nube"}}));
}

TEST_F(ConsultIdentificationTest, CloudStageAnswersDataRenewsOnceOr401sToNotFound) {
  exec("DELETE FROM app_meta WHERE key LIKE 'client_lookup_%'");
  EXPECT_EQ(refused("consult_identification", {{"dni", kLookupCedula}}), not_found(kLookupCedula));
  EXPECT_TRUE(asked().empty());  // no token: the cloud is not asked

  keep_lookup_token("a.b.c");
  cloud.script("POST", "/client-lookup", FakeReply::json(401, {{"message", "vencido"}}).times(2));
  cloud.script("POST", "/client-lookup", FakeReply::json(401, json::Json::object()).times(1));
  cloud.script("POST", "/client-lookup", FakeReply::json(200, {{"b", 1}, {"a", {{"z", 1}, {"y", 2}}}}).times(1));
  cloud.script("POST", "/client-lookup", FakeReply::json(200, {{"data", nullptr}}).times(1));
  cloud.script("POST", "/client-lookup", FakeReply::text(200, "no es json").times(1));
  cloud.script("POST", "/client-lookup", FakeReply::status(500));
  EXPECT_EQ(refused("consult_identification", {{"dni", kLookupCedula}}), not_found(kLookupCedula));
  EXPECT_EQ(cloud.requests().size(), 2u);  // never a third request
  const auto second = call("consult_identification", {{"dni", kLookupCedula}});
  ASSERT_TRUE(second.ok) << second.json;
  EXPECT_EQ(second.json, R"({"a":{"y":2,"z":1},"b":1})");
  EXPECT_EQ(lookup(kLookupCedula), nullptr);
  EXPECT_EQ(lookup(kLookupCedula), nullptr);
  EXPECT_EQ(refused("consult_identification", {{"dni", kLookupRuc}}), not_found(kLookupRuc));
  // A stored address ending in several "/" gives one.
  EXPECT_EQ(cloud.requests().back().target, "/api/desktop-sync/v1/client-lookup");
}

TEST_F(ConsultIdentificationTest, CredentialsAreTheCompanysReadableNonBlankPassword) {
  auto credentials = [&] {
    auto g = database().lock();
    auto read = client_lookup::read_company_issuer_credentials(g.conn());
    EXPECT_TRUE(read.ok()) << read.error().message;
    return read.ok() ? *read : std::nullopt;
  };
  add_lookup_issuer(9, "rucadicional", "0990000000001", protect("otra"));
  EXPECT_FALSE(credentials());
  add_lookup_issuer(1, "sridata", "1790011674001", protect("  "));
  add_lookup_issuer(2, "sridata", "1790011674001", "mqsec1:AAAA");
  EXPECT_FALSE(credentials());
  add_lookup_issuer(3, "sridata", "1790011674001", protect("portal"));
  const auto found = credentials();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->ruc, "1790011674001");
  EXPECT_EQ(found->password, "portal");
}

}  // namespace
}  // namespace mq::testing
