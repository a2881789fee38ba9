// The cash state the page shows: whether cash control is on and which box of
// the acting user is open in the request's company. It reports the box
// whatever the cash control.
#include "commands/cash/cash_register/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/json/record.hpp"
#include "db/queries/row_record.hpp"

namespace mq::cash_register {

namespace {

struct OpenBoxColumns {
  std::optional<std::string> local_id;
  std::optional<std::int64_t> remote_id;
  double opening_amount = 0;  // 0 when none was stored
  std::optional<std::string> opened_at;
  std::optional<std::int64_t> cash_management_id;
};
constexpr auto json_record(const OpenBoxColumns*) { return json::record_of<OpenBoxColumns>("OpenBoxColumns"); }

}  // namespace

Result<CashRegisterState> cash_register_status(const RequestCtx& ctx, db::Database& db) {
  auto g = TRY(db.read());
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
  const auto box = db::read_current_record<OpenBoxColumns, db::ColumnKinds::Converted>(*st);
  if (!box.ok()) return db::db_error(kContext, box.error());
  state.is_open = true;
  state.local_box_id = box->local_id;
  state.remote_box_id = box->remote_id;
  state.opening_amount = box->opening_amount;
  state.opened_at = box->opened_at;
  state.cash_management_id = box->cash_management_id;
  return state;
}

}  // namespace mq::cash_register
