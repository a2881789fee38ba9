// The backup screen's general settings: a few app_meta values read and
// written as key/value pairs.
#include <array>
#include <string_view>

#include "commands/company/company/company.hpp"
#include "commands/support/backup/operations.hpp"
#include "core/db/database.hpp"
#include "core/redact/redact.hpp"
#include "core/text/text_bound.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/meta_queries.hpp"

namespace mq::backup {
namespace {

constexpr std::array<std::string_view, 3> kAppConfigKeys = {"cloud_base_url", "backup_interval_hours",
                                                            "backup_keep_days"};

// Keys whose values the program sets itself and the page must not replace:
// credentials (also every key the masking rules take as secret) and this
// installation's identity.
bool holds_credential_or_identity(std::string_view key) {
  constexpr std::array<std::string_view, 6> kGuarded = {"cloud_access_token", "cloud_token_issued_at", "device_id",
                                                        "db_company_id",      "standalone_pin_hash",
                                                        "support_password_hash"};
  for (std::string_view guarded : kGuarded) {
    if (key == guarded) return true;
  }
  return key.starts_with("signature_passphrase:") || redact::is_secret_key_name(key);
}

}  // namespace

Result<std::vector<AppConfigItem>> get_app_config(db::Database& db) {
  auto guard = TRY(db.read());
  std::vector<AppConfigItem> items;
  for (std::string_view key : kAppConfigKeys) {
    // Shown empty, a value that failed to read would be saved back empty.
    const auto value = TRY(db::read_meta_text(guard.conn(), "Error leyendo configuración", key));
    items.push_back({std::string(key), value.value_or("")});
  }
  return items;
}

Result<void> save_app_config(const RequestCtx& ctx, db::Database& db, std::vector<AppConfigItem> items) {
  constexpr std::string_view kSaveContext = "Error guardando configuración";
  // The longest value the screen keeps is the cloud's address.
  for (const auto& item : items) {
    TRY(text::check_text_bounds({{"La clave de configuración", item.key, text::kIdBound},
                                 {"El valor de configuración", item.value, text::kUrlBound}}));
  }
  auto guard = db.lock();
  db::Conn& c = guard.conn();
  TRY(company::require_setting_system_unless_no_users(ctx, c));
  for (const auto& item : items) {
    if (holds_credential_or_identity(item.key)) return Error{"Clave de configuración no permitida: " + item.key};
  }
  const std::string now = time::now_rfc3339();
  auto tx = guard.savepoint("save_app_config");
  if (!tx.ok()) return db::db_error(kSaveContext, tx.error());
  for (const auto& item : items) {
    auto written = db::set_meta_value(c, item.key, item.value, now);
    if (!written.ok()) return db::db_error(kSaveContext, written.error());
  }
  TRY(tx->commit(kSaveContext));
  return success();
}

}  // namespace mq::backup
