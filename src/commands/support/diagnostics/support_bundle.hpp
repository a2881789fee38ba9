// The support bundle: one ZIP in the data folder's private "soporte" with a
// readable report, the error log as CSV, recent print events, the outbox
// events that did not go through, the device settings and printers, and the
// log files, every text redacted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/time/clock.hpp"
#include "error_log/error_log.hpp"

namespace mq::db {
class Conn;
class Database;
}  // namespace mq::db

namespace mq::diagnostics {

// "RESUMEN.txt", "errores.csv", "impresion.txt", "sync_fallidos.txt",
// "entorno.txt"; every line ends with "\n".
struct SupportBundleTexts {
  std::string summary;
  std::string errors_csv;
  std::string print_events;
  std::string sync_failed;
  std::string environment;
};

// Never fails: a value that cannot be read takes its fallback, a failing
// count is 0, an unreadable row is left out. The caller holds the lock.
SupportBundleTexts build_support_texts(db::Conn& c, time::TimePoint generated_at, const error_log::ErrorLogCounters& counters);

// A JSON object or array through support_data::redacted_text, so that it
// stays JSON; any other text with credentials of any length masked, then
// what redact_text masks: for what leaves the desktop from texts that may
// not have passed the log's masking.
std::string bundle_safe_text(std::string_view text);

// Wrapped in double quotes, each one inside doubled.
std::string csv_quote(std::string_view text);

// The app_meta value, or empty when absent, NULL or unreadable.
std::string meta_text(db::Conn& c, std::string_view key);

// The statement's first value with the error log's company condition added;
// 0 when it fails.
std::int64_t count_error_occurrences(db::Conn& c, std::int64_t company_id, std::string_view sql);
// COUNT(*) of sync_events where `scope` and `condition` hold; 0 when it fails.
std::int64_t count_sync_events(db::Conn& c, std::string_view scope, std::string_view condition);

// Keeps the five newest bundles ("soporte_*.zip") by the time in their name,
// the one just written always among them; other files are never touched and
// failures are ignored.
void prune_support_bundles(const std::filesystem::path& folder, std::string_view just_written);

// The texts of the bundle built at `generated_at`, read in one read hold of
// `db`: refused only when no read can begin.
Result<SupportBundleTexts> read_support_texts(db::Database& db, time::TimePoint generated_at);

// Of each log file the bundle takes at most its last lines within this many
// bytes, the size at which the log itself rotates: the bundle is built in
// memory, and a log someone let grow must not take all of it.
inline constexpr std::uint64_t kBundleLogTailBytes = 5'000'000;

// Writes the texts and the log files (each cut to its last `log_tail_bytes`,
// from a line's start, after "[registro recortado: se omitieron los primeros
// N bytes]") as
// "soporte_offline_full_<version>_<local %Y%m%d_%H%M%S of generated_at>.zip"
// (0600), prunes, opens the folder; answers the file name. "Error creando
// carpeta: …", "Error creando ZIP: …", "Error cerrando el ZIP: …".
Result<std::string> write_support_bundle(db::Database& db, SupportBundleTexts texts, time::TimePoint generated_at,
                                         std::uint64_t log_tail_bytes = kBundleLogTailBytes);

}  // namespace mq::diagnostics
