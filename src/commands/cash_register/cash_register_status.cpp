// The cash state the page shows: whether cash control is on and which box of
// the acting user is open in the request's company. It reports the box
// whatever the cash control.
#include "commands/cash_register/operations.hpp"
#include "core/db/database.hpp"
#include "core/command/session.hpp"

namespace mq::cash_register {

Result<CashRegisterState> cash_register_status(const RequestCtx& ctx, db::Database& db) {
  auto g = db.lock();
  return cash_register_status_for(ctx, g.conn(), std::nullopt);
}

Result<CashRegisterState> cash_register_status_for(const RequestCtx& ctx, db::Conn& c,
                                                   std::optional<std::int64_t> acting_user) {
  CashRegisterState state;
  state.control_enabled = TRY(cash_control_enabled(c));
  state.opening_amount = 0.0;
  // Without an acting user no box matches user 0: the state is "no box".
  auto user = acting_box_user_id(ctx, c, acting_user);
  if (!user.ok() && user.error().kind != ErrorKind::NotFound) return std::move(user).error();
  const std::int64_t user_id = user.ok() ? *user : 0;
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));

  constexpr std::string_view kContext = "Error consultando la caja abierta";
  auto st = c.prepare(
      "SELECT local_id, remote_id, opening_amount, opened_at, cash_management_id FROM boxes_local "
      "WHERE status = 0 AND user_id = ?1 AND deleted_at IS NULL AND closed_at IS NULL AND empresa_id = ?2 "
      "ORDER BY opened_at DESC LIMIT 1");
  if (!st.ok()) return db::db_error(kContext, st.error());
  st->bind(1, user_id).bind(2, empresa_id);
  auto row = st->step();
  if (!row.ok()) return db::db_error(kContext, row.error());
  if (!*row) return state;
  state.is_open = true;
  state.local_box_id = st->opt_text(0);
  state.remote_box_id = st->opt_int64(1);
  state.opening_amount = st->opt_real(2).value_or(0.0);
  state.opened_at = st->opt_text(3);
  state.cash_management_id = st->opt_int64(4);
  return state;
}

}  // namespace mq::cash_register
