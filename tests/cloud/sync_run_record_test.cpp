// The sync run record under its run key and its history key, the device
// check of a run, and what the automatic support report names.
#include <gtest/gtest.h>

#include <string>

#include "cloud/support_report_context.hpp"
#include "cloud/sync_run_record.hpp"
#include "commands/sync/pull_sync/pulled_section_fixture.hpp"
#include "db/cloud_defaults.hpp"

namespace mq::testing {
namespace {

// Saves run records and reads the support report context against the fixture's database. A save
// goes through a context made of the session, a run key and a device id, and its effect is read
// back from the app_meta rows under sync_run. The steps inside a test build on one another, so
// what one step leaves in the tables is the starting point of the next.
constexpr const char* kRunDevice = "5f0c8a52-3f61-4c3b-9d0e-0a1b2c3d4e5f";

class SyncRunRecordTest : public PulledSectionFixture {
 protected:
  void SetUp() override {
    PulledSectionFixture::SetUp();
    // The stored id equals the one run_context() carries, so saves pass the device check until a
    // test changes this row.
    meta("device_id", kRunDevice);
  }
  cloud::SyncRunContext run_context() { return cloud::SyncRunContext{session(), "sync_run:x", kRunDevice}; }
  std::string save(const cloud::SyncRunContext& ctx, const json::Json& run) {
    auto guard = database().lock();
    const auto saved = cloud::save_sync_run_record(ctx, guard.conn(), run);
    return saved.ok() ? "ok" : saved.error().message;
  }
  // Ordering by key puts the current run first: after the shared "sync_run", ':' (0x3A) sorts
  // below '_' (0x5F).
  std::vector<std::string> runs() {
    return dump("SELECT key || ' = ' || value FROM app_meta WHERE key LIKE 'sync_run%' ORDER BY key");
  }
};

TEST_F(SyncRunRecordTest, ARunIsStoredUnderItsKeyAndItsHistoryKeyOrNotAtAll) {
  const json::Json run = json::Json::parse(R"({"run_id":"r1","state":"ok","b":1})");
  ASSERT_EQ(save(run_context(), run), "ok");
  // The history key is "sync_run_history:" plus the run key, a colon and the run_id. The members
  // keep the order they were written in, with b last, so a writer that sorts keys would fail here.
  EXPECT_EQ(runs(), (std::vector<std::string>{R"(sync_run:x = {"run_id":"r1","state":"ok","b":1})",
                                              R"(sync_run_history:sync_run:x:r1 = {"run_id":"r1","state":"ok","b":1})"}));

  // A later run replaces the current one and adds its own history row.
  ASSERT_EQ(save(run_context(), json::Json::parse(R"({"run_id":"r2"})")), "ok");
  // One current row plus a history row each for r1 and r2.
  EXPECT_EQ(runs().size(), 3u);
  EXPECT_EQ(runs().at(0), R"(sync_run:x = {"run_id":"r2"})");

  run_sql("DELETE FROM app_meta WHERE key LIKE 'sync_run%'");
  // The trigger aborts just the history insert and lets the one under sync_run:x through, so an
  // empty table afterwards shows that the two writes stand or fall together.
  run_sql("CREATE TEMP TRIGGER full_history BEFORE INSERT ON app_meta WHEN NEW.key LIKE 'sync_run_history:%' "
          "BEGIN SELECT RAISE(ABORT, 'historial lleno'); END");
  EXPECT_EQ(save(run_context(), run), "Error guardando el historial de sincronización: historial lleno");
  EXPECT_TRUE(runs().empty()) << "the run key is not left behind";
  run_sql("DROP TRIGGER full_history");

  EXPECT_EQ(save(run_context(), json::Json::parse(R"({"state":"ok"})")),
            "El registro de la sincronización no tiene identificador.");
  EXPECT_TRUE(runs().empty());

  // Captured once, before either change. The changes add up: the second case still has the other
  // device's id stored, yet it expects the session sentence, so the session is compared before the
  // device.
  const cloud::SyncRunContext before = run_context();
  const struct {
    const char* name;
    std::function<void()> change;
    std::string outcome;
  } changes[] = {
      {"another device", [&] { meta("device_id", "9a8b7c6d-0000-4000-8000-000000000001"); },
       "Cambió el equipo durante la sincronización."},
      {"another sign-in", [&] { run_sql("UPDATE auth_session SET logged_in_at='2026-02-02T00:00:00+00:00'"); },
       "Cambió el perfil o la sesión durante la sincronización; se descartó la respuesta anterior."},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    c.change();
    EXPECT_EQ(save(before, run), c.outcome);
    EXPECT_TRUE(runs().empty());
  }
}

TEST_F(SyncRunRecordTest, TheSupportReportNamesEveryPieceOrNothing) {
  {
    auto guard = database().lock();
    const auto ctx = cloud::support_report_context(guard.conn());
    ASSERT_TRUE(ctx.has_value());
    EXPECT_EQ(ctx->empresa_id, 7);
    EXPECT_EQ(ctx->device_id, kRunDevice);
    EXPECT_EQ(ctx->database_path, guard.conn().file_name());
  }
  meta("cloud_base_url", "https://nube.example/api");
  {
    auto guard = database().lock();
    EXPECT_EQ(cloud::support_report_context(guard.conn())->cloud_base_url, "https://nube.example/api");
  }
  // An address of spaces alone counts as not set, so the built-in default is reported.
  meta("cloud_base_url", "  ");
  {
    auto guard = database().lock();
    EXPECT_EQ(cloud::support_report_context(guard.conn())->cloud_base_url, db::default_cloud_base_url());
  }
  const struct {
    const char* name;
    const char* sql;
  } missing[] = {
      {"no device id", "DELETE FROM app_meta WHERE key='device_id'"},
      {"company 0", "UPDATE auth_session SET empresa_id=0"},
      {"no session", "DELETE FROM auth_session"},
  };
  for (const auto& m : missing) {
    SCOPED_TRACE(m.name);
    // Puts back the id that the first case deletes; otherwise the later cases would come out empty
    // for that reason and prove nothing about the company or the session.
    meta("device_id", kRunDevice);
    run_sql(m.sql);
    auto guard = database().lock();
    EXPECT_FALSE(cloud::support_report_context(guard.conn()).has_value());
  }
}

}  // namespace
}  // namespace mq::testing
