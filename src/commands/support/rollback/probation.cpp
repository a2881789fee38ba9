// The probation of a newly installed version, the page's exception reports
// and the error banner they raise.
#include <chrono>
#include <cstdint>
#include <limits>

#include "commands/support/rollback/operations.hpp"
#include "commands/support/rollback/probation.hpp"
#include "commands/support/rollback/rollback.hpp"
#include "core/db/database.hpp"
#include "core/log/log.hpp"
#include "core/text/integer.hpp"
#include "core/text/text_bound.hpp"
#include "core/time/rfc3339.hpp"
#include "core/version.hpp"
#include "db/queries/meta_queries.hpp"

namespace mq {
namespace {

constexpr std::string_view kProbationLog = "app_lib::rollback";
constexpr std::chrono::hours kProbation{48};
constexpr std::size_t kBannerMessageBytes = 160;
constexpr std::size_t kBannerCutBytes = 157;

// The first 157 bytes, cut back to the last whole character, then "...".
std::string banner_text(const std::string& message) {
  if (message.size() <= kBannerMessageBytes) return message;
  std::size_t cut = kBannerCutBytes;
  while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) --cut;
  return message.substr(0, cut) + "...";
}

}  // namespace

Result<bool> in_probation(db::Conn& c) {
  const auto expires = TRY(rollback_meta_read(c, "rollback_probation_expires_at"));
  if (!expires) return false;
  const auto end = time::parse_rfc3339(*expires);
  return end && time::now() < *end;
}

Result<std::optional<std::int64_t>> stored_error_count(db::Conn& c) {
  const auto stored = TRY(rollback_meta_read(c, "rollback_error_banner_count"));
  return stored ? mq::text::parse_int64(*stored) : std::nullopt;
}

namespace {

// The four keys together: a probation half begun would start again, or not
// at all, at the next start.
Result<bool> begin_probation(db::Guard& guard, std::string_view running_version) {
  db::Conn& c = guard.conn();
  auto tx = guard.begin_immediate();
  if (!tx.ok()) return db::db_error("Error guardando el registro de versiones", tx.error());
  if (TRY(rollback_meta_read(c, "last_known_app_version")) == std::string(running_version)) return false;
  TRY(rollback_meta_set(c, "rollback_probation_expires_at", time::to_rfc3339(time::now() + kProbation)));
  TRY(rollback_meta_set(c, "last_known_app_version", running_version));
  TRY(rollback_meta_set(c, "rollback_error_banner_count", "0"));
  TRY(rollback_meta_set(c, "rollback_error_banner_active", "0"));
  const auto blacklisted = TRY(rollback_meta_read(c, "rollback_blacklisted_version"));
  const bool released = blacklisted && is_version_newer(running_version, *blacklisted);
  if (released) {
    if (auto deleted = db::delete_app_meta_key(c, "rollback_blacklisted_version"); !deleted.ok()) {
      return db::db_error("Error guardando el registro de versiones", deleted.error());
    }
  }
  TRY(tx->commit("Error guardando el registro de versiones"));
  if (released) {
    log::info(kProbationLog, "[ROLLBACK] Blacklist liberado: nueva versión v{} > v{}", running_version, *blacklisted);
  }
  return true;
}

}  // namespace

void start_rollback_probation(db::Database& db, std::string_view running_version) {
  auto guard = db.lock();
  const auto begun = begin_probation(guard, running_version);
  if (!begun.ok()) {
    log::warn(kProbationLog, "[ROLLBACK] No se pudo iniciar el periodo de probatoria para v{}: {}", running_version,
              begun.error().message);
    return;
  }
  if (!*begun) return;
  log::info(kProbationLog, "[ROLLBACK] Iniciado periodo de probatoria de {}h para v{}", kProbation.count(),
            running_version);
}

Result<bool> record_client_exception(db::Database& db, std::string source, std::string message) {
  TRY(text::check_text_bounds({{"El origen del error", source, text::kNameBound},
                               {"El mensaje del error", message, text::kNoteBound}}));
  auto guard = db.lock();
  db::Conn& c = guard.conn();
  auto tx = guard.begin_immediate();
  if (!tx.ok()) return db::db_error("Error guardando el registro de versiones", tx.error());
  const bool probation = TRY(in_probation(c));
  const std::int64_t previous = TRY(stored_error_count(c)).value_or(0);
  // A stored count at the top of the range stays there.
  const std::int64_t count = previous == std::numeric_limits<std::int64_t>::max() ? previous : previous + 1;
  TRY(rollback_meta_set(c, "rollback_error_banner_count", std::to_string(count)));
  TRY(rollback_meta_set(c, "rollback_error_banner_ts", time::now_rfc3339()));
  const bool raised = probation || count > 1;
  if (raised) {
    TRY(rollback_meta_set(c, "rollback_error_banner_active", "1"));
    TRY(rollback_meta_set(c, "rollback_error_banner_msg", "[" + source + "] " + banner_text(message)));
  }
  TRY(tx->commit("Error guardando el registro de versiones"));
  return raised;
}

Result<void> dismiss_version_error(db::Database& db) {
  auto guard = db.lock();
  return rollback_meta_set(guard.conn(), "rollback_error_banner_active", "0");
}

}  // namespace mq
