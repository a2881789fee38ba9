// Repairing the database while the program runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "commands/support/rollback/rollback.hpp"
#include "core/db/database.hpp"
#include "support/app_fixture.hpp"

namespace mq {
namespace {

using ::testing::HasSubstr;

const std::vector<std::string> kAllSteps = {
    "local_only_permissions",
    "mig_2026_12_combo_variant_groups",
    "mig_2026_12_combo_groups_repull",
    "mig_line_contract_2",
    "mig_2026_06_full_repull",
    "mig_2026_07_receipt_type",
    "mig_2026_07_tax_percent",
    "mig_2026_07_products_repull",
    "mig_2026_07_orphan_payment_mappings",
    "mig_2026_07_tools_view_backfill",
    "mig_2026_07_tools_scale_backfill",
    "mig_2026_07_station_profiles",
    "mig_2026_07_printer_configs",
    "mig_2026_11_mapping_copies_backfill",
    "mig_2026_07_split_lot_expiry",
    "mig_2026_07_offline_no_lot",
    "mig_2026_07_promotions_perm",
    "mig_2026_07_raffles_perm",
    "mig_2026_08_sri_states",
    "mig_2026_08_printer_geometry",
    "mig_2026_08_sale_retention_perm",
    "mig_2026_08_sale_return_payments",
    "mig_2026_08_fix_overpaid_sales",
    "mig_2026_09_expenses_sync_ref_fix",
    "mig_2026_09_sale_details_product_names",
    "mig_2026_09_fix_sync_events_device_id",
    "mig_2026_09_backfill_sale_remote_refs",
    "mig_2026_09_ensure_logo_visible",
    "mig_2026_09_sanitize_pulled_payments_created_at",
    "mig_2026_09_fix_sale_details_presentation_unit_cost",
    "mig_2026_09_backfill_quotation_refs",
    "mig_2026_11_print_auto_policy",
    "mig_2026_12_stored_documents_apart",
    "mig_2026_12_search_index_spaced",
    "mig_2026_12_lan_token_digests",
    "mig_2026_12_pending_account_origin",
    "mig_2027_01_sent_at_least_once",
    "mig_2026_12_standalone_box_rights",
    "mig_2026_12_stock_movements",
};

class SelfHealTest : public testing::AppFixture {
 protected:
  void TearDown() override {
    set_rollback_hooks({});
    AppFixture::TearDown();
  }
  std::set<std::string> column(const std::string& sql) {
    auto guard = database().lock();
    auto stmt = guard.conn().prepare(sql);
    EXPECT_TRUE(stmt.ok());
    std::set<std::string> out;
    while (stmt.ok()) {
      auto row = stmt->step();
      if (!row.ok() || !row.value()) break;
      out.insert(stmt->text(0));
    }
    return out;
  }
  std::set<std::string> markers() { return column("SELECT key FROM app_meta WHERE key LIKE 'mig_%'"); }
  std::set<std::string> permissions() { return column("SELECT name || '=' || enabled FROM permissions"); }
  void exec(const std::string& sql) {
    auto guard = database().lock();
    ASSERT_TRUE(guard.conn().exec(sql).ok());
  }
  json::Json heal() {
    const auto answer = call("schema_refresh_self_heal");
    EXPECT_TRUE(answer.ok) << answer.json;
    return json::parse(answer.json).value();
  }
  std::string log_text() {
    std::ifstream in(app().log_dir / "merquelia.log");
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
};

TEST_F(SelfHealTest, EveryStepGoesThroughOnAHealthyDatabase) {
  const auto before = markers();
  EXPECT_EQ(heal()["applied"], json::Json(kAllSteps));
  EXPECT_EQ(markers(), before);
}

TEST_F(SelfHealTest, RemovedMarkersAndCutPermissionsComeBackAsAfterAStart) {
  const auto started_markers = markers();
  const auto started_permissions = permissions();
  // The outbox clean-up is a start-up step only: its marker stays.
  exec("DELETE FROM app_meta WHERE key LIKE 'mig_%' AND key <> 'mig_2026_07_skip_obsolete_sync_events';"
       "DELETE FROM permissions;"
       "INSERT INTO permissions (name, enabled) VALUES ('tools_scale', 0);"
       "INSERT INTO lan_sessions (token, device_id, user_id, empresa_id, permissions_json, created_at) VALUES "
       "('t1', 'd1', 1, 1, '[\"sales_create\"]', '2026-01-01'), ('t2', 'd2', 1, 1, 'not json', '2026-01-01');");

  EXPECT_EQ(heal()["applied"], json::Json(kAllSteps));
  EXPECT_EQ(markers(), started_markers);
  const auto healed = permissions();
  for (const auto& p : started_permissions) {
    if (p.starts_with("tools_scale=")) continue;
    EXPECT_TRUE(healed.count(p)) << p;
  }
  for (const char* p : {"announcements_view=1", "tools_view=1", "reaperturaCaja=1", "eliminarCaja=1"}) {
    EXPECT_TRUE(healed.count(p)) << p;
  }
  // A row already there keeps its flag.
  EXPECT_TRUE(healed.count("tools_scale=0"));
  EXPECT_EQ(column("SELECT permissions_json FROM lan_sessions ORDER BY token"),
            (std::set<std::string>{R"(["sales_create","announcements_view"])", "not json"}));
}

TEST_F(SelfHealTest, FailedStepsAreLoggedAndLeftOutTheRestRuns) {
  // The logo migration loses its table; the sale recovery fails.
  exec("DELETE FROM app_meta WHERE key = 'mig_2026_09_ensure_logo_visible';"
       "ALTER TABLE pos_settings_snapshot RENAME TO pos_settings_snapshot_gone;");
  set_rollback_hooks({.stop_lan_server = {},
                      .recover_dismissed_sale_events = [](db::Guard&) -> Result<void> {
                        return Error{"database is locked"};
                      }});
  std::vector<std::string> expected = kAllSteps;
  std::erase(expected, "mig_2026_09_ensure_logo_visible");
  EXPECT_EQ(heal()["applied"], json::Json(expected));
  EXPECT_TRUE(markers().count("mig_2026_11_print_auto_policy"));
  EXPECT_FALSE(markers().count("mig_2026_09_ensure_logo_visible"));
  const std::string log = log_text();
  EXPECT_THAT(log, HasSubstr("schema_refresh_self_heal: migración mig_2026_09_ensure_logo_visible no aplicada en "
                             "runtime (la base de datos no pudo hacer la consulta"));
  EXPECT_THAT(log, HasSubstr("[no such table: pos_settings_snapshot"));
  EXPECT_THAT(log, HasSubstr("— se reintenta en el próximo refresh"));
  EXPECT_THAT(log, HasSubstr("schema_refresh_self_heal: recuperación de ventas falló: database is locked"));

  // Once the table is back the next run applies it.
  exec("ALTER TABLE pos_settings_snapshot_gone RENAME TO pos_settings_snapshot;");
  EXPECT_EQ(heal()["applied"], json::Json(kAllSteps));
}

// A step that fails half-way leaves nothing of itself: the grants made before
// a LAN session could not be updated, and the sale events the recovery had
// already put back.
TEST_F(SelfHealTest, AFailedStepLeavesNothingOfItself) {
  exec("DELETE FROM permissions;"
       "INSERT INTO lan_sessions (token, device_id, user_id, empresa_id, permissions_json, created_at) VALUES "
       "('t1', 'd1', 1, 1, '[\"sales_create\"]', '2026-01-01');"
       "CREATE TRIGGER t BEFORE UPDATE ON lan_sessions BEGIN SELECT RAISE(ABORT, 'sin espacio'); END;"
       "CREATE TABLE recovered (n INTEGER);");
  set_rollback_hooks({.stop_lan_server = {},
                      .recover_dismissed_sale_events = [](db::Guard& g) -> Result<void> {
                        TRY(g.conn().exec("INSERT INTO recovered VALUES (1)"));
                        return Error{"database is locked"};
                      }});
  std::vector<std::string> expected = kAllSteps;
  std::erase(expected, "local_only_permissions");
  EXPECT_EQ(heal()["applied"], json::Json(expected));
  EXPECT_TRUE(permissions().empty());
  EXPECT_EQ(column("SELECT permissions_json FROM lan_sessions"), (std::set<std::string>{R"(["sales_create"])"}));
  EXPECT_TRUE(column("SELECT n FROM recovered").empty());
  EXPECT_THAT(log_text(), HasSubstr("schema_refresh_self_heal: permisos locales no aplicados (Error guardando "
                                    "permisos: sin espacio)"));
}

}  // namespace
}  // namespace mq
