// The sync screen's summary: outbox counters and the last pull.
#include <string>

#include "cloud/device_id.hpp"
#include "cloud/sync_session.hpp"
#include "commands/sync/push_admin/operations.hpp"
#include "commands/sync/push_admin/outbox_conditions.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/integer.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/meta_queries.hpp"

namespace mq::push_admin {
namespace {

// A count the screen shows as real: a failed one is an error, not 0.
Result<std::int64_t> summary_count(db::Conn& c, const std::string& sql, std::int64_t empresa_id) {
  const auto n = TRY(db::query_value<std::int64_t>(c, "Error contando los eventos de sincronización", sql, empresa_id));
  return n.value_or(0);
}

// A stored pull value, present only when it is not blank; kept untrimmed.
std::optional<std::string> pull_meta(db::Conn& c, std::string_view key) {
  auto value = db::read_meta_text(c, "", key);
  if (!value.ok() || text::is_blank_text(*value)) return std::nullopt;
  return std::move(value).value();
}

// The last pull counts only when it ran under this session, file, cloud
// address and device: another sign-in's pull says nothing about this one.
void fill_last_pull(db::Conn& c, SyncSummary& summary) {
  const auto key = cloud::current_sync_context_key(c);
  const auto scope = pull_meta(c, "last_pull_scope");
  if (!key.ok() || !scope || *scope != *key) return;
  summary.last_pull_at = pull_meta(c, "last_pull_finished_at");
  summary.last_pull_warning = pull_meta(c, "last_pull_warning");
  if (const auto products = pull_meta(c, "last_pull_products")) {
    summary.last_pull_products = text::parse_int64(*products).value_or(0);
  }
}

Result<SyncSummary> summary_on(const RequestCtx& ctx, db::Conn& c) {
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  SyncSummary summary;
  summary.pending_count = TRY(summary_count(
      c,
      "SELECT COUNT(*) FROM sync_events WHERE empresa_id = ?1 AND status NOT IN "
      "('applied','synced','done','dismissed','skipped')",
      empresa_id));
  summary.stuck_count = TRY(summary_count(
      c, "SELECT COUNT(*) FROM sync_events WHERE empresa_id = ?1 AND " + std::string(kStuckCondition), empresa_id));
  // Today by the program's clock, so a set clock moves it as it moves writes.
  const auto today = TRY(db::query_value<std::int64_t>(
      c, "Error contando los eventos sincronizados hoy",
      "SELECT COUNT(*) FROM sync_events WHERE empresa_id = ?1 AND status = 'applied' AND DATE(updated_at) = "
      "DATE(?2)",
      empresa_id, time::sqlite_datetime(time::now())));
  summary.synced_today = today.value_or(0);
  summary.last_synced_at = TRY(db::query_value<std::string>(
      c, "Error leyendo la última sincronización",
      "SELECT MAX(updated_at) FROM sync_events WHERE empresa_id = ?1 AND status = 'applied'", empresa_id));
  fill_last_pull(c, summary);
  return summary;
}

}  // namespace

Result<SyncSummary> get_sync_summary(const RequestCtx& ctx, db::Database& db) {
  // The last pull's key makes the device id on its first read.
  auto g = TRY(cloud::hold_with_device_id(db));
  return summary_on(ctx, g.conn());
}

}  // namespace mq::push_admin
