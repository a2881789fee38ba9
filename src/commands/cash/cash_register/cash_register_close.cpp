// Closing the acting user's box from the page: the close itself, then the
// close e-mail of the closed box started once the lock is released. The body
// without the e-mail is what a LAN terminal's close runs.
#include <mutex>

#include "commands/cash/cash_close/cash_close.hpp"
#include "commands/cash/cash_cycle/cash_cycle.hpp"
#include "commands/cash/cash_register/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"

namespace mq::cash_register {

namespace {

std::mutex g_box_close_mail_mutex;
BoxCloseMailHook g_box_close_mail_hook;  // guarded by g_box_close_mail_mutex

BoxCloseMailHook box_close_mail_hook() {
  std::lock_guard lock(g_box_close_mail_mutex);
  return g_box_close_mail_hook;
}

}  // namespace

void set_box_close_mail_hook(BoxCloseMailHook hook) {
  std::lock_guard lock(g_box_close_mail_mutex);
  g_box_close_mail_hook = std::move(hook);
}

Result<CashRegisterState> cash_register_close_for(const RequestCtx& ctx, db::Guard& g, money::Money counted_cash,
                                                  const std::vector<cash_cycle::CashCount>& cash_counts,
                                                  const std::optional<std::string>& expected_box_local_id,
                                                  std::optional<std::int64_t> acting_user) {
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  const std::int64_t user_id = TRY(acting_box_user_id(ctx, c, acting_user));
  const auto box = TRY(db::query_value<std::string>(
      c, "Error buscando la caja abierta",
      "SELECT local_id FROM boxes_local WHERE status = 0 AND closed_at IS NULL AND deleted_at IS NULL "
      "AND user_id = ?1 AND empresa_id = ?2 ORDER BY opened_at DESC LIMIT 1",
      user_id, empresa_id));
  // Without a box the close itself answers, after its count checks.
  if (box) TRY(cash_cycle::turn_has_pending_payment_corrections(c, empresa_id, *box));
  const std::string device_id = TRY(box_event_device_id(c));
  TRY(cash_close::close_box(g, cash_close::BoxCloseInput{.empresa_id = empresa_id, .user_id = user_id,
                                                        .counted_cash = counted_cash, .cash_counts = cash_counts,
                                                        .device_id = device_id,
                                                        .expected_box = expected_box_local_id}));
  CashRegisterState state;
  state.control_enabled = true;
  state.opening_amount = counted_cash.amount();
  return state;
}

Result<CashRegisterState> cash_register_close(const RequestCtx& ctx, db::Database& db, money::Money counted_cash,
                                              std::vector<cash_cycle::CashCount> cash_counts,
                                              std::optional<std::string> expected_box_local_id) {
  std::optional<std::string> box_to_mail;
  CashRegisterState state;
  {
    auto g = db.lock();
    db::Conn& c = g.conn();
    const std::int64_t user_id = TRY(current_box_user_id(ctx, c));
    const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
    // A box of a cash turn is never mailed: the turn reports its own close.
    box_to_mail = TRY(cash_cycle::load_open_box_for_cycle(c, empresa_id, user_id));
    state = TRY(cash_register_close_for(ctx, g, counted_cash, cash_counts, expected_box_local_id, std::nullopt));
  }
  if (box_to_mail) {
    if (const auto hook = box_close_mail_hook()) hook(db, *box_to_mail);
  }
  return state;
}

}  // namespace mq::cash_register
