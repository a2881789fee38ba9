// The crash report: "crash.log" is stamped at every start of the support
// worker, and a stamp that moved from an earlier one files one report.
#include "commands/support/support/reports.hpp"
#include "commands/support/support/support.hpp"
#include "core/crypto/sha256.hpp"
#include "core/text/utf8.hpp"
#include "platform/file_sync.hpp"
#include "startup/crash_records.hpp"
#include "support_data/report_store.hpp"

namespace mq::support {

namespace {

constexpr std::string_view kStartupFailurePrefix = "STARTUP_DB_FAILURE:";

// None when the crash log cannot be read; a missing one stamps as empty.
std::optional<std::string> crash_stamp_of(const std::optional<std::filesystem::path>& log_dir) {
  if (!log_dir) return std::nullopt;
  auto read = platform::read_file_if_present(*log_dir / "crash.log");
  if (!read.ok()) return std::nullopt;
  if (!*read) return crash_log_stamp("");
  if (!text::is_utf8(**read)) return std::nullopt;
  return crash_log_stamp(**read);
}

}  // namespace

std::string crash_log_stamp(std::string_view text) {
  crypto::Sha256 hash;
  bool skipping = false;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t feed = text.find('\n', begin);
    const std::size_t end = feed == std::string_view::npos ? text.size() : feed + 1;
    const std::string_view piece = text.substr(begin, end - begin);
    begin = end;
    const std::size_t head = piece.starts_with('[') ? piece.find("] ") : std::string_view::npos;
    if (head != std::string_view::npos) {
      // Failed start-ups are reported on their own, with their continuation.
      skipping = piece.substr(head + 2).starts_with(kStartupFailurePrefix);
      if (skipping) continue;
    } else if (skipping) {
      continue;
    }
    hash.update(piece);
  }
  return hash.hex_digest();
}

void file_crash_report(db::Database& db, const std::optional<std::filesystem::path>& log_dir) {
  const auto ctx = current_support_context(db);
  if (!ctx) return;
  const auto stamp = crash_stamp_of(log_dir);
  bool changed = false;
  {
    auto hold = support_data::lock_report_store();
    auto store = support_data::load_report_store(ctx->data_dir);
    if (!store.ok()) return;
    store->profiles[text::repair_utf8(ctx->db_path.string())] =
        support_data::Identity{ctx->empresa_id, ctx->device_id, ctx->base_url};
    if (stamp) {
      // The first stamp only records: a crash log older than this is not news.
      changed = !store->crash_stamp.empty() && *stamp != crash_log_stamp("") && *stamp != store->crash_stamp;
      store->crash_stamp = *stamp;
    }
    if (!support_data::save_report_store(ctx->data_dir, *store).ok()) return;
  }
  if (!changed) return;
  const auto now = report_now();
  auto again = current_support_context(db);
  if (!again) return;
  again->log_dir = startup::log_folder_path();
  queue_support_report(db, *again, "crash", "CRASH_LOG", 1, now);
}

}  // namespace mq::support
