// What a candidate's payload learns before it leaves: the cloud ids this
// desktop holds and the document's fiscal state. Only the request's copy
// changes; the stored rows keep their text and hash.
#include <gtest/gtest.h>

#include "commands/sync/outbox_push/push_fixture.hpp"
#include "core/json/writer.hpp"

namespace mq::testing {
namespace {

class PushPreparationTest : public PushFixture {};

TEST_F(PushPreparationTest, PayloadsCarryKnownIdsAndTheFiscalState) {
  add_client("cli-9", 321, "Nora", "0933333333");
  add_sale("s-fis", kUser, "2026-05-01T09:00:00+00:00", 20.0);
  exec("UPDATE sales SET sri_state = 'EN PROCESO', doc_name = 'FAC-1', sri_secuencial = 12, "
       "numero_autorizacion = 'NA', clave_acceso = 'CA', receipt_type = '05' WHERE local_id = 's-fis'");
  add_sale("s-ruc", kUser, "2026-05-01T09:00:00+00:00", 20.0);
  add_sale("s-map", kUser, "2026-05-01T09:00:00+00:00", 20.0);
  exec("UPDATE sales SET sri_state = '', receipt_type = '01' WHERE local_id = 's-map'");
  exec("INSERT INTO remote_mappings (local_id, remote_id, entity_type, empresa_id, synced_at) "
       "VALUES ('-4', 55, 'rucadicional', 1, 'x')");
  exec("INSERT INTO sale_returns_local (local_id, empresa_id, user_id, warehouse_id, sale_local_id, client_id, date, "
       "created_at, updated_at, sri_state, doc_name, clave_acceso) VALUES ('r-1', 1, 7, 2, 's-fis', 0, 'x', 'x', "
       "'x', 'AUTORIZADO', '', 'RC')");
  struct Row { const char* id; const char* type; const char* entity; const char* payload; };
  const Row rows[] = {
      {"p-fis", "sale.created", "s-fis", R"({"sale":{"client_local_id":"cli-9","client_id":1,"receipt_type":"00"}})"},
      {"p-ruc", "sale.created", "s-ruc", R"({"sale":{"rucadicional_id":-3}})"},
      {"p-map", "sale.created", "s-map", R"({"sale":{"rucadicional_id":-4}})"},
      {"p-ret", "sale_return.created", "r-1", R"({"sale_return":{"total":2.50}})"},
      {"p-quo", "quotation.created", "q-1", R"({"quotation":{"client_local_id":"cli-9","client_id":321}})"},
  };
  int second = 0;
  for (const auto& r : rows) {
    queue_row({.id = r.id, .type = r.type, .entity = r.entity, .payload = r.payload,
               .created_at = "2026-05-01T10:00:0" + std::to_string(second++) + "+00:00"});
  }
  answer_once(json::Json::array());
  ::testing::internal::CaptureStderr();
  (void)pushed();
  const std::string told = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(told.find("[push] Difiriendo sale.created p-ruc: rucadicional local sin mapeo remoto\n"), std::string::npos)
      << told;
  const auto requests = cloud.requests("POST", "/push");
  ASSERT_EQ(requests.size(), 1u);
  // Compared in the value form: member order aside.
  auto same = [](const json::Json& a, const std::string& b) { return json::write_value(a) == json::write_value(json::Json::parse(b)); };
  std::map<std::string, json::Json> sent;
  const json::Json body = requests[0].json();
  for (const auto& event : body["events"]) sent[event["event_id"].get<std::string>()] = event["payload"];
  EXPECT_EQ(sent.count("p-ruc"), 0u);
  EXPECT_TRUE(same(sent.at("p-fis"), R"({"sale":{"access_password":"CA","clave_acceso":"CA",
      "client_id":321,"client_local_id":"cli-9","doc_name":"FAC-1","fecha_autorizacion":"","infofactura":"",
      "numero_autorizacion":"NA","receipt_type":"00","sri_secuencial":12,"sri_state":"PROCESANDOSE"}})")) << sent.at("p-fis").dump();
  EXPECT_TRUE(same(sent.at("p-map"), R"({"sale":{"receipt_type":"01","rucadicional_id":55}})")) << sent.at("p-map").dump();
  EXPECT_TRUE(same(sent.at("p-ret"), R"({"sale_return":{"access_password":"RC","clave_acceso":"RC","total":2.5}})"))
      << sent.at("p-ret").dump();
  EXPECT_TRUE(same(sent.at("p-quo"), rows[4].payload)) << sent.at("p-quo").dump();
  // The put-off sale is untouched; every stored payload is as written.
  EXPECT_EQ(event_column("p-ruc", "attempts"), "0");
  EXPECT_EQ(event_column("p-ruc", "next_retry_at"), "NULL");
  for (const auto& r : rows) EXPECT_EQ(event_column(r.id, "payload_json"), r.payload) << r.id;
}

// A payload that cannot learn its ids or its fiscal state waits for the next
// run. Until then a sale went up without the authorisation it holds here.
TEST_F(PushPreparationTest, AnUnreadableIdOrFiscalStatePutsTheCandidateOff) {
  add_client("cli-9", 321, "Nora", "0933333333");
  add_sale("s-fis", kUser, "2026-05-01T09:00:00+00:00", 20.0);
  exec("UPDATE sales SET sri_state = 'AUTORIZADO', doc_name = 'FAC-1', clave_acceso = 'CA' WHERE local_id = 's-fis'");
  struct Case {
    UnreadableColumn read;
    const char* type;
    const char* entity;
    const char* payload;
  };
  const Case cases[] = {
      {{"client id", "clients_local", "remote_id",
        "Error leyendo el ID remoto del cliente: la base de datos no autorizó la operación."},
       "quotation.created", "q-1", R"({"quotation":{"client_local_id":"cli-9"}})"},
      {{"fiscal state", "sales", "clave_acceso",
        "Error leyendo el estado fiscal del documento: la base de datos no autorizó la operación."},
       "sale.created", "s-fis", R"({"sale":{"receipt_type":"00"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.read.label);
    exec("DELETE FROM sync_events WHERE 1");
    queue_row({.id = "p-1", .type = c.type, .entity = c.entity, .payload = c.payload,
               .created_at = "2026-05-01T10:00:00+00:00"});
    const auto posts_before = cloud.requests("POST", "/push").size();
    answer_once(json::Json::array());
    fail_reads_of(c.read.table, c.read.column);
    ::testing::internal::CaptureStderr();
    (void)pushed();
    const std::string told = ::testing::internal::GetCapturedStderr();
    allow_reads();
    EXPECT_NE(told.find(std::string("[push] Difiriendo ") + c.type + " p-1: " + c.read.sentence + "\n"),
              std::string::npos)
        << told;
    const auto posts = cloud.requests("POST", "/push");
    for (std::size_t i = posts_before; i < posts.size(); ++i) {
      const json::Json body = posts[i].json();
      for (const auto& event : body["events"]) EXPECT_NE(event["event_id"], "p-1");
    }
    EXPECT_EQ(event_column("p-1", "attempts"), "0");
    EXPECT_EQ(event_column("p-1", "payload_json"), c.payload);
  }
}

}  // namespace
}  // namespace mq::testing
