// Creating a quotation through the command road: its number from the counter
// and the numbers in use, what is stored and answered, the outbox event, and
// a failing step leaving nothing behind.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "commands/selling/quotations/quotations.hpp"
#include "commands/selling/quotations/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/db/query.hpp"
#include "core/json/decode.hpp"
#include "core/time/clock.hpp"
#include "support/app_fixture.hpp"
#include "support/table_dump.hpp"

namespace mq {
namespace {

using json::Json;

// Tables that the dumps compare before and after a call. app_meta is here because it holds the
// counter, so a number spent by a refused creation would show up. A table left out of this list
// could change without a test noticing.
const std::vector<std::string> kQuotationTables = {"quotations", "quotation_details", "sync_events", "app_meta",
                                                  "quotation_request_digests"};

class QuotationCreateTest : public testing::AppFixture {
 protected:
  // Freezes the clock at 2026-05-28T20:26:40 UTC, later that day than the date header() sends, so
  // a stored created_at cannot be mistaken for the request's date. The session row gives user 7
  // and company 1, which the stored quotation and the event are expected to carry.
  void SetUp() override {
    AppFixture::SetUp();
    time::for_test_set_now(time::TimePoint{std::chrono::seconds{1'780'000'000}});
    exec("INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
         "VALUES (1, 7, 1, 't', 'x', 'Ana', 'a@x')");
  }
  void TearDown() override {
    // The frozen time is set for the whole process, so it is cleared here or it would leak into
    // the next test.
    time::for_test_set_now(std::nullopt);
    AppFixture::TearDown();
  }
  // Locks the database for this one statement and releases it on return, so a command called next
  // can take the lock. The assertion leaves only this helper, and the calling test goes on after a
  // failure.
  void exec(const std::string& sql) {
    auto guard = database().lock();
    ASSERT_TRUE(guard.conn().exec(sql).ok()) << sql;
  }
  // A failing query is recorded as a test failure and gives nullopt, so a comparison with expected
  // text fails as well.
  std::optional<std::string> text_of(const std::string& sql) {
    auto guard = database().lock();
    auto value = db::query_value<std::string>(guard.conn(), "", sql);
    EXPECT_TRUE(value.ok()) << sql;
    return value.ok() ? *value : std::nullopt;
  }
  // ref is Json and not a string, so a test can send null, an empty text or a number of its own.
  // Whole amounts such as 10 are sent as integers on purpose: the answer must give them back as
  // 10.0.
  static Json header(const std::string& local_id, Json ref) {
    return Json{{"local_id", local_id}, {"date", "2026-05-28T10:00:00+00:00"},
                {"warehouse_id", 3},    {"client_id", 40},
                {"receipt_type", "01"}, {"sub_total", 10},
                {"tax_net", 1.5},       {"grand_total", 11.5},
                {"tax_rate", 15},       {"discount", 0},
                {"shipping", 0},        {"notes", nullptr},
                {"statut", "pending"},  {"ref", ref}};
  }
  // Only the id varies, so two lines clash on nothing but local_id. There is no sale_unit_id,
  // which must end up stored as NULL.
  static Json line(const std::string& local_id) {
    return Json{{"local_id", local_id},  {"product_id", 9},     {"quantity", 2},    {"unit_price", 5},
                {"total", 10},           {"tax_net", 1.5},      {"tax_method", "1"}, {"discount", 0},
                {"discount_method", "2"}, {"product_name", "Té"}, {"product_code", "T1"}};
  }
  // The command takes one argument named request. The lines default to an empty array and not to
  // null, because null details do not decode.
  static Json request(Json head, Json lines = Json::array(), std::string device = "dev-1") {
    return Json{{"request", Json{{"quotation", head}, {"details", lines}, {"device_id", device}}}};
  }
  command::Answer create(const Json& args) { return call("create_quotation", args); }
  // On a refusal the message is returned in place of the number, so the caller's comparison shows
  // why it failed.
  std::string created_ref(const Json& args) {
    const auto a = create(args);
    EXPECT_TRUE(a.ok) << a.json;
    return a.ok ? Json::parse(a.json).at("ref").get<std::string>() : "error: " + a.json;
  }
};

TEST_F(QuotationCreateTest, NumberComesFromTheCounterOrTheNumbersInUse) {
  // The constructor's defaults describe a live row of company 1 without a cloud id; a case spells
  // out only what differs.
  struct Stored {
    Stored(std::optional<std::string> r, std::optional<std::int64_t> remote = std::nullopt, int empresa = 1,
           bool gone = false)
        : ref(std::move(r)), remote_id(remote), empresa_id(empresa), deleted(gone) {}
    std::optional<std::string> ref;
    std::optional<std::int64_t> remote_id;
    int empresa_id;
    bool deleted;
  };
  struct Case {
    const char* name;
    // Pasted into the INSERT as it stands, so it carries its own SQL quotes. nullopt leaves the
    // counter row out altogether.
    std::optional<std::string> counter;  // as SQL text
    std::vector<Stored> rows;
    std::string ref;
    std::string next;
  };
  // The number taken is the larger of the counter and the highest number in use plus one, and
  // never below 1; the counter then holds the number after it. With counter 3 and COT-00007
  // stored, 8 is given and 9 kept; with counter 10 and COT-00003, 10 is given and 11 kept. Deleted
  // rows and other companies' rows count too. A counter that is no number is ignored, and five
  // digits are a minimum width, not a limit.
  const std::vector<Case> cases = {
      {"empty", std::nullopt, {}, "COT-00001", "2"},
      {"counter ahead of the rows", "'10'", {{"COT-00003"}}, "COT-00010", "11"},
      {"counter behind the rows", "'3'", {{"COT-00007"}}, "COT-00008", "9"},
      {"behind a deleted row", "'3'", {{"COT-00007", std::nullopt, 1, true}}, "COT-00008", "9"},
      {"behind another company's row", "'3'", {{"COT-00007", std::nullopt, 2}}, "COT-00008", "9"},
      {"lower-case prefix counts", std::nullopt, {{"cot-00012"}}, "COT-00013", "14"},
      {"a bare number counts", std::nullopt, {{"150"}}, "COT-00151", "152"},
      {"another form counts by its cloud id", std::nullopt, {{"A-7", 20}}, "COT-00021", "22"},
      {"another form without cloud id counts 0", std::nullopt, {{"A-7"}}, "COT-00001", "2"},
      {"no ref counts by its cloud id", std::nullopt, {{std::nullopt, 30}}, "COT-00031", "32"},
      {"counter not a number", "'abc'", {{"COT-00004"}}, "COT-00005", "6"},
      {"counter below one", "'-4'", {}, "COT-00001", "2"},
      {"six digits are kept", "'100000'", {}, "COT-100000", "100001"},
  };
  // Shared by the stored rows and the created quotations, so no id comes back in a later case.
  // That matters because quotation_request_digests is not emptied between cases.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the counter's key is removed from app_meta; its other keys stay.
    exec("DELETE FROM sync_events; DELETE FROM quotation_details; DELETE FROM quotations; "
         "DELETE FROM app_meta WHERE key = 'next_quotation_ref'");
    if (c.counter) {
      exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('next_quotation_ref', " + *c.counter + ", 'x')");
    }
    for (const auto& r : c.rows) {
      // Written by SQL and not by the command, so these rows do not move the counter. That is how
      // a case gets a counter lying behind the numbers in use.
      exec("INSERT INTO quotations (local_id, remote_id, ref, empresa_id, user_id, warehouse_id, client_id, date, "
           "created_at, updated_at, deleted_at) VALUES ('old" + std::to_string(++n) + "', " +
           (r.remote_id ? std::to_string(*r.remote_id) : "NULL") + ", " + (r.ref ? "'" + *r.ref + "'" : "NULL") +
           ", " + std::to_string(r.empresa_id) + ", 1, 1, 1, 'd', 'c', 'u', " + (r.deleted ? "'x'" : "NULL") + ")");
    }
    EXPECT_EQ(created_ref(request(header("q" + std::to_string(++n), nullptr))), c.ref);
    EXPECT_EQ(text_of("SELECT value FROM app_meta WHERE key = 'next_quotation_ref'"), c.next);
  }
}

TEST_F(QuotationCreateTest, AGivenNumberIsTrimmedAndLeavesTheCounter) {
  // The time 'old' is a marker: reading value and updated_at together as 4old later proves that
  // the row was not even rewritten with the same value.
  exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('next_quotation_ref', '4', 'old')");
  EXPECT_EQ(created_ref(request(header("a", "  COT-00050  "))), "COT-00050");
  EXPECT_EQ(text_of("SELECT ref FROM quotations WHERE local_id = 'a'"), "COT-00050");
  EXPECT_EQ(text_of("SELECT value || updated_at FROM app_meta WHERE key = 'next_quotation_ref'"), "4old");
  // The counter still says 4, but COT-00050 is now in use, so the next number is 51.
  EXPECT_EQ(created_ref(request(header("b", nullptr))), "COT-00051");
  // Absent, empty and blank numbers are allocated.
  auto absent = header("c", nullptr);
  absent.erase("ref");
  EXPECT_EQ(created_ref(request(absent)), "COT-00052");
  EXPECT_EQ(created_ref(request(header("d", ""))), "COT-00053");
  EXPECT_EQ(created_ref(request(header("e", " \t "))), "COT-00054");
}

TEST_F(QuotationCreateTest, StoresPendingAndAnswersAndAnnouncesTheRequestsState) {
  auto head = header("q1", nullptr);
  // A state other than pending tells the two apart: the row is stored as pending, while the answer
  // and the event keep the facturado that was sent.
  head["statut"] = "facturado";
  const auto a = create(request(head, Json::array({line("l1"), line("l2")}), " dev-9 "));
  ASSERT_TRUE(a.ok) << a.json;
  // Compared as whole text, so the order of the keys, the nulls and the form of the numbers are
  // part of the contract. The lines are not in the answer.
  EXPECT_EQ(a.json, R"({"local_id":"q1","date":"2026-05-28T10:00:00+00:00","warehouse_id":3,"client_id":40,)"
                    R"("client_local_id":null,"receipt_type":"01","sub_total":10.0,"tax_net":1.5,)"
                    R"("grand_total":11.5,"tax_rate":15.0,"discount":0.0,"shipping":0.0,"notes":null,)"
                    R"("statut":"facturado","ref":"COT-00001"})");
  // The closing 11 is two flags, one for a NULL remote_id and one for a NULL sale_local_id: a new
  // quotation has neither a cloud id nor a sale.
  EXPECT_EQ(text_of("SELECT statut || ' ' || sync_status || ' ' || empresa_id || ' ' || user_id || ' ' || "
                    "created_at || ' ' || (remote_id IS NULL) || (sale_local_id IS NULL) FROM quotations"),
            "pending local 1 7 2026-05-28T20:26:40+00:00 11");
  EXPECT_EQ(text_of("SELECT group_concat(local_id || ':' || quotation_local_id || ':' || quantity || ':' || "
                    "(sale_unit_id IS NULL), ',') FROM quotation_details"),
            "l1:q1:2.0:1,l2:q1:2.0:1");
  const auto event = text_of(
      "SELECT type || '|' || local_entity_id || '|' || device_id || '|' || status || '|' || attempts || '|' || "
      "empresa_id FROM sync_events");
  // The blanks around dev-9 stay: a device id that is not blank is passed on untrimmed.
  EXPECT_EQ(event, "quotation.created|q1| dev-9 |pending|0|1");
  const std::string payload = text_of("SELECT payload_json FROM sync_events").value_or("");
  const Json parsed = Json::parse(payload);
  EXPECT_EQ(parsed.dump(), payload) << "compact text with sorted keys";
  EXPECT_EQ(parsed.at("actor_user_id"), 7);
  EXPECT_EQ(parsed.at("desktop_context").at("device_id"), " dev-9 ");
  EXPECT_EQ(parsed.at("quotation").at("statut"), "facturado");
  // client_id comes first in alphabetical order, although header() names local_id first.
  EXPECT_EQ(parsed.at("quotation").begin().key(), "client_id");
  EXPECT_EQ(parsed.at("details").size(), 2u);
  // The hash is that of the stored bytes, as sha256sum gives it.
  const auto file = home() / "payload.json";
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // sha256sum reads it. Binary mode keeps the bytes as they are.
  std::ofstream(file, std::ios::binary) << payload;
  std::string digest(64, '\0');
  FILE* pipe = popen(("sha256sum " + file.string()).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  // sha256sum prints 64 hex digits and then the file name; only the digits are read.
  ASSERT_EQ(fread(digest.data(), 1, 64, pipe), 64u);
  pclose(pipe);
  EXPECT_EQ(text_of("SELECT payload_hash FROM sync_events"), digest);
}

TEST_F(QuotationCreateTest, ABlankDeviceIsThisDesktopsAndAnActingUserActs) {
  // The core function takes the decoded record, so the outer request key is removed here, as the
  // command's argument would be.
  auto decoded = json::decode<quotations::CreateQuotationRequest>(request(header("q1", nullptr), Json::array(), "  ")
                                                                      .at("request"));
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  {
    // The block ends the lock before text_of takes it again below.
    auto guard = database().lock();
    LanSessionContext session;
    session.user_id = 55;
    session.empresa_id = 1;
    auto made = quotations::create_quotation_core(RequestCtx::lan(session), guard.conn(), *decoded);
    ASSERT_TRUE(made.ok()) << made.error().message;
  }
  // User 55 comes from the LAN session passed in, although auth_session still names user 7.
  EXPECT_EQ(text_of("SELECT user_id || ' ' || empresa_id FROM quotations"), "55 1");
  EXPECT_EQ(text_of("SELECT json_extract(payload_json, '$.actor_user_id') || ' ' || "
                    "json_array_length(payload_json, '$.details') FROM sync_events"),
            "55 0");
  // The desktop's own id is not known here, so the test checks that column and payload agree and
  // that the id does not start with a blank. Two missing values would also compare equal, hence
  // the check for a value that follows.
  const auto device = text_of("SELECT device_id FROM sync_events");
  EXPECT_EQ(device, text_of("SELECT json_extract(payload_json, '$.desktop_context.device_id') FROM sync_events"));
  ASSERT_TRUE(device.has_value());
  EXPECT_FALSE(device->empty());
  EXPECT_NE(device->front(), ' ');
}

// A retry whose answer was lost is answered as the first call, number
// included, and writes nothing; the same id with other content is refused
// in Spanish, as is an id stored without the first request's digest.
TEST_F(QuotationCreateTest, ARetryIsAnsweredAsTheFirstAndOtherContentIsRefused) {
  const Json first = request(header("q1", nullptr), Json::array({line("l1")}));
  const auto made = create(first);
  ASSERT_TRUE(made.ok) << made.json;
  // The dump covers the counter, the events and the digests, so a retry that spent a number or
  // announced itself twice would differ from it.
  const auto after_first = testing::table_dump(database(), kQuotationTables);
  // The same request in another spelling: the optional number left off, a whole amount as a fraction.
  Json respelled = first;
  respelled["request"]["quotation"].erase("ref");
  respelled["request"]["quotation"]["sub_total"] = 10.0;
  for (const Json& again : {first, respelled}) {
    const auto retried = create(again);
    EXPECT_TRUE(retried.ok) << retried.json;
    EXPECT_EQ(retried.json, made.json);
    EXPECT_EQ(testing::table_dump(database(), kQuotationTables), after_first);
  }
  Json other = first;
  other["request"]["quotation"]["grand_total"] = 99;
  const auto refused = create(other);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.json, "\"Ya existe una cotización guardada con el identificador q1 y otro contenido. Revisa la "
                          "cotización guardada antes de crearla de nuevo.\"");
  EXPECT_EQ(testing::table_dump(database(), kQuotationTables), after_first);
  // Without the digest nothing shows that the content is the same, so even the identical request
  // is refused.
  exec("DELETE FROM quotation_request_digests");
  EXPECT_EQ(create(first).json.rfind("\"Ya existe una cotización guardada", 0), 0u);
}

TEST_F(QuotationCreateTest, AFailingStepLeavesNothingStored) {
  // Stores the header id and the line id that the cases below run into.
  ASSERT_TRUE(create(request(header("taken", nullptr), Json::array({line("taken-line")}))).ok);
  struct Case {
    const char* name;
    Json args;
    std::string trigger;
    std::string prefix;
  };
  // The steps fail ever later. In the second case the line ok precedes the taken one, so a header
  // and a good line must be undone; in the last one the trigger stops the event after header and
  // line.
  const std::vector<Case> cases = {
      {"header id taken", request(header("taken", nullptr)), "", "\"Ya existe una cotización guardada con el "},
      {"line id taken", request(header("n1", nullptr), Json::array({line("ok"), line("taken-line")})), "",
       "\"Error creando detalle cotizacion: "},
      {"line id twice", request(header("n2", nullptr), Json::array({line("x"), line("x")})), "",
       "\"Error creando detalle cotizacion: "},
      {"event refused", request(header("n3", nullptr), Json::array({line("y")})),
       "CREATE TEMP TRIGGER refuse_event BEFORE INSERT ON main.sync_events "
       "BEGIN SELECT RAISE(ABORT, 'sin espacio'); END",
       "\"Error creando evento sync: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.trigger.empty()) exec(c.trigger);
    // Taken for each case after its trigger is set, so only what the command does can make a
    // difference.
    const auto before = testing::table_dump(database(), kQuotationTables);
    const auto a = create(c.args);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.json.rfind(c.prefix, 0), 0u) << a.json;
    EXPECT_EQ(testing::table_dump(database(), kQuotationTables), before);
    if (!c.trigger.empty()) exec("DROP TRIGGER refuse_event");
  }
  // With no session row the creation is refused before anything is written.
  exec("DELETE FROM auth_session");
  const auto before = testing::table_dump(database(), kQuotationTables);
  EXPECT_EQ(create(request(header("n4", nullptr))).json, "\"Sin sesion activa\"");
  EXPECT_EQ(testing::table_dump(database(), kQuotationTables), before);
  // A session that cannot be read is no missing session.
  exec("ALTER TABLE auth_session RENAME TO auth_session_away");
  EXPECT_EQ(create(request(header("n5", nullptr))).json,
            "\"Error leyendo la empresa de la sesión: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.\"");
  EXPECT_EQ(testing::table_dump(database(), kQuotationTables), before);
  exec("ALTER TABLE auth_session_away RENAME TO auth_session");
}

}  // namespace
}  // namespace mq
