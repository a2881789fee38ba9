#include <limits>

#include "cloud/sync_session.hpp"
#include "commands/pull_delta/pull_delta.hpp"
#include "commands/pull_sync/pull_sync.hpp"
#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/decode_text.hpp"

namespace mq::pull_delta {
namespace {

std::int64_t window_retry_base(std::int64_t attempts) {
  if (attempts <= 1) return 30;
  if (attempts == 2) return 120;
  if (attempts == 3) return 600;
  if (attempts == 4) return 1800;
  return 3600;
}

}  // namespace

Result<PullCursors> read_pull_cursors(db::Conn& c) {
  PullCursors cursors;
  cursors.last_pull_cursor =
      TRY(db::query_value<std::string>(c, "", "SELECT value FROM app_meta WHERE key='last_pull_cursor'"));
  cursors.product_pull_revision =
      TRY(db::query_value<std::string>(c, "", "SELECT value FROM app_meta WHERE key='product_pull_revision_v2'"));
  return cursors;
}

Result<void> schedule_product_retry_clock(const pull_sync::PullAttemptClaim& claim, db::Conn& c,
                                          const cloud::SyncSession& session, std::int64_t now_unix) {
  if (now_unix < 0) return Error{"Reloj de reintento inválido."};
  auto tx = TRY(db::savepoint_in(c, "schedule_product_retry"));
  TRY(cloud::ensure_sync_session_unchanged(session, c));
  const auto stored =
      TRY(db::query_value<std::string>(c, "", "SELECT value FROM app_meta WHERE key=?1", claim.key));
  // Another process claimed the window since: its wait is its own.
  if (stored != claim.attempt_json || claim.context != cloud::sync_session_to_json(session)) {
    return Error{"Otro intento tomó la ventana de productos; no se cambió su espera."};
  }
  auto attempt = json::decode_text<pull_sync::Attempt>(claim.attempt_json);
  if (!attempt.ok()) return Error{"Estado del reintento de pull ilegible."};
  const std::int64_t base = window_retry_base(attempt.value().attempts);
  std::int64_t byte_sum = 0;
  for (const unsigned char ch : attempt.value().scope) byte_sum += ch;
  const std::int64_t wait = base + base * (byte_sum % 21) / 100;
  if (now_unix > std::numeric_limits<std::int64_t>::max() - wait) return Error{"Deadline del pull fuera de rango."};
  attempt.value().until = now_unix + wait;
  TRY(pull_sync::save_pull_attempt(c, claim.key, attempt.value(), now_unix));
  return tx.commit();
}

}  // namespace mq::pull_delta
