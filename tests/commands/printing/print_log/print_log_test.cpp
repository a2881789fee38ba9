// The print event log and the page's log bridge through the command road:
// what is stored and kept, what is listed, and the one log line of each call.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/db/write_faults.hpp"
#include "startup/log_file_capture.hpp"
#include "support/app_fixture.hpp"

namespace mq::print_log {
namespace {

using nlohmann::json;

class PrintLogTest : public testing::AppFixture {
 protected:
  json answer(const command::Answer& a) {
    EXPECT_TRUE(a.ok) << a.json;
    return json::parse(a.json);
  }
  void sql(const std::string& text) {
    auto guard = database().lock();
    auto done = guard.conn().exec(text);
    ASSERT_TRUE(done.ok()) << done.error().message;
  }
  std::vector<std::int64_t> listed_ids(const json& args) {
    std::vector<std::int64_t> ids;
    for (const auto& e : answer(call("list_print_events", args))) ids.push_back(e["id"]);
    return ids;
  }
  std::int64_t stored_rows() {
    auto guard = database().lock();
    const auto rows = db::query_value<std::int64_t>(guard.conn(), "E", "SELECT count(*) FROM print_events_local");
    return rows.ok() ? rows->value_or(-1) : -1;
  }
  // The lines of the log file that carry the print log's target.
  std::vector<std::string> print_log_lines(const testing::LogFileCapture& capture) {
    std::vector<std::string> lines;
    std::string text = capture.text();
    for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
      end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(at, end - at);
      if (line.find("[app_lib::commands::print_log]") != std::string::npos) lines.push_back(line);
    }
    return lines;
  }
};

std::vector<std::int64_t> id_range(std::int64_t from, std::int64_t down_to) {
  std::vector<std::int64_t> ids;
  for (auto id = from; id >= down_to; --id) ids.push_back(id);
  return ids;
}

TEST_F(PrintLogTest, KeepsTheNewest200AndListsWithinLimits) {
  for (int i = 1; i <= 250; ++i) {
    ASSERT_TRUE(call("record_print_event", {{"event", {{"status", "printed"}, {"items_count", i}}}}).ok);
  }
  std::vector<std::int64_t> stored;
  {
    auto guard = database().lock();
    auto st = guard.conn().prepare("SELECT id FROM print_events_local ORDER BY id DESC");
    ASSERT_TRUE(st.ok());
    while (st->step().value()) stored.push_back(st->int64(0));
  }
  EXPECT_EQ(stored, id_range(250, 51));
  struct Case {
    const char* label;
    json args;
    std::vector<std::int64_t> ids;
  };
  const Case cases[] = {
      {"no limit", json::object(), id_range(250, 201)},
      {"null", {{"limit", nullptr}}, id_range(250, 201)},
      {"zero gives one", {{"limit", 0}}, {250}},
      {"negative gives one", {{"limit", -7}}, {250}},
      {"1000 gives 200", {{"limit", 1000}}, id_range(250, 51)},
      {"three", {{"limit", 3}}, {250, 249, 248}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(listed_ids(c.args), c.ids);
  }
  EXPECT_FALSE(call("list_print_events", {{"limit", 2.5}}).ok);
}

TEST_F(PrintLogTest, StoresTheEventAsGivenAndSkipsUnreadableRows) {
  ASSERT_TRUE(call("record_print_event", {{"event", {{"status", "received"}}}}).ok);
  ASSERT_TRUE(call("record_print_event",
                   {{"event", json::array({"ev-1", "cloud", 4, 2, "Cocina", "Mesa 3", 5, "printed"})}})
                  .ok);
  ASSERT_TRUE(call("record_print_event",
                   {{"event", {{"status", "failed"}, {"error", "sin papel"}, {"detalle", "d"}, {"otro", 1}}}})
                  .ok);
  // A row another writer left with a text count is left out of the list.
  sql("INSERT INTO print_events_local (received_at, items_count, status) VALUES ('t', 'muchos', 'raro')");
  const auto events = answer(call("list_print_events"));
  ASSERT_EQ(events.size(), 3u);
  const json expected_keys = {"id", "event_id", "received_at", "origen", "area_id", "warehouse_id",
                              "os_printer_name", "titulo", "items_count", "status", "error", "detalle"};
  json keys = json::array();
  for (const auto& [k, v] : events[2].items()) keys.push_back(k);
  EXPECT_EQ(keys.size(), expected_keys.size());
  const auto& bare = events[2];
  EXPECT_EQ(bare["status"], "received");
  EXPECT_EQ(bare["items_count"], 0);
  for (const char* k : {"event_id", "origen", "area_id", "warehouse_id", "os_printer_name", "titulo", "error", "detalle"}) {
    EXPECT_TRUE(bare[k].is_null()) << k;
  }
  const std::regex utc(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?\+00:00)");
  EXPECT_TRUE(std::regex_match(bare["received_at"].get<std::string>(), utc)) << bare["received_at"];
  const auto& full = events[1];
  EXPECT_EQ(full["event_id"], "ev-1");
  EXPECT_EQ(full["origen"], "cloud");
  EXPECT_EQ(full["area_id"], 4);
  EXPECT_EQ(full["warehouse_id"], 2);
  EXPECT_EQ(full["os_printer_name"], "Cocina");
  EXPECT_EQ(full["titulo"], "Mesa 3");
  EXPECT_EQ(full["items_count"], 5);
  EXPECT_TRUE(full["error"].is_null());
  EXPECT_EQ(events[0]["error"], "sin papel");
  EXPECT_EQ(events[0]["detalle"], "d");

  const json refused[] = {
      json::array({"ev-1", "cloud", 4, 2, "Cocina", "Mesa 3", 5}),
      json::array({nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, "x", nullptr, nullptr, nullptr}),
      {{"items_count", 1}},
      {{"status", "x"}, {"items_count", 1.5}},
      {{"status", "x"}, {"items_count", nullptr}},
  };
  for (const auto& event : refused) {
    SCOPED_TRACE(event.dump());
    EXPECT_FALSE(call("record_print_event", {{"event", event}}).ok);
  }
  EXPECT_EQ(answer(call("list_print_events")).size(), 3u);
}

TEST_F(PrintLogTest, StoringFailuresAreLoggedNotAnswered) {
  testing::LogFileCapture capture;
  sql("DROP TABLE print_events_local");
  const auto recorded = call("record_print_event", {{"event", {{"status", "printed"}}}});
  EXPECT_TRUE(recorded.ok);
  EXPECT_EQ(recorded.json, "null");
  const auto lines = print_log_lines(capture);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("[ERROR] [rt-comanda] no se pudo guardar el evento en la bitácora: la base de datos no "
                          "pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos. "
                          "[no such table: print_events_local]"),
            std::string::npos)
      << lines[1];
  const auto listed = call("list_print_events");
  ASSERT_FALSE(listed.ok);
  EXPECT_EQ(json::parse(listed.json), "Error: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.");
}

// The log is only shown: a failed insert is logged and answered as done; a
// failed trim keeps the event and one row more, which the next trim takes.
TEST_F(PrintLogTest, AFailedWriteOfTheLogOnlyLogs) {
  struct Case {
    const char* label;
    int fail_at;  // the writing statement made to fail
    std::int64_t rows;
    const char* line;
  };
  const Case cases[] = {
      {"the insert", 1, 200, "no se pudo guardar el evento en la bitácora: escritura fallida a propósito"},
      {"the trim", 2, 201, "[rt-comanda] Error recortando la bitácora de impresión: escritura fallida a propósito"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    sql("DELETE FROM print_events_local; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
        "200) INSERT INTO print_events_local (received_at, items_count, status) SELECT 't', i, 'printed' FROM n");
    testing::LogFileCapture capture;
    db::WriteFaults faults{.fail_at = c.fail_at};
    {
      auto guard = database().lock();
      db::arm_write_faults(&guard.conn(), &faults);
    }
    const auto recorded = call("record_print_event", {{"event", {{"status", "printed"}, {"items_count", 1}}}});
    db::arm_write_faults(nullptr, nullptr);
    EXPECT_TRUE(recorded.ok) << recorded.json;
    EXPECT_EQ(stored_rows(), c.rows);
    const auto lines = print_log_lines(capture);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find(c.line), std::string::npos) << lines[1];
  }
  // The next event trims what the failed trim kept.
  ASSERT_TRUE(call("record_print_event", {{"event", {{"status", "printed"}}}}).ok);
  EXPECT_EQ(stored_rows(), 200);
}

TEST_F(PrintLogTest, OneLogLinePerEventAtTheLevelOfItsStatus) {
  testing::LogFileCapture capture;
  struct Case {
    json event;
    std::string tail;  // level and message
  };
  const Case cases[] = {
      {{{"status", "failed"}, {"origen", "cloud"}, {"area_id", 4}, {"os_printer_name", "Co\"ci\\na"},
        {"items_count", 3}, {"event_id", "ev-9"}, {"error", "sin papel"}, {"titulo", "no sale"}},
       "[ERROR] [rt-comanda] failed origen=cloud area=Some(4) impresora=Some(\"Co\\\"ci\\\\na\") items=3 "
       "event_id=Some(\"ev-9\") error=sin papel"},
      {{{"status", "ignored"}}, "[WARN] [rt-comanda] ignored origen=? area=None impresora=None items=0 event_id=None"},
      {{{"status", "Failed"}}, "[INFO] [rt-comanda] Failed origen=? area=None impresora=None items=0 event_id=None"},
      {{{"status", "printed\n[2026-01-01][00:00:00][x][ERROR] falso"}, {"os_printer_name", "a\nb"}},
       "[INFO] [rt-comanda] printed\\n[2026-01-01][00:00:00][x][ERROR] falso origen=? area=None "
       "impresora=Some(\"a\\nb\") items=0 event_id=None"},
  };
  for (const auto& c : cases) ASSERT_TRUE(call("record_print_event", {{"event", c.event}}).ok);
  const auto lines = print_log_lines(capture);
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    const auto at = lines[i].find("[app_lib::commands::print_log]");
    EXPECT_EQ(lines[i].substr(at + 30), cases[i].tail);
  }
  // The stored row keeps the page's value.
  const auto events = answer(call("list_print_events", {{"limit", 1}}));
  EXPECT_EQ(events[0]["os_printer_name"], "a\nb");
}

TEST_F(PrintLogTest, FrontendLinesStayOneLineWithoutCredentials) {
  testing::LogFileCapture capture;
  struct Case {
    const char* level;
    const char* scope;
    const char* message;
    const char* tail;  // nullptr: not written (below the log's level)
  };
  const Case cases[] = {
      {"error", "ventas", "falló", "[ERROR] [ventas] falló"},
      {"warn", "caja", "lento", "[WARN] [caja] lento"},
      {"Warn", "caja", "mayúscula", "[INFO] [caja] mayúscula"},
      {"", "", "sin nada", "[INFO] [] sin nada"},
      {"trace", "x", "traza", "[INFO] [x] traza"},
      {"debug", "x", "detalle", nullptr},
      {"info", "sync", "uno\r\ndos\x1b[31m", "[INFO] [sync] uno\\r\\ndos\\u{1b}[31m"},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    ASSERT_TRUE(call("log_frontend", {{"level", c.level}, {"scope", c.scope}, {"message", c.message}}).ok);
    if (c.tail) expected.push_back(c.tail);
  }
  ASSERT_TRUE(call("log_frontend", {{"level", "info"}, {"scope", "auth"},
                                    {"message", "Authorization: Bearer sk_live_abcdef0123456789"}})
                  .ok);
  const auto lines = print_log_lines(capture);
  ASSERT_EQ(lines.size(), expected.size() + 1);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto at = lines[i].find("[app_lib::commands::print_log]");
    EXPECT_EQ(lines[i].substr(at + 30), expected[i]);
  }
  EXPECT_EQ(lines.back().find("sk_live_abcdef0123456789"), std::string::npos) << lines.back();
  EXPECT_NE(lines.back().find("[INFO] [auth] Authorization: "), std::string::npos) << lines.back();
}

}  // namespace
}  // namespace mq::print_log
