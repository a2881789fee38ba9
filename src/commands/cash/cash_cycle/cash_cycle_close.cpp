// The close of a cloud-coordinated cash turn. This edition never closes a
// turn through the cloud: it checks the sign-in the exchange would be bound
// to and the count the user entered, then sends the user to the box close.
// Nothing is written and no sync lock is taken.
#include <vector>

#include "cloud/sync_session.hpp"
#include "commands/cash/cash_cycle/operations.hpp"
#include "core/db/database.hpp"
#include "core/money/money.hpp"

namespace mq::cash_cycle {

namespace {

Result<void> check_turn_count(money::Money counted_amount, const std::vector<CashCount>& cash_counts) {
  if (counted_amount.cents < 0) {
    return Error{"El conteo debe ser un importe válido, mayor o igual a cero."};
  }
  for (const auto& count : cash_counts) {
    if (!canonical_denomination_key(count.denomination) || count.quantity < 0) {
      return Error{"Revisa las denominaciones del conteo."};
    }
  }
  if (cash_counts.empty()) return success();
  std::vector<double> subtotals;
  subtotals.reserve(cash_counts.size());
  for (const auto& count : cash_counts) subtotals.push_back(count.quantity * count.denomination);
  // In cents; an amount beyond them matches nothing.
  const auto total = money::sum_cents(subtotals);
  if (!total || *total != counted_amount.cents) {
    return Error{"El importe contado no coincide con sus denominaciones."};
  }
  return success();
}

}  // namespace

Result<void> cash_cycle_close(const RequestCtx&, db::Database& db, money::Money counted_amount,
                              std::vector<CashCount> cash_counts, std::string /*reason*/,
                              bool /*confirm_difference*/) {
  cloud::SyncSession session;
  {
    auto g = TRY(db.read());
    session = TRY(cloud::load_sync_session(g.conn()));
  }
  TRY(check_turn_count(counted_amount, cash_counts));
  auto g = TRY(db.read());
  TRY(cloud::ensure_sync_session_unchanged(session, g.conn()));
  return Error{"El turno utiliza el cierre anterior."};
}

Result<CashCycleModeAnswer> cash_cycle_state(bool /*online*/) { return CashCycleModeAnswer{}; }

Result<void> cash_cycle_open(std::int64_t /*warehouse_id*/, std::int64_t /*cash_management_id*/) {
  return Error{"La caja física sincronizada requiere la edición conectada."};
}

Result<MovementAccountsAnswer> cash_cycle_movement_accounts(db::Database& db) {
  // No account is kept here; the read hold only makes a database that
  // cannot be read refuse, as every cash read does.
  auto g = TRY(db.read());
  return MovementAccountsAnswer{};
}

}  // namespace mq::cash_cycle
