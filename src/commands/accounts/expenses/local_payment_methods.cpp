// The session company's payment methods for the expense and purchase forms:
// inactive ones stay listed for the page to show as such, except a retired
// delivery-platform method, which no form offers.
#include <algorithm>

#include "commands/accounts/expenses/operations.hpp"
#include "commands/company/payment_methods/payment_methods.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "db/queries/row_record.hpp"

namespace mq::expenses {

Result<std::vector<PaymentMethodInfo>> get_local_payment_methods(const RequestCtx&, db::Database& db) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  // Always the local session row's company, whoever asks.
  const auto session = TRY(db::query_value<std::int64_t>(c, "Error leyendo la sesión",
                                                         "SELECT empresa_id FROM auth_session WHERE id = 1"));
  const std::int64_t empresa_id = session.value_or(0);
  // A flag that is not an integer reads as its usual value.
  auto rows = db::read_fitting_records<PaymentMethodInfo>(
      c,
      "SELECT remote_id AS id, name, tipo_pago, billing_method, billing_method_code, "
      "CASE WHEN typeof(is_payphone) = 'integer' THEN is_payphone <> 0 ELSE 0 END AS is_payphone, "
      "CASE WHEN typeof(requires_bank_account) = 'integer' THEN requires_bank_account <> 0 ELSE 0 END "
      "AS requires_bank_account, "
      "CASE WHEN typeof(is_active) = 'integer' THEN is_active <> 0 ELSE 1 END AS is_active "
      "FROM payment_methods_local WHERE empresa_id = ?1 ORDER BY name",
      {empresa_id});
  if (!rows.ok()) return db::db_error("Error leyendo métodos de pago", rows.error());
  std::vector<PaymentMethodInfo> methods = std::move(rows).value();
  std::erase_if(methods, [](const PaymentMethodInfo& m) {
    return !m.is_active && payment_methods::is_plataforma_payment(m.tipo_pago);
  });
  return methods;
}

}  // namespace mq::expenses
