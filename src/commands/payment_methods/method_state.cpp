/*
 * Looks up one payment method by its remote id and reduces the stored row to an active flag and
 * its kind.
 */
#include "commands/payment_methods/payment_methods.hpp"
#include "core/db/query.hpp"
#include "db/queries/row_record.hpp"

namespace mq::payment_methods {

namespace {

struct PaymentMethodStateRow {
  // Optional because the column may be NULL, which is handled differently from a stored 0.
  std::optional<std::int64_t> is_active;
  std::string tipo_pago;
};
constexpr auto json_record(const PaymentMethodStateRow*) {
  using json::field;
  using R = PaymentMethodStateRow;
  return json::record_fields<R>("PaymentMethodStateRow", field("is_active", &R::is_active),
                                field("tipo_pago", &R::tipo_pago));
}

}  // namespace

Result<MethodState> payment_method_state(db::Conn& c, std::int64_t method_id) {
  auto row = db::read_record<PaymentMethodStateRow, db::ColumnKinds::Converted>(
      c, "SELECT is_active, COALESCE(tipo_pago, '') AS tipo_pago FROM payment_methods_local WHERE remote_id = ?1",
      {method_id});
  if (!row.ok()) return db::db_error("Error leyendo método de pago", row.error());
  // An unknown method and one with a NULL is_active both answer the default state, not an error.
  if (!*row || !(*row)->is_active) return MethodState{};
  return MethodState{*(*row)->is_active != 0, (*row)->tipo_pago};
}

}  // namespace mq::payment_methods
