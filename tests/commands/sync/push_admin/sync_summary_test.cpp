// The sync screen's summary: today's applied events by the program's clock
// and the last pull, shown only under the sync context it ran in.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

#include "cloud/sync_session.hpp"
#include "commands/sync/push_admin/outbox_admin_fixture.hpp"
#include "core/db/database.hpp"

namespace mq::testing {
namespace {

// Drives get_sync_summary through the real command and compares its JSON with rows written
// straight into sync_events and app_meta. The last-pull members depend on stored state: store_pull
// saves the context key of that moment next to the pull's values, and the summary gives them back
// while the key it computes still matches. A test therefore has to settle the session, the device
// id and the cloud address before it calls store_pull. The counters take another path, filtered by
// company, status and day, and they answer with or without a matching pull.
class SyncSummaryTest : public OutboxAdminFixture {
 protected:
  // The lock ends with this function, so the key is already a plain string when set_meta runs its
  // own statement. EXPECT_TRUE does not stop the test, hence the fallback to an empty text.
  std::string context_key() {
    auto g = database().lock();
    auto key = cloud::current_sync_context_key(g.conn());
    EXPECT_TRUE(key.ok());
    return key.ok() ? key.value() : "";
  }
  // Both texts are pasted between single quotes, so neither may contain one; the JSON inside a
  // context key uses double quotes and passes.
  void set_meta(const std::string& key, const std::string& value) {
    exec(fmt::format("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('{}', '{}', 'x')", key, value));
  }
  // What the pull leaves under the context in force.
  void store_pull(const char* products, const char* warning) {
    // Reads the key at the time of the call, so a later change of user, device or address leaves
    // this row pointing at the former context.
    set_meta("last_pull_scope", context_key());
    set_meta("last_pull_finished_at", "2025-03-01T13:00:00+00:00");
    set_meta("last_pull_products", products);
    set_meta("last_pull_warning", warning);
  }
  // Joins the dumped JSON rather than bare values, which keeps types apart: a number prints as 42,
  // a text as "42" in quotes, and a missing value as null.
  std::string pull_members() {
    const json::Json s = ok("get_sync_summary");
    return s["last_pull_at"].dump() + " " + s["last_pull_products"].dump() + " " + s["last_pull_warning"].dump();
  }
};

TEST_F(SyncSummaryTest, TodayIsTheProgramsDay) {
  add_event({.id = "yesterday", .status = "applied", .updated_at = "2025-02-28T23:59:59+00:00"});
  add_event({.id = "today", .status = "applied", .updated_at = "2025-03-01T00:00:00+00:00"});
  // Same company and day as "today" but with a later time: if synced rows counted, synced_today
  // would be 2 and last_synced_at would be 20:00.
  add_event({.id = "later", .status = "synced", .updated_at = "2025-03-01T20:00:00+00:00"});
  add_event({.id = "elsewhere", .status = "applied", .updated_at = "2025-03-02T00:00:00+00:00", .empresa_id = 2});
  const json::Json summary = ok("get_sync_summary");
  EXPECT_EQ(summary["synced_today"], 1);
  EXPECT_EQ(summary["last_synced_at"], "2025-03-01T00:00:00+00:00");
  EXPECT_EQ(summary["removed_duplicate_payments"], json::Json::array());
  set_clock("2025-02-28T23:00:00+00:00");
  // The day counts, not the hour: "yesterday" is stamped 23:59:59, almost an hour after this
  // clock, and is still counted.
  EXPECT_EQ(ok("get_sync_summary")["synced_today"], 1);
  set_clock("2025-03-02T10:00:00+00:00");
  // The one applied event of this day belongs to company 2, so 0 also proves the company filter.
  EXPECT_EQ(ok("get_sync_summary")["synced_today"], 0);
}

// The counters are shown as real: one that cannot be read fails the
// summary. Until then a failed count showed "0 pendientes" over unsent sales.
TEST_F(SyncSummaryTest, AnUnreadableCounterFailsTheSummary) {
  add_event({.id = "pending", .status = "pending", .updated_at = "2025-03-01T00:00:00+00:00"});
  // A good read first, so that the refusals below can be put down to the column made unreadable.
  EXPECT_EQ(ok("get_sync_summary")["pending_count"], 1);
  const UnreadableColumn reads[] = {
      {"status", "sync_events", "status",
       "Error contando los eventos de sincronización: la base de datos no autorizó la operación."},
      {"today", "sync_events", "updated_at",
       "Error contando los eventos sincronizados hoy: la base de datos no autorizó la operación."},
  };
  for (const auto& read : reads) {
    expect_refused_while_unreadable(read, "get_sync_summary", json::Json::object(), {"sync_events"});
  }
}

TEST_F(SyncSummaryTest, TheLastPullShowsOnlyUnderItsOwnContext) {
  struct Case {
    const char* label;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"another user", [&] { sign_in(kCompany, kUser + 1); }},
      {"another company", [&] { sign_in(kCompany + 1, kUser); }},
      {"a later sign-in", [&] { exec("UPDATE auth_session SET logged_in_at = '2025-02-01T00:00:00+00:00'"); }},
      {"another cloud address", [&] { set_meta("cloud_base_url", "http://127.0.0.1:9/api/desktop-sync/v1"); }},
      {"another device", [&] { set_meta("device_id", "bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb"); }},
      {"another database file", [&] {
         // Leaves the file where it is and rewrites the stored scope instead, as the same session
         // would give it with ".otro" added to its path. The update goes through the connection
         // already locked here. An ASSERT in a lambda leaves just the lambda, so the check after
         // change() still runs.
         auto g = database().lock();
         auto session = cloud::load_sync_session(g.conn());
         ASSERT_TRUE(session.ok());
         session->database_path = *session->database_path + ".otro";
         const std::string moved = cloud::sync_session_to_json(*session) + ":" + kDeviceId;
         ASSERT_TRUE(g.conn()
                         .exec("UPDATE app_meta SET value = '" + moved + "' WHERE key = 'last_pull_scope'")
                         .ok());
       }},
      {"no session", [&] { sign_out(); }},
      {"no scope stored", [&] { exec("DELETE FROM app_meta WHERE key = 'last_pull_scope'"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Undoes what the previous case changed. The order matters: session and device id must be back
    // before store_pull, because it takes its key from them.
    sign_in();
    exec("DELETE FROM app_meta WHERE key IN ('cloud_base_url', 'device_id')");
    set_meta("device_id", kDeviceId);
    store_pull("42", "catálogo parcial");
    // Shows the pull is visible before the change; without this, a pull that never showed would
    // pass the check below.
    ASSERT_EQ(pull_members(), R"("2025-03-01T13:00:00+00:00" 42 "catálogo parcial")");
    c.change();
    // The product count falls back to 0 while the time and the warning become null.
    EXPECT_EQ(pull_members(), "null 0 null");
  }
}

// A database that never stored the device id gets it made by the summary's
// first read, as the last pull's context asks for it; the counters answer.
TEST_F(SyncSummaryTest, WithoutAStoredDeviceIdTheSummaryMakesIt) {
  add_event({.id = "pending", .status = "pending", .updated_at = "2025-03-01T00:00:00+00:00"});
  exec("DELETE FROM app_meta WHERE key = 'device_id'");
  EXPECT_EQ(ok("get_sync_summary")["pending_count"], 1);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM app_meta WHERE key = 'device_id' AND TRIM(value) <> ''"), 1);
}

TEST_F(SyncSummaryTest, StoredProductCountsAreReadStrictly) {
  // A sign is accepted, but blanks, trailing letters and decimals turn the whole text into 0
  // instead of a partial number: "42a" gives 0, not 42. The largest 64-bit value is kept and one
  // more gives 0, so overflow neither wraps nor clamps.
  const std::pair<const char*, std::int64_t> cases[] = {
      {"42", 42}, {"+42", 42}, {"-3", -3}, {" 42", 0}, {"42a", 0}, {"4 2", 0}, {"", 0}, {"   ", 0},
      {"9223372036854775807", INT64_MAX}, {"9223372036854775808", 0}, {"4.0", 0},
  };
  for (const auto& [stored, read] : cases) {
    SCOPED_TRACE(stored);
    store_pull(stored, "");
    EXPECT_EQ(ok("get_sync_summary")["last_pull_products"], read);
  }
  // A blank warning counts as none.
  store_pull("1", "  ");
  EXPECT_EQ(pull_members(), R"("2025-03-01T13:00:00+00:00" 1 null)");
}

}  // namespace
}  // namespace mq::testing
