// The store-credit screens: balances, a holder's movements and a deposit.
// Deposits stay on this desktop: no outbox event is written.
#include "commands/cash/advances/operations.hpp"

#include <fmt/format.h>

#include "commands/cash/advances/advances.hpp"
#include "commands/cash/cash_register/cash_register.hpp"
#include "commands/company/payment_methods/payment_methods.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/text_bound.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"
#include "sync_outbox/local_id.hpp"

namespace mq::advances {
namespace {

constexpr int kListedAdvanceMovements = 200;

// The holder's id as the check gave it back.
Result<std::string> checked_holder(db::Conn& c, std::string_view entity_type, const std::string& entity_local_id) {
  if (entity_type == "client") return ensure_client_may_use_store_credit(c, entity_local_id);
  return ensure_supplier_exists(c, entity_local_id);
}

}  // namespace

Result<std::vector<AdvanceBalanceItem>> get_advance_balances(const RequestCtx&, db::Database& db,
                                                             std::string entity_type,
                                                             std::vector<std::string> local_ids) {
  TRY(advance_args_lan(entity_type));
  auto g = TRY(db.read());
  std::vector<AdvanceBalanceItem> out;
  out.reserve(local_ids.size());
  for (std::string& id : local_ids) {
    const double balance = TRY(advance_balance(g.conn(), entity_type, id));
    out.push_back(AdvanceBalanceItem{std::move(id), balance});
  }
  return out;
}

Result<double> get_advance_balance(const RequestCtx&, db::Database& db, std::string entity_type,
                                   std::string entity_local_id) {
  TRY(advance_args_lan(entity_type));
  auto g = TRY(db.read());
  return advance_balance(g.conn(), entity_type, entity_local_id);
}

Result<AdvanceHistory> get_advances(const RequestCtx& ctx, db::Database& db, std::string entity_type,
                                    std::string entity_local_id) {
  TRY(advance_args_lan(entity_type));
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  AdvanceHistory out;
  out.balance = TRY(advance_balance(c, entity_type, entity_local_id));
  // The holder's balance is whole; of its movements, those the advance's
  // decision shows: the caller's own and no user's without `record_view`
  // (0: every one).
  const std::int64_t owner = TRY(record_view_owner(ctx, c)).value_or(0);
  auto stmt = db::prepare_bound(
      c,
      fmt::format("SELECT a.local_id AS local_id, a.kind AS kind, a.amount AS amount, a.date AS date, "
                  "m.name AS method_name, a.reference_kind AS reference_kind, "
                  "a.reference_local_id AS reference_local_id, a.notes AS notes, a.created_at AS created_at "
                  "FROM advance_transactions_local a LEFT JOIN payment_methods_local m "
                  "ON m.remote_id = a.payment_method_id WHERE a.entity_type = ?1 AND a.entity_local_id = ?2 "
                  "AND (?3 = 0 OR a.user_id IS NULL OR a.user_id = ?3) ORDER BY a.created_at DESC, a.rowid DESC LIMIT {}",
                  kListedAdvanceMovements),
      {entity_type, entity_local_id, owner});
  if (!stmt.ok()) return Error{"Error: " + stmt.error().message};
  // A row that cannot be read is left out; a list cut short by a failing
  // step is an error, never a shorter history.
  auto rows = db::read_remaining_fitting_records<AdvanceMovement>(*stmt);
  if (!rows.ok()) return Error{"Error: " + rows.error().message};
  out.transactions = std::move(rows).value();
  return out;
}

Result<AddAdvanceResult> add_advance(const RequestCtx& ctx, db::Database& db, AddAdvanceRequest request) {
  TRY(text::check_text_bounds({{"El tipo de entidad", request.entity_type, text::kLabelBound},
                               {"El identificador de la entidad", request.entity_local_id, text::kIdBound},
                               {"La nota del anticipo", text::bounded_view(request.notes), text::kNoteBound}}));
  TRY(advance_args_lan(request.entity_type));
  // Whole cents already: a deposit that rounds to 0.00 is no deposit.
  if (request.amount.cents <= 0) return Error{"El monto del anticipo debe ser mayor a 0"};
  auto g = db.lock();
  db::Conn& c = g.conn();
  // A LAN terminal's deposit is its user's, taken into that user's box.
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  if (empresa_id == 0) return Error{"Sin sesion activa"};
  const std::int64_t user_id = TRY(read_current_user_id(ctx, c));
  const std::string now = time::now_rfc3339();
  const std::string holder = TRY(checked_holder(c, request.entity_type, request.entity_local_id));

  const payment_methods::MethodState method =
      TRY(payment_methods::require_active_payment_method(c, request.payment_method_id));
  if (payment_methods::is_store_credit_tipo_pago(method.tipo_pago)) {
    return Error{"No se puede pagar un anticipo con Saldo a favor."};
  }
  const auto box = TRY(cash_register::require_open_box(c, user_id, "registrar un anticipo"));

  // The answer's balance is read before the deposit is kept: a failed read
  // takes the deposit back.
  auto tx = TRY(g.savepoint("add_advance"));
  const std::string local_id = sync_outbox::new_local_id();
  TRY(db::execute(c, "Error registrando anticipo",
                  "INSERT INTO advance_transactions_local (local_id, empresa_id, entity_type, entity_local_id, kind, "
                  "amount, payment_method_id, reference_kind, reference_local_id, box_id, user_id, date, notes, "
                  "created_at) VALUES (?1, ?2, ?3, ?4, 'deposit', ?5, ?6, NULL, NULL, ?7, ?8, ?9, ?10, ?9)",
                  local_id, empresa_id, request.entity_type, holder, request.amount, request.payment_method_id, box,
                  user_id, now, request.notes));
  AddAdvanceResult out;
  out.local_id = local_id;
  out.new_balance = TRY(advance_balance(c, request.entity_type, holder));
  TRY(tx.commit("Error guardando el anticipo"));
  return out;
}

}  // namespace mq::advances
