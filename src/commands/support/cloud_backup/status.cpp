// The backup screen's record of the last upload and the chosen frequency.
#include <charconv>

#include "commands/company/company/company.hpp"
#include "commands/support/cloud_backup/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::cloud_backup {
namespace {

// The stored value when it is text; nullopt for a missing row, NULL or
// another kind. A failed read is an error: shown as absent it would tell of
// no upload and no failure.
Result<std::optional<std::string>> stored_text(db::Conn& c, std::string_view sql) {
  constexpr std::string_view kContext = "Error leyendo el estado del respaldo en la nube";
  auto stmt = c.prepare(sql);
  if (!stmt.ok()) return db::db_error(kContext, stmt.error());
  auto row = stmt->step();
  if (!row.ok()) return db::db_error(kContext, row.error());
  if (!*row || stmt->column_type(0) != db::ColType::Text) return std::optional<std::string>{};
  return std::optional<std::string>{stmt->text(0)};
}

std::optional<std::string> unless_blank(std::optional<std::string> text) {
  if (text && text::trim_unicode_space(*text).empty()) return std::nullopt;
  return text;
}

// The frequencies the page offers; exactly these words.
bool is_backup_frequency(std::string_view word) {
  for (std::string_view known : {"daily", "hourly", "weekly", "monthly", "manual"}) {
    if (word == known) return true;
  }
  return false;
}

// The whole text as a decimal number with an optional sign; 0 for anything
// else (white space included) and for a number beyond 64 bits.
std::int64_t parse_failure_count(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return 0;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

}  // namespace

Result<CloudBackupStatus> cloud_backup_status(db::Database& db) {
  auto guard = TRY(db.read());
  auto& c = guard.conn();
  CloudBackupStatus status;
  status.last_backup_at =
      unless_blank(TRY(stored_text(c, "SELECT value FROM app_meta WHERE key = 'last_cloud_backup_at'")));
  status.last_error =
      unless_blank(TRY(stored_text(c, "SELECT value FROM app_meta WHERE key = 'last_cloud_backup_error'")));
  status.frequency =
      TRY(stored_text(c, "SELECT value FROM app_meta WHERE key = 'cloud_backup_frequency'")).value_or("daily");
  const auto failures =
      TRY(stored_text(c, "SELECT value FROM app_meta WHERE key = 'cloud_backup_consecutive_failures'"));
  status.consecutive_failures = failures ? parse_failure_count(*failures) : 0;
  return status;
}

Result<bool> cloud_backup_settings(const RequestCtx& ctx, db::Database& db, std::string frequency) {
  if (!is_backup_frequency(frequency)) return Error{"Frecuencia no válida"};
  auto guard = db.lock();
  auto& c = guard.conn();
  TRY(company::require_setting_system_unless_no_users(ctx, c));
  const std::string now = time::now_rfc3339();
  TRY(db::execute(c, "Error guardando frecuencia",
                  "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('cloud_backup_frequency', ?1, ?2)",
                  frequency, now));
  return true;
}

}  // namespace mq::cloud_backup
