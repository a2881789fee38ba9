// Listing, creating, editing and switching payment methods from the page.
// Every refusal comes before the write, so a refused command changes nothing.
// The catalogue is company configuration: the changes need `setting_system`;
// the cloud's retirement of a method is not a page command and needs none.
#include <algorithm>

#include "commands/company/company/company.hpp"
#include "commands/company/payment_methods/operations.hpp"
#include "commands/company/payment_methods/payment_methods.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/text_bound.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/provisional_ids.hpp"
#include "db/queries/row_read.hpp"
#include "db/queries/row_record.hpp"

namespace mq::payment_methods {

namespace {

constexpr std::string_view kCreateContext = "Error creando método de pago";

// A method's stored row. Its switches are on only when stored as the
// integer 1: NULL or any other value reads as off.
struct PaymentMethodColumns {
  std::int64_t remote_id = 0;
  std::string name;
  std::optional<std::string> tipo_pago;
  std::optional<std::string> billing_method;
  std::optional<std::string> billing_method_code;
  std::optional<std::int64_t> is_payphone;
  std::optional<std::int64_t> requires_bank_account;
  std::optional<std::int64_t> is_active;
};
constexpr auto json_record(const PaymentMethodColumns*) {
  using R = PaymentMethodColumns;
  return json::record_of<R>("PaymentMethodColumns", json::member<&R::is_payphone>().as_lenient(),
                            json::member<&R::requires_bank_account>().as_lenient(),
                            json::member<&R::is_active>().as_lenient());
}

PaymentMethodInfo payment_method_of(PaymentMethodColumns stored) {
  PaymentMethodInfo m;
  m.id = stored.remote_id;
  m.name = std::move(stored.name);
  m.tipo_pago = std::move(stored.tipo_pago);
  m.billing_method = std::move(stored.billing_method);
  m.billing_method_code = std::move(stored.billing_method_code);
  m.is_payphone = stored.is_payphone == 1;
  m.requires_bank_account = stored.requires_bank_account == 1;
  m.is_active = stored.is_active == 1;
  return m;
}

Result<void> check_method_form(std::string_view name, std::string_view tipo_pago, std::string_view billing_method_code) {
  if (name.empty()) return Error{"El nombre es requerido."};
  TRY(text::check_text_bounds({{"El nombre de la forma de pago", name, text::kNameBound},
                               {"El tipo de pago", tipo_pago, text::kLabelBound},
                               {"El código de la forma de pago del SRI", billing_method_code, text::kLabelBound}}));
  if (billing_method_code.empty()) return Error{"Selecciona la forma de pago del SRI."};
  return success();
}

// The stored kind of a method; empty for an unknown id or a NULL kind.
Result<std::string> stored_tipo_pago(db::Conn& c, std::string_view context, std::int64_t id) {
  const auto kind = TRY(db::query_value<std::string>(
      c, context, "SELECT COALESCE(tipo_pago, '') FROM payment_methods_local WHERE remote_id = ?1", id));
  return kind.value_or(std::string());
}

}  // namespace

Result<std::vector<PaymentMethodInfo>> list_payment_methods(db::Database& db) {
  auto g = TRY(db.read());
  auto st = g.conn().prepare(
      "SELECT remote_id, name, tipo_pago, billing_method, billing_method_code, is_payphone, requires_bank_account, "
      "is_active FROM payment_methods_local ORDER BY is_active DESC, name ASC");
  if (!st.ok()) return db::db_error("Error", st.error());
  // A row that cannot be read is left out; the others are answered.
  auto rows = db::read_remaining_fitting_records<PaymentMethodColumns>(*st);
  if (!rows.ok()) return db::db_error("Error", rows.error());
  std::vector<PaymentMethodInfo> methods;
  for (auto& row : *rows) methods.push_back(payment_method_of(std::move(row)));
  return methods;
}

Result<PaymentMethodInfo> create_payment_method(const RequestCtx& ctx, db::Database& db, std::string name,
                                                std::string tipo_pago, std::string billing_method_code,
                                                bool requires_bank_account) {
  const std::string trimmed_name(text::trim_unicode_space(name));
  const std::string code(text::trim_unicode_space(billing_method_code));
  TRY(check_method_form(trimmed_name, tipo_pago, code));
  if (is_store_credit_tipo_pago(tipo_pago)) {
    return Error{"\"Saldo a favor\" es un método reservado por el sistema."};
  }
  auto g = db.lock();
  db::Conn& c = g.conn();
  TRY(company::require_setting_system(ctx, c));
  // No company leaves the column NULL, and its NOT NULL rule refuses the
  // row: a method is never filed under company 0.
  const auto empresa = request_empresa_id(ctx, c);
  if (!empresa.ok()) return db::db_error(kCreateContext, empresa.error());
  const std::string now = time::now_rfc3339();
  auto tx = TRY(g.savepoint("create_payment_method"));
  const std::int64_t id = TRY(db::take_provisional_id(c, db::ProvisionalTable::PaymentMethods, now));
  TRY(db::execute(c, kCreateContext,
                  "INSERT INTO payment_methods_local (remote_id, empresa_id, name, tipo_pago, billing_method, "
                  "billing_method_code, is_payphone, requires_bank_account, is_active, updated_at) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?5, 0, ?6, 1, ?7)",
                  id, *empresa, trimmed_name, tipo_pago, code, requires_bank_account, now));
  TRY(tx.commit("Error guardando el método de pago"));
  return PaymentMethodInfo{id, trimmed_name, tipo_pago, code, code, false, requires_bank_account, true};
}

Result<void> update_payment_method(const RequestCtx& ctx, db::Database& db, std::int64_t id, std::string name,
                                   std::string tipo_pago, std::string billing_method_code,
                                   bool requires_bank_account) {
  const std::string trimmed_name(text::trim_unicode_space(name));
  const std::string code(text::trim_unicode_space(billing_method_code));
  TRY(check_method_form(trimmed_name, tipo_pago, code));
  auto g = db.lock();
  db::Conn& c = g.conn();
  TRY(company::require_setting_system(ctx, c));
  const std::string stored = TRY(stored_tipo_pago(c, "Error actualizando", id));
  if (is_store_credit_tipo_pago(stored) || is_store_credit_tipo_pago(tipo_pago)) {
    return Error{"\"Saldo a favor\" es un método reservado por el sistema y no se puede editar."};
  }
  const int changed = TRY(db::execute(c, "Error actualizando",
                                      "UPDATE payment_methods_local SET name = ?1, tipo_pago = ?2, billing_method = ?3, "
                                      "billing_method_code = ?3, requires_bank_account = ?4, updated_at = ?5 "
                                      "WHERE remote_id = ?6",
                                      trimmed_name, tipo_pago, code, requires_bank_account, time::now_rfc3339(), id));
  if (changed == 0) return Error{"Método de pago no encontrado."};
  return success();
}

Result<void> set_payment_method_active(const RequestCtx& ctx, db::Database& db, std::int64_t id, bool active) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  TRY(company::require_setting_system(ctx, c));
  const std::string stored = TRY(stored_tipo_pago(c, "Error", id));
  if (is_store_credit_tipo_pago(stored)) {
    return Error{"\"Saldo a favor\" es un método reservado por el sistema y no se puede desactivar."};
  }
  if (!active) {
    // Counted over every row, the target included: the last active method
    // stays on.
    const auto active_count =
        TRY(db::query_value<std::int64_t>(c, "Error", "SELECT COUNT(*) FROM payment_methods_local WHERE is_active = 1"));
    if (active_count.value_or(0) < 2) return Error{"Debe quedar al menos un método de pago activo."};
  }
  TRY(db::execute(c, "Error", "UPDATE payment_methods_local SET is_active = ?1, updated_at = ?2 WHERE remote_id = ?3",
                  active, time::now_rfc3339(), id));
  return success();
}

std::string payphone_register_error(const Error& db_error) {
  return "Error registrando método de pago Payphone: " + db_error.message;
}

}  // namespace mq::payment_methods
