// Reopening a closed box of the acting user. Its period restarts at the
// reopening, so sums taken by period count only what is stamped with the box
// or made after it; its counts, movements and closing amount stay.
#include "commands/cash_register/cash_register.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::cash_register {

namespace {

constexpr std::string_view kReopenContext = "Error reaperturando caja";

struct BoxToReopen {
  std::int64_t status = 0;
  double opening_amount = 0;
  std::int64_t owner = 0;
  std::optional<std::int64_t> cash_management_id;  // none unless an integer
};

// By its id alone: neither the company nor the deletion is looked at.
Result<std::optional<BoxToReopen>> read_box_to_reopen(db::Conn& c, std::string_view box_local_id) {
  auto st = c.prepare("SELECT status, opening_amount, user_id, cash_management_id FROM boxes_local WHERE local_id = ?1");
  if (!st.ok()) return db::db_error(kReopenContext, st.error());
  st->bind(1, box_local_id);
  auto row = st->step();
  if (!row.ok()) return db::db_error(kReopenContext, row.error());
  if (!*row) return std::optional<BoxToReopen>{};
  BoxToReopen box{st->int64(0), st->real(1), st->int64(2), std::nullopt};
  if (st->column_type(3) == db::ColType::Integer) box.cash_management_id = st->int64(3);
  return std::optional<BoxToReopen>{box};
}

}  // namespace

Result<CashRegisterState> reopen_box(const RequestCtx& ctx, db::Database& db, ReopenBoxRequest request) {
  auto g = db.lock();
  return reopen_box_for(ctx, g.conn(), request, std::nullopt);
}

Result<CashRegisterState> reopen_box_for(const RequestCtx& ctx, db::Conn& c, const ReopenBoxRequest& request,
                                         std::optional<std::int64_t> acting_user) {
  const std::int64_t user_id = TRY(acting_box_user_id(ctx, c, acting_user));
  // A box deleted while open keeps status 0 but is gone: it blocks nothing.
  if (TRY(db::query_exists(c, kReopenContext,
                           "SELECT 1 FROM boxes_local WHERE status = 0 AND user_id = ?1 AND deleted_at IS NULL",
                           user_id))) {
    return Error{"Ya existe una caja abierta. Cierrela antes de reaperturar otra."};
  }
  const auto box = TRY(read_box_to_reopen(c, request.box_local_id));
  if (!box) return Error{"Caja no encontrada"};
  if (box->owner != user_id) return Error{"No tienes permiso para reaperturar esta caja"};
  if (box->status == 0) return Error{"Esta caja ya esta abierta"};

  const double new_opening = box->opening_amount + request.additional_amount;
  const std::string reopened_at = time::now_rfc3339();
  TRY(db::execute(c, kReopenContext,
                  "UPDATE boxes_local SET status = 0, closed_at = NULL, opening_amount = ?1, opened_at = ?2, "
                  "sync_status = 'pending' WHERE local_id = ?3",
                  new_opening, reopened_at, request.box_local_id));
  CashRegisterState state;
  state.control_enabled = true;
  state.is_open = true;
  state.local_box_id = request.box_local_id;
  state.opened_at = reopened_at;
  state.opening_amount = new_opening;
  state.cash_management_id = box->cash_management_id;
  return state;
}

}  // namespace mq::cash_register
