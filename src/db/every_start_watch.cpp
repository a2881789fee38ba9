#include "db/every_start_watch.hpp"

#include <fmt/format.h>

namespace mq::db {
namespace {

struct Watch {
  std::string_view name;
  std::string_view event;  // what SQLite's CREATE TRIGGER names after AFTER
  std::string_view when;   // empty: every such write
};

// The settings the settings seed writes when missing, the line repair's
// marker, and the data migrations' markers.
constexpr std::string_view kSeededKeyRemoved =
    "OLD.key IN ('next_local_product_id', 'schema_version', 'cloud_base_url', 'backup_interval_hours', "
    "'backup_keep_days', 'next_quotation_ref', 'line_contract_scan_clean') OR OLD.key GLOB 'mig_*'";
// A replaced row fires no delete trigger: what it becomes is watched.
constexpr std::string_view kSettingToMend =
    "(NEW.key = 'cloud_base_url' AND NEW.value LIKE '%localhost%') OR "
    "(NEW.key = 'schema_version' AND NEW.value IS NOT '1')";
constexpr std::string_view kProductToMend =
    "(NEW.local_id IS NULL AND NEW.remote_id > 0) OR (NEW.sync_status IS NULL AND NEW.remote_id < 0)";
constexpr std::string_view kMethodOfAnotherCompany =
    "EXISTS (SELECT 1 FROM payment_methods_local WHERE empresa_id IS NOT NEW.empresa_id)";
// A client without its creation time, or one of two rows for a cloud client.
constexpr std::string_view kClientToMend =
    "NEW.created_at IS NULL OR (NEW.remote_id IS NOT NULL AND EXISTS (SELECT 1 FROM clients_local o "
    "WHERE o.remote_id = NEW.remote_id AND o.local_id IS NOT NEW.local_id))";

// The methods: the defaults go into an empty catalogue, the store-credit
// method where none has its kind, and every method follows the session's
// company. The line repairs: a queued sale resolved may finish its company.
constexpr Watch kWatches[] = {
    {"meta_removed", "DELETE ON app_meta", kSeededKeyRemoved},
    {"meta_renamed", "UPDATE OF key ON app_meta", "OLD.key IS NOT NEW.key"},
    {"meta_written", "INSERT ON app_meta", kSettingToMend},
    {"meta_changed", "UPDATE OF value ON app_meta", kSettingToMend},
    {"mapping_added", "INSERT ON printer_mappings_local", "NEW.impresion_directa IS NULL"},
    {"mapping_changed", "UPDATE OF impresion_directa ON printer_mappings_local", "NEW.impresion_directa IS NULL"},
    {"product_added", "INSERT ON products_local", kProductToMend},
    {"product_changed", "UPDATE OF local_id, remote_id, sync_status ON products_local", kProductToMend},
    {"rate_removed", "DELETE ON taxes_local", "OLD.remote_id BETWEEN 1 AND 4"},
    {"rate_moved", "UPDATE OF remote_id ON taxes_local", "OLD.remote_id BETWEEN 1 AND 4"},
    {"method_removed", "DELETE ON payment_methods_local", ""},
    {"method_changed", "UPDATE OF remote_id, empresa_id, tipo_pago ON payment_methods_local", ""},
    {"method_added", "INSERT ON payment_methods_local",
     "EXISTS (SELECT 1 FROM auth_session WHERE id = 1 AND empresa_id IS NOT NEW.empresa_id) "
     "OR NOT EXISTS (SELECT 1 FROM payment_methods_local WHERE tipo_pago = 'saldo_favor')"},
    {"session_added", "INSERT ON auth_session", kMethodOfAnotherCompany},
    {"session_changed", "UPDATE OF id, empresa_id ON auth_session", kMethodOfAnotherCompany},
    {"settings_removed", "DELETE ON settings_snapshot", ""},
    {"settings_moved", "UPDATE OF id ON settings_snapshot", ""},
    {"pos_settings_removed", "DELETE ON pos_settings_snapshot", ""},
    {"pos_settings_moved", "UPDATE OF id ON pos_settings_snapshot", ""},
    {"scale_removed", "DELETE ON scale_settings_local", ""},
    {"client_added", "INSERT ON clients_local", kClientToMend},
    {"client_changed", "UPDATE OF local_id, remote_id, created_at ON clients_local", kClientToMend},
    {"line_repair_added", "INSERT ON line_contract_repairs", ""},
    {"line_repair_changed", "UPDATE ON line_contract_repairs", ""},
};

}  // namespace

const std::string& every_start_watch_sql() {
  static const std::string sql = [] {
    std::string out;
    for (const Watch& w : kWatches) {
      out += fmt::format("CREATE TRIGGER IF NOT EXISTS every_start_{} AFTER {}{}{} BEGIN DELETE FROM app_meta WHERE key = "
                         "'{}'; END;\n",
                         w.name, w.event, w.when.empty() ? "" : " WHEN ", w.when, kEveryStartCheckKey);
    }
    return out;
  }();
  return sql;
}

}  // namespace mq::db
