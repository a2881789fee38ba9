// Repairing the database while the program runs: the permissions every
// installation has, the named data migrations of the start-up, and the sale
// events the cloud dismissed.
#include <string>
#include <utility>
#include <vector>

#include "commands/company/auth/auth.hpp"
#include "commands/support/rollback/hooks.hpp"
#include "commands/support/rollback/operations.hpp"
#include "core/db/database.hpp"
#include "core/failure/failure.hpp"
#include "core/json/json.hpp"
#include "core/json/writer.hpp"
#include "core/log/log.hpp"
#include "db/migrate.hpp"

namespace mq {
namespace {

constexpr std::string_view kSelfHealLog = "app_lib::rollback";
constexpr std::string_view kSelfHealRecoveryLog = "app_lib::commands::self_heal";

// The start-up's named data migrations, in its order; the step that sets
// obsolete outbox events aside is not repeated here.
constexpr std::string_view kRepairedMigrations[] = {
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

}  // namespace

// Each step is whole: it applies all of its changes or none, and a failed
// step is logged and left out of the report while the others still run.
SelfHealReport schema_refresh_self_heal(db::Database& db) {
  SelfHealReport report;
  auto guard = db.lock();
  db::Conn& c = guard.conn();
  if (auto granted = auth::ensure_default_permissions(guard); granted.ok()) {
    report.applied.emplace_back("local_only_permissions");
  } else {
    log::warn(kSelfHealLog, "schema_refresh_self_heal: permisos locales no aplicados ({})", logged_failure(granted.error()));
  }
  for (auto name : kRepairedMigrations) {
    auto ran = db::run_named_data_migration(c, name);
    if (ran.ok()) {
      report.applied.emplace_back(name);
    } else {
      log::warn(kSelfHealLog,
                "schema_refresh_self_heal: migración {} no aplicada en runtime ({}) — se reintenta en el "
                "próximo refresh",
                name, logged_failure(ran.error()));
    }
  }
  if (auto recover = rollback_hooks().recover_dismissed_sale_events) {
    auto recovered = [&]() -> Result<void> {
      auto sp = TRY(guard.savepoint("recover_dismissed_sale_events"));
      TRY(recover(guard));
      return sp.commit("Error guardando la reparación del esquema");
    }();
    if (!recovered.ok()) {
      log::warn(kSelfHealRecoveryLog, "schema_refresh_self_heal: recuperación de ventas falló: {}", logged_failure(recovered.error()));
    }
  }
  return report;
}

}  // namespace mq
