/*
 * Keeps the product pull's progress in app_meta from being overwritten by a pull that no longer
 * owns it. save_product_delta_checkpoint compares what the pull found at its start with what is
 * stored now, then moves the window on. The reservation functions do the same with the exact text
 * of the claimed attempt: schedule_product_retry_clock replaces it with an ownerless wait, and
 * confirm_pull_reservation deletes it. Each check must share a transaction with the writes it
 * protects, or another writer could come between them.
 */
#include <limits>

#include "cloud/sync_session.hpp"
#include "commands/sync/pull_delta/operations.hpp"
#include "commands/sync/pull_readiness/pull_readiness.hpp"
#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/encode.hpp"
#include "core/text/uuid.hpp"

namespace mq::pull_delta {
namespace {

constexpr const char* kCheckpointChangedText = "Cambió el checkpoint durante la aplicación de productos.";

// The reservation's wait after a failure: 30, 120, 600, 1800 s, then 3600 s
// from the fifth attempt on.
std::int64_t window_retry_base(std::int64_t attempts) {
  if (attempts <= 1) return 30;
  if (attempts == 2) return 120;
  if (attempts == 3) return 600;
  if (attempts == 4) return 1800;
  return 3600;
}

}  // namespace

// A missing row gives an empty optional, which the checkpoint comparison tells apart from a stored
// empty string.
Result<PullCursors> read_pull_cursors(db::Conn& c) {
  PullCursors cursors;
  cursors.last_pull_cursor =
      TRY(db::query_value<std::string>(
          c, "Error leyendo el cursor del pull", "SELECT value FROM app_meta WHERE key='last_pull_cursor'"));
  cursors.product_pull_revision =
      TRY(db::query_value<std::string>(
          c, "Error leyendo la revisión del pull de productos",
          "SELECT value FROM app_meta WHERE key='product_pull_revision_v2'"));
  return cursors;
}

Result<void> save_product_delta_checkpoint(const ProductDeltaCheckpoint& checkpoint, db::Conn& c,
                                           std::string_view now) {
  const cloud::SyncSession session = TRY(cloud::load_sync_session(c));
  // All the comparisons come before the first write, so a refusal here changes nothing. An error
  // after that write relies on the caller's rollback.
  if (cloud::sync_session_to_json(session) != checkpoint.context) {
    return Error{"Cambió el contexto antes de confirmar los productos."};
  }
  const auto stored = TRY(pull_sync::read_pending_product_pull(c, checkpoint.context, checkpoint.company_id));
  // Both must be absent, or both present with the same cursor; the presence test comes first so
  // that neither side is read while empty.
  const bool same_pending = stored.has_value() == checkpoint.started_pending_cursor.has_value() &&
                            (!stored || stored->cursor == *checkpoint.started_pending_cursor);
  if (!same_pending) return Error{kCheckpointChangedText};
  const PullCursors cursors = TRY(read_pull_cursors(c));
  if (cursors.last_pull_cursor != checkpoint.started_cursors.last_pull_cursor ||
      cursors.product_pull_revision != checkpoint.started_cursors.product_pull_revision) {
    return Error{kCheckpointChangedText};
  }
  const std::string written_at(now);
  if (checkpoint.pending) {
    TRY(db::execute(
        c, "Error guardando el pull de productos pendiente",
        "INSERT OR REPLACE INTO app_meta(key,value,updated_at) VALUES(?1,?2,?3)",
        std::string(pull_sync::kPendingProductPullKey), json::encode_text(*checkpoint.pending),
        written_at));
  } else {
    TRY(db::execute(
        c, "Error borrando el pull de productos pendiente",
        "DELETE FROM app_meta WHERE key=?1", std::string(pull_sync::kPendingProductPullKey)));
  }
  // Each save stores a new random revision, so a checkpoint that still carries the earlier one is
  // refused. For the same reason, the next page's started_cursors must hold the revision written
  // here.
  TRY(db::execute(c, "Error guardando la revisión del pull de productos",
                  "INSERT OR REPLACE INTO app_meta(key,value,updated_at) VALUES('product_pull_revision_v2',?1,?2)",
                  text::random_uuid(), written_at));
  // The steps below belong to the window's end; a page with more to come stops here.
  if (checkpoint.pending) return success();

  const cloud::SyncSession current = TRY(cloud::load_sync_session(c));
  TRY(pull_readiness::confirm_catalog_catch_up(c, current, checkpoint.from, checkpoint.until, now));
  const json::Json terminal = {{"context", checkpoint.context}, {"until", checkpoint.until}};
  TRY(db::execute(c, "Error guardando el cierre de la ventana de productos",
                  "INSERT OR REPLACE INTO app_meta(key,value,updated_at) VALUES('product_window_v2_terminal',?1,?2)",
                  json::encode_text(terminal), written_at));
  return success();
}

Result<void> check_pull_reservation(const pull_sync::PullAttemptClaim& claim, db::Conn& c,
                                    const cloud::SyncSession& session) {
  TRY(cloud::ensure_sync_session_unchanged(session, c));
  if (cloud::sync_session_to_json(session) != claim.context) return Error{"Reserva de pull de otro contexto."};
  // The stored value must equal the claimed text byte for byte. A later claim or a scheduled retry
  // under the same key changes that text and so ends this hold.
  const bool held = TRY(db::query_exists(
      c, "Error leyendo la reserva del pull", "SELECT 1 FROM app_meta WHERE key=?1 AND value=?2", claim.key,
      claim.attempt_json));
  if (!held) return Error{"La reserva de pull fue reemplazada; no se altera el trabajo vigente."};
  return success();
}

Result<void> schedule_product_retry_clock(const pull_sync::PullAttemptClaim& claim, db::Conn& c,
                                          const cloud::SyncSession& session, std::int64_t now_unix) {
  if (now_unix < 0) return Error{"Reloj de reintento inválido."};
  auto tx = TRY(db::savepoint_in(c, "schedule_product_retry"));
  TRY(check_pull_reservation(claim, c, session));
  const std::int64_t base = window_retry_base(claim.attempts);
  std::int64_t byte_sum = 0;
  for (const unsigned char ch : claim.context) byte_sum += ch;
  // The context's byte sum adds 0 to 20 percent, the same for each retry of one context. On the
  // third attempt with a sum of 1000, 1000 % 21 is 13, so the wait is 600 + 600 * 13 / 100 = 678
  // s.
  const std::int64_t wait = base + base * (byte_sum % 21) / 100;
  // Tested by subtraction, because the sum itself could overflow.
  if (now_unix > std::numeric_limits<std::int64_t>::max() - wait) return Error{"Deadline del pull fuera de rango."};
  // Nobody holds the window until its next claim.
  pull_sync::Attempt next;
  next.version = 1;
  next.scope = claim.context;
  next.owner.reset();
  // The count is carried over unchanged, so a failure does not raise it here.
  next.attempts = claim.attempts;
  next.until = now_unix + wait;
  TRY(pull_sync::save_pull_attempt(c, claim.key, next, now_unix));
  return tx.commit("Error guardando el reintento de productos");
}

Result<void> confirm_pull_reservation(const pull_sync::PullAttemptClaim& claim, db::Conn& c,
                                      const cloud::SyncSession& session) {
  // Deleting outside the page's transaction could release the reservation although the page was
  // later rolled back.
  if (!c.in_transaction()) return Error{"La reserva debe confirmarse junto con su página."};
  TRY(check_pull_reservation(claim, c, session));
  const int deleted =
      TRY(db::execute(
          c, "Error liberando la reserva del pull",
          "DELETE FROM app_meta WHERE key=?1 AND value=?2", claim.key, claim.attempt_json));
  // Exactly one row must go; any other count fails the page along with its reservation.
  if (deleted != 1) return Error{"No se pudo confirmar la reserva de pull."};
  return success();
}

}  // namespace mq::pull_delta
