// The live figures of the acting user's open box, recomputed from the rows at
// every request up to the moment of the request.
#include "commands/cash/cash_register/operations.hpp"
#include "core/db/database.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::cash_register {

Result<CashRegisterSummary> cash_register_summary(const RequestCtx& ctx, db::Database& db) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  const std::int64_t user_id = TRY(current_box_user_id(ctx, c));
  const auto box = TRY(find_open_box(c, user_id));
  if (!box) return Error{"No hay caja abierta"};
  const BoxPeriod p{box->local_id, box->opened_at, time::now_rfc3339(), user_id};

  CashRegisterSummary s;
  put_box_figures(TRY(read_box_figures(c, p, box->opening_amount)), s);
  return s;
}

}  // namespace mq::cash_register
