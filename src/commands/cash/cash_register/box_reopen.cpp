// Reopening a closed box of the acting user. Its period still starts at its
// first opening, so every figure after the reopening counts what the box took
// before its close as well; its counts, movements and closing amount stay.
// The spell it stood closed is kept, so the sales another box of the user
// made meanwhile stay that box's.
#include "commands/cash/cash_register/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/record.hpp"
#include "core/money/money.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"

namespace mq::cash_register {

namespace {

constexpr std::string_view kReopenContext = "Error reaperturando caja";

struct BoxToReopen {
  std::int64_t status = 0;
  double opening_amount = 0;
  std::int64_t owner = 0;
  std::optional<std::int64_t> cash_management_id;  // none unless an integer
  std::string opened_at;
  std::optional<std::string> closed_at;
};
constexpr auto json_record(const BoxToReopen*) { return json::record_of<BoxToReopen>("BoxToReopen"); }

// By its id alone: neither the company nor the deletion is looked at.
Result<std::optional<BoxToReopen>> read_box_to_reopen(db::Conn& c, std::string_view box_local_id) {
  auto st = c.prepare(
      "SELECT status, opening_amount, user_id AS owner, "
      "CASE WHEN typeof(cash_management_id) = 'integer' THEN cash_management_id END AS cash_management_id, "
      "opened_at, closed_at FROM boxes_local WHERE local_id = ?1");
  if (!st.ok()) return db::db_error(kReopenContext, st.error());
  st->bind(1, box_local_id);
  auto row = st->step();
  if (!row.ok()) return db::db_error(kReopenContext, row.error());
  if (!*row) return std::optional<BoxToReopen>{};
  auto box = db::read_current_record<BoxToReopen, db::ColumnKinds::Converted>(*st);
  if (!box.ok()) return db::db_error(kReopenContext, box.error());
  return std::optional<BoxToReopen>{std::move(box).value()};
}

// A box deleted while open keeps status 0 but is gone: it blocks nothing.
Result<void> refuse_a_second_open_box(db::Conn& c, std::int64_t user_id) {
  if (TRY(db::query_exists(c, kReopenContext,
                           "SELECT 1 FROM boxes_local WHERE status = 0 AND user_id = ?1 AND deleted_at IS NULL",
                           user_id))) {
    return Error{"Ya existe una caja abierta. Cierrela antes de reaperturar otra."};
  }
  return success();
}

}  // namespace

// What a reopening refuses before it looks at the box: asked again under the
// write lock by the reopening itself.
Result<void> reopen_box_first(const RequestCtx& ctx, db::Conn& c) {
  const std::int64_t user_id = TRY(current_box_user_id(ctx, c));
  if (!TRY(has_permission(ctx, c, "reaperturaCaja"))) return Error{"No tienes permiso para reaperturar cajas."};
  return refuse_a_second_open_box(c, user_id);
}

Result<CashRegisterState> reopen_box(const RequestCtx& ctx, db::Database& db, ReopenBoxRequest request) {
  auto g = db.lock();
  return reopen_box_for(ctx, g, request, std::nullopt);
}

Result<CashRegisterState> reopen_box_for(const RequestCtx& ctx, db::Guard& g, const ReopenBoxRequest& request,
                                         std::optional<std::int64_t> acting_user) {
  db::Conn& c = g.conn();
  const std::int64_t user_id = TRY(acting_box_user_id(ctx, c, acting_user));
  if (!TRY(has_permission(ctx, c, "reaperturaCaja"))) return Error{"No tienes permiso para reaperturar cajas."};
  // Another program on the same file may reopen another box of this user at
  // the same moment: the open-box check and the update hold the write lock
  // together, so only one of them leaves a box open.
  auto tx = g.savepoint("reopen_box");
  if (!tx.ok()) return db::db_error(kReopenContext, tx.error());
  TRY(refuse_a_second_open_box(c, user_id));
  const auto box = TRY(read_box_to_reopen(c, request.box_local_id));
  if (!box) return Error{"Caja no encontrada"};
  if (box->owner != user_id) return Error{"No tienes permiso para reaperturar esta caja"};
  if (box->status == 0) return Error{"Esta caja ya esta abierta"};

  // Added in cents, and held to the bound the opening itself is held to.
  const auto stored_cents = money::to_cents(box->opening_amount);
  std::int64_t opening_cents = 0;
  if (!stored_cents || __builtin_add_overflow(*stored_cents, request.additional_amount.cents, &opening_cents) ||
      !money::within_amount_bound(opening_cents)) {
    return Error{"El monto de apertura resultante está fuera de rango"};
  }
  const double new_opening = money::from_cents(opening_cents);
  // `opened_at` stays: the sums select by it, and the sales made before the
  // close belong to this box.
  TRY(db::execute(c, kReopenContext,
                  "UPDATE boxes_local SET status = 0, closed_at = NULL, opening_amount = ?1, sync_status = 'pending' "
                  "WHERE local_id = ?2",
                  new_opening, request.box_local_id));
  if (box->closed_at) {
    TRY(db::execute(c, kReopenContext,
                    "INSERT INTO box_reopenings (box_local_id, closed_at, reopened_at) VALUES (?1, ?2, ?3)",
                    request.box_local_id, *box->closed_at, time::now_rfc3339()));
  }
  TRY(tx->commit(kReopenContext));
  CashRegisterState state;
  state.control_enabled = true;
  state.is_open = true;
  state.local_box_id = request.box_local_id;
  state.opened_at = box->opened_at;
  state.opening_amount = new_opening;
  state.cash_management_id = box->cash_management_id;
  return state;
}

}  // namespace mq::cash_register
