// The problem report record as the cloud's support service receives it.
#include <fstream>
#include <vector>

#include "commands/support/support/reports.hpp"
#include "core/crypto/sha256.hpp"
#include "core/db/database.hpp"
#include "core/text/integer.hpp"
#include "core/text/utf8.hpp"
#include "core/time/rfc3339.hpp"
#include "core/version.hpp"
#include "platform/cloud_os.hpp"
#include "database_files/db_profiles.hpp"
#include "support_data/report_store.hpp"
#include "support_data/sanitize.hpp"
#include "support_data/support_snapshot.hpp"

namespace mq::support {

namespace {

namespace fs = std::filesystem;

std::string report_time(std::int64_t unix_seconds) {
  return time::to_rfc3339(time::TimePoint{std::chrono::seconds{unix_seconds}});
}

// Cut to at most `max` bytes without splitting a character.
void cut_on_boundary(std::string& text, std::size_t max) {
  if (text.size() <= max) return;
  // text[n] is the first byte left out; while it is a continuation byte the cut moves back. For
  // the bytes 61 C3 A9 and a max of 2, text[2] is A9, so n becomes 1 and only 61 stays.
  std::size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
}

// Decides whether the log may travel with the report: when this is true build_error_report leaves
// the excerpt out, since the log could hold lines of another company.
bool may_hold_other_company(const remote_support::SupportContext& ctx, std::string_view kind) {
  // A failed start-up with a single profile cannot open that profile to ask.
  if (kind == "startup_db_failure" && database_files::load_db_profiles(ctx.data_dir).profiles.size() == 1) {
    return false;
  }
  return support_data::other_company_profiles(ctx.data_dir, ctx.empresa_id);
}

}  // namespace

// Hashes kind and message alone, for example "crash:CRASH_LOG", so times and occurrences do not
// change it and a repeated problem keeps its fingerprint.
std::string report_fingerprint(std::string_view kind, std::string_view message) {
  std::string text(kind);
  text += ':';
  text += message;
  return crypto::sha256_hex(text);
}

// Needs no database: counts are zero and times are null.
json::Json empty_sync_counters() {
  json::Json counters = json::Json::object();
  counters["failed_events"] = 0;
  counters["last_pull_ok_at"] = nullptr;
  counters["last_push_ok_at"] = nullptr;
  counters["oldest_pending_at"] = nullptr;
  counters["pending_events"] = 0;
  return counters;
}

// Takes the database lock itself, so the caller must not hold it; the lock is released before the
// JSON is built.
json::Json sync_counters_json(db::Database& db, std::int64_t company_id) {
  std::vector<std::pair<std::string, std::string>> rows;
  {
    auto guard = db.lock();
    rows = support_data::support_sync_counters(guard.conn(), company_id);
  }
  json::Json counters = json::Json::object();
  for (const auto& [name, value] : rows) {
    if (name == "pending_events" || name == "failed_events") {
      // A count that is not a number is reported as 0, while an empty value of another counter
      // becomes null.
      counters[name] = text::parse_int64(value).value_or(0);
    } else if (value.empty()) {
      counters[name] = nullptr;
    } else {
      counters[name] = support_data::redacted_text(value);
    }
  }
  return counters;
}

// Gives the redacted end of a log. A file that cannot be opened or read gives none, but an empty
// file gives an empty string, so the record can tell the two apart.
std::optional<std::string> log_excerpt(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) return std::nullopt;
  const bool cut = static_cast<std::uint64_t>(size) > kExcerptMaxBytes;
  // Only the tail is read: a file 100 bytes over the limit is read from offset 100.
  const std::streamoff start = cut ? size - static_cast<std::streamoff>(kExcerptMaxBytes) : 0;
  in.seekg(start);
  if (!in) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(size - start), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.gcount() < 0) return std::nullopt;
  // The log may have shrunk since its size was taken, so only the bytes really read are kept.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  // The tail can begin in the middle of a character, so it is repaired before it is split.
  const std::string text = text::repair_utf8(bytes);

  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    const bool last = end == std::string::npos;
    if (last) end = text.size();
    std::string_view line(text.data() + begin, end - begin);
    // "a\r\nb" gives "a" and "b"; a "\r" at the very end without a line feed stays.
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(support_data::redacted_text(line));
    begin = end + 1;
  }
  // The first line of a cut file has probably lost its beginning. It is dropped even when the cut
  // happened to fall between two lines.
  if (cut && !lines.empty()) lines.erase(lines.begin());
  const std::size_t first = lines.size() > kExcerptMaxLines ? lines.size() - kExcerptMaxLines : 0;
  std::string excerpt;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) excerpt += '\n';
    excerpt += lines[i];
  }
  // Repair and redaction can make the text longer than the bytes read, so the limit is applied
  // again to the result.
  cut_on_boundary(excerpt, kExcerptMaxBytes);
  return excerpt;
}

json::Json build_error_report(const remote_support::SupportContext& ctx, std::string_view kind,
                              std::string_view message, std::uint32_t occurrences, std::int64_t first_seen,
                              std::int64_t last_seen, json::Json counters, bool from_crash_log) {
  const bool multi_company = may_hold_other_company(ctx, kind);
  std::optional<std::string> excerpt;
  // Without a log folder, or when another company may be in the log, "log_excerpt" is null and the
  // rest of the report is still built.
  if (ctx.log_dir && !multi_company) {
    excerpt = log_excerpt(*ctx.log_dir / (from_crash_log ? "crash.log" : "merquelia.log"));
  }
  // Members in byte order of their names.
  json::Json record = json::Json::object();
  record["app_version"] = std::string(kRunningVersion);
  record["counters"] = std::move(counters);
  record["device_id"] = ctx.device_id;
  record["edition"] = kReportEdition;
  record["empresa_id"] = ctx.empresa_id;
  record["fingerprint"] = report_fingerprint(kind, message);
  record["first_seen_at"] = report_time(first_seen);
  record["last_seen_at"] = report_time(last_seen);
  record["log_excerpt"] = excerpt ? json::Json(*excerpt) : json::Json(nullptr);
  record["message"] = std::string(message);
  record["multi_company"] = multi_company;
  record["occurrences"] = occurrences;
  record["os"] = std::string(platform::kCloudOsName);
  record["schema"] = kReportSchema;
  record["trigger"] = std::string(kind);
  // Comes last because the size depends on all the members; it works on the record in place.
  support_data::fit_report_size(record);
  return record;
}

}  // namespace mq::support
