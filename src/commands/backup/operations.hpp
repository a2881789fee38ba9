// The backup unit's operations and records, for its binding table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/command/request_ctx.hpp"
#include "core/json/record.hpp"
#include "core/result.hpp"

namespace mq::db { class Database; }

namespace mq::backup {

// The backup screen's settings and the program's log file.

// One app_meta setting as the page sees it.
struct AppConfigItem {
  std::string key;
  std::string value;
};
constexpr auto json_record(const AppConfigItem*) {
  using json::field;
  using R = AppConfigItem;
  return json::record_fields<R>("AppConfigItem", field("key", &R::key), field("value", &R::value));
}

// cloud_base_url, backup_interval_hours and backup_keep_days, in that order.
// A key without a text value, or one that cannot be read, reads "". Never
// fails.
std::vector<AppConfigItem> get_app_config(db::Database& db);

// Writes every item in the order given, all with one time, in one
// transaction: a failed write leaves none written ("Error guardando
// configuración: " and the engine's text). Any key is taken except those
// that hold a credential or this installation's identity, refused
// "Clave de configuración no permitida: {key}" before anything is written.
// Needs `setting_system` while an active desktop user exists.
Result<void> save_app_config(const RequestCtx& ctx, db::Database& db, std::vector<AppConfigItem> items);

// The page's own line, with the target "frontend": exactly "error" and
// "warn" choose their levels, any other word is info. Secrets are masked,
// the text is cut to its first 4000 characters and kept on one line (line
// breaks become spaces, other control characters visible escapes).
Result<void> frontend_log(const std::string& level, const std::string& message);

// The last `lines` lines (held to 1..2000) of the log file, joined with "\n"
// in file order; "" when there is no log file. Lines end at "\n", a "\r"
// before it dropped with it; bytes that are not UTF-8 read as U+FFFD.
Result<std::string> read_recent_logs(std::uint64_t lines);

// The log folder, invalid UTF-8 shown as U+FFFD.
Result<std::string> get_logs_path();

// Creates the log folder when missing and opens it with the desktop's file
// manager.
Result<void> open_logs_folder();

}  // namespace mq::backup
