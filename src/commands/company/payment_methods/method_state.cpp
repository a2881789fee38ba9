/*
 * Reads one payment method's row into an active flag and a kind, and offers a stricter call that
 * turns an unusable method into an error. The stricter call goes through the plain one, so a
 * database failure keeps its own message. Absent and inactive methods are ordinary results of the
 * first call and become one shared error only in the second.
 */
#include <fmt/format.h>

#include "commands/company/payment_methods/payment_methods.hpp"
#include "core/db/query.hpp"
#include "db/queries/row_record.hpp"

namespace mq::payment_methods {

namespace {

struct PaymentMethodStateRow {
  // Optional because the column may be NULL; the COALESCE in the query spares tipo_pago the same.
  std::optional<std::int64_t> is_active;
  std::string tipo_pago;
};
constexpr auto json_record(const PaymentMethodStateRow*) {
  return json::record_of<PaymentMethodStateRow>("PaymentMethodStateRow");
}

}  // namespace

// Read through the statement itself: a braced list of values here makes
// g++ 12 warn of a value it thinks uninitialised.
Result<MethodState> payment_method_state(db::Conn& c, std::int64_t method_id) {
  constexpr std::string_view kContext = "Error leyendo método de pago";
  auto st = c.prepare(
      "SELECT is_active, COALESCE(tipo_pago, '') AS tipo_pago FROM payment_methods_local WHERE remote_id = ?1");
  if (!st.ok()) return db::db_error(kContext, st.error());
  st->bind(1, method_id);
  auto found = st->step();
  if (!found.ok()) return db::db_error(kContext, found.error());
  if (!*found) return MethodState{};
  auto row = db::read_current_record<PaymentMethodStateRow, db::ColumnKinds::Converted>(*st);
  if (!row.ok()) return db::db_error(kContext, row.error());
  if (!row->is_active) return MethodState{};
  // A row switched off keeps its kind: is_active 0 with "efectivo" gives {false, "efectivo"},
  // while a NULL flag drops the kind above.
  return MethodState{*row->is_active != 0, row->tipo_pago};
}

Result<MethodState> require_active_payment_method(db::Conn& c, std::int64_t method_id) {
  MethodState method = TRY(payment_method_state(c, method_id));
  if (!method.active) return Error{fmt::format("Metodo de pago ID {} no existe o esta inactivo", method_id)};
  return method;
}

}  // namespace mq::payment_methods
