// Closing a box: the counted cash becomes its closing amount (expected cash
// and difference are derived by the box report whenever asked), the counted
// denominations are stored, and the `box.closed` event tells the cloud.
#include <cmath>
#include <vector>

#include "commands/cash/cash_close/cash_close.hpp"
#include "commands/cash/cash_cycle/cash_cycle.hpp"
#include "commands/cash/cash_cycle/records.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/money/money.hpp"
#include "core/time/rfc3339.hpp"
#include "core/version.hpp"
#include "sync_outbox/local_id.hpp"
#include "sync_outbox/outbox_writer.hpp"

namespace mq::cash_close {

namespace {

// Stored in outbox rows and matched by the push: never rename.
constexpr std::string_view kBoxClosed = "box.closed";
constexpr std::string_view kCloseBoxContext = "Error cerrando caja";
// Runs before any database access, so it judges only the numbers sent, not the box.
Result<void> check_box_count(money::Money counted_cash, const std::vector<cash_cycle::CashCount>& counts) {
  if (counted_cash.cents < 0) return Error{"Ingresa un efectivo contado válido."};
  for (const auto& count : counts) {
    // The finite test is needed because NaN is not less than 0 and would pass the other
    // comparison. Zero is allowed for both the value and the quantity.
    if (!std::isfinite(count.denomination) || count.denomination < 0 || count.quantity < 0) {
      return Error{"El desglose de efectivo no es válido."};
    }
  }
  // A close without a breakdown is valid; the counted cash then stands alone.
  if (counts.empty()) return success();
  // The breakdown and the counted cash are the same cents.
  std::vector<double> subtotals;
  subtotals.reserve(counts.size());
  for (const auto& count : counts) subtotals.push_back(count.denomination * count.quantity);
  const auto total = money::sum_cents(subtotals);
  // Three of 20 and five of 0.25 make 61.25, or 6125 cents, so a counted cash of 61.20 is refused.
  // A total that cannot be given in cents is refused too.
  if (!total || *total != counted_cash.cents) {
    return Error{"El desglose no coincide con el efectivo contado."};
  }
  return success();
}

json::Json box_closed_payload(const BoxCloseInput& input, std::string_view closed_at,
                              std::optional<std::int64_t> remote_id) {
  json::Json counts = json::Json::array();
  // Every element as sent, quantity 0 included: the cloud sees the whole count.
  for (const auto& count : input.cash_counts) {
    counts.push_back(json::Json{{"denomination", count.denomination}, {"quantity", count.quantity}});
  }
  json::Json box = json::Json::object();
  box["cash_counts"] = std::move(counts);
  box["closed_at"] = closed_at;
  box["counted_cash"] = input.counted_cash.amount();
  // The key is always present; it is null while the local row has no cloud id.
  box["remote_id"] = remote_id ? json::Json(*remote_id) : json::Json(nullptr);
  json::Json payload = json::Json::object();
  payload["box"] = std::move(box);
  payload["desktop_context"] = json::Json{{"app_version", kRunningVersion}, {"device_id", input.device_id}};
  return payload;
}

struct BoxToClose {
  std::string local_id;
  std::optional<std::int64_t> remote_id;
};

// Having no open box is an empty optional, not an error, so close_box can word that refusal
// itself. With several open boxes the latest opened_at wins.
Result<std::optional<BoxToClose>> read_box_to_close(db::Conn& c, const BoxCloseInput& input) {
  auto st = c.prepare(
      "SELECT local_id, remote_id FROM boxes_local WHERE status = 0 AND closed_at IS NULL AND deleted_at IS NULL "
      "AND user_id = ?1 AND empresa_id = ?2 ORDER BY opened_at DESC LIMIT 1");
  if (!st.ok()) return db::db_error(kCloseBoxContext, st.error());
  st->bind(1, input.user_id).bind(2, input.empresa_id);
  auto row = st->step();
  if (!row.ok()) return db::db_error(kCloseBoxContext, row.error());
  if (!*row) return std::optional<BoxToClose>{};
  return std::optional<BoxToClose>{BoxToClose{st->text(0), st->opt_int64(1)}};
}

}  // namespace

Result<std::string> close_box(db::Guard& g, const BoxCloseInput& input) {
  TRY(check_box_count(input.counted_cash, input.cash_counts));
  db::Conn& c = g.conn();
  // Every return before the commit at the end leaves this savepoint uncommitted, so the box, its
  // counts and the event are kept together or not at all.
  auto tx = TRY(g.savepoint("legacy_close_box"));
  // Taken once, so the box row, its count rows and the event carry the same instant.
  const std::string closed_at = time::now_rfc3339();

  const auto open = TRY(read_box_to_close(c, input));
  if (!open) return Error{"No hay caja abierta para cerrar"};
  const std::string& box = open->local_id;

  // The newest open box may no longer be the one the page showed. Comparing ids before the first
  // write keeps a count made for one box from closing another.
  if (input.expected_box && *input.expected_box != box) {
    return Error{"El turno seleccionado cambió. Vuelve a abrir su cierre."};
  }
  TRY(cash_cycle::ensure_box_not_reserved(c, input.empresa_id, box));

  // The WHERE repeats the conditions the box was picked by, so a row that no longer meets them is
  // not changed and the zero count below refuses the close. The pending mark stays until
  // confirm_box_sync sets the row to synced.
  const int closed = TRY(db::execute(
      c, kCloseBoxContext,
      "UPDATE boxes_local SET status = 1, closed_at = ?1, closing_amount = ?2, sync_status = 'pending' "
      "WHERE local_id = ?3 AND empresa_id = ?4 AND user_id = ?5 AND status=0 AND closed_at IS NULL "
      "AND deleted_at IS NULL",
      closed_at, input.counted_cash, box, input.empresa_id, input.user_id));
  if (closed == 0) return Error{"No hay caja abierta para cerrar"};

  // A box closed again after a reopening holds the count of this close only:
  // the report lists the box's counts beside its closing amount.
  TRY(db::execute(c, kCloseBoxContext, "DELETE FROM box_cash_counts WHERE box_local_id = ?1", box));
  for (const auto& count : input.cash_counts) {
    // Empty lines stay in the payload only.
    if (count.quantity < 1 || !(count.denomination > 0)) continue;
    TRY(db::execute(c, kCloseBoxContext,
                    "INSERT INTO box_cash_counts (local_id, box_local_id, empresa_id, denomination, quantity, "
                    "subtotal, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                    sync_outbox::new_local_id(), box, input.empresa_id, count.denomination, count.quantity,
                    count.denomination * count.quantity, closed_at));
  }

  // Written inside the savepoint, so the push cannot find a close that was not kept. The payload
  // is built from the input, not from the rows just stored.
  auto event = sync_outbox::write_outbox_event(
      c,
      sync_outbox::OutboxEvent{.empresa_id = input.empresa_id, .type = kBoxClosed, .local_entity_id = box,
                               .occurred_at = closed_at, .event_id = {}, .device_id = input.device_id},
      box_closed_payload(input, closed_at, open->remote_id));
  if (!event.ok()) return db::db_error(kCloseBoxContext, event.error());
  TRY(tx.commit("Error guardando el cierre de caja"));
  return box;
}

}  // namespace mq::cash_close
