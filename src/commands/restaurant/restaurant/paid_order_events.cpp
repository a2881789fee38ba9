// The outbox rows of a paid order, inside the payment's transaction: one
// `sale.created` with the whole sale for an order the cloud never saw, else
// one `payment.created` per payment of the bill.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/accounts/pending_accounts/pending_accounts.hpp"
#include "commands/cash/cash_register/cash_register.hpp"
#include "commands/catalog/combos/combos.hpp"
#include "commands/restaurant/restaurant/operations.hpp"
#include "core/db/query.hpp"
#include "core/json/encode.hpp"
#include "core/version.hpp"
#include "db/queries/row_record.hpp"
#include "sync_outbox/outbox_writer.hpp"

namespace mq::restaurant {

namespace {

// Stored in outbox rows and matched by the push: never rename.
constexpr std::string_view kPaidSaleCreated = "sale.created";
constexpr std::string_view kOrderPaymentCreated = "payment.created";

// The header as the cloud takes a new sale; read after every update of the
// payment, by column name, its amounts as cents by the money rule.
struct PaidSaleHeader {
  // The field names serve twice: they match the columns of the SELECT and become the keys of the
  // encoded JSON, so renaming one changes both the query it needs and the payload that is queued.
  std::string local_id;
  std::int64_t warehouse_id = 0;
  std::int64_t client_id = 0;
  std::string receipt_type;
  // tax_rate is the exception among these: it is a rate, read as stored, while the others pass
  // through money_cents.
  double sub_total = 0, tax_net = 0, grand_total = 0, tax_rate = 0, discount = 0, shipping = 0;
  std::optional<std::string> notes;
  std::string calculation_snapshot_json;
  std::optional<std::string> credit_type, due_date;
  std::optional<std::int64_t> installments;
  std::optional<std::string> installment_period;
  std::optional<std::int64_t> table_id;
  std::optional<std::string> type_order, restaurant_payment_flow, kitchen_status;
  std::int64_t is_cooking = 0;
  std::optional<std::string> order_time, client_local_id;
  std::optional<std::int64_t> rucadicional_id;
  std::string invoice_emission_mode;
  // When the payment resolved a fiscal route, store_order_fiscal_route has written these columns
  // just before the header is read, so the event carries the route the invoice will use.
  std::optional<std::int64_t> establecimiento_id, ptoemision_id;
  std::optional<std::string> establecimiento_code, pto_emision_code, dir_establecimiento;
  std::optional<std::int64_t> split_from_remote_id, delivery_platform_id;
  // complete_paid_order resets this to the moment of payment, so it is not the time the order was
  // taken.
  std::string date;
};
constexpr auto json_record(const PaidSaleHeader*) { return json::record_of<PaidSaleHeader>("PaidSaleHeader"); }

// One line as the cloud takes it; the discount is the line's amount.
struct PaidSaleLine {
  std::int64_t product_id = 0;
  std::optional<std::int64_t> sale_unit_id;
  // quantity and unit_price go out as stored, without rounding to cents; unit_price_for_backend
  // repeats unit_price under a second key.
  double quantity = 0, unit_price = 0, unit_price_for_backend = 0, total_price = 0, subtotal = 0, taxe = 0;
  double tax_percent = 0;
  std::string tax_method;
  std::optional<std::int64_t> tax_id;
  // Filled from the discount_net column, so it equals discount_net below; a null there reads as 0.
  double discount = 0;
  std::string discount_method;
  double discount_net = 0;
  std::optional<std::string> product_name, product_code, type_product, nota_res;
  // Raw column text, held only until read_order_line_payloads has parsed it; it never reaches the
  // payload under this name.
  std::optional<std::string> combo_selections_json;
};
constexpr auto json_record(const PaidSaleLine*) { return json::record_of<PaidSaleLine>("PaidSaleLine"); }

json::Json desktop_context_of(const std::string& device_id) {
  return json::Json{{"app_version", kRunningVersion}, {"device_id", device_id}};
}

// An absent value becomes an explicit null, so the key is still present in the payload.
json::Json optional_json(const std::optional<std::string>& v) { return v ? json::Json(*v) : json::Json(nullptr); }
json::Json optional_json(const std::optional<std::int64_t>& v) { return v ? json::Json(*v) : json::Json(nullptr); }

// The reference comes from the caller, which has just kept or allocated it, and is added to the
// encoded row under remote_ref.
Result<json::Json> read_sale_header_payload(db::Conn& c, std::string_view sale_local_id, std::string_view sale_ref) {
  // Amounts are turned into whole cents and divided back: a stored 12.3400001 would be 1234 cents
  // and go out as 12.34.
  auto header = db::read_record<PaidSaleHeader>(
      c,
      "SELECT local_id, warehouse_id, client_id, receipt_type, money_cents(sub_total) / 100.0 AS sub_total, "
      "money_cents(tax_net) / 100.0 AS tax_net, money_cents(grand_total) / 100.0 AS grand_total, tax_rate, "
      "money_cents(discount) / 100.0 AS discount, money_cents(shipping) / 100.0 AS shipping, notes, calculation_snapshot_json, credit_type, due_date, installments, installment_period, table_id, "
      "type_order, restaurant_payment_flow, kitchen_status, is_cooking, order_time, client_local_id, rucadicional_id, "
      "invoice_emission_mode, establecimiento_id, ptoemision_id, establecimiento_code, pto_emision_code, "
      "dir_establecimiento, split_from_remote_id, delivery_platform_id, date FROM sales WHERE local_id = ?1",
      {std::string(sale_local_id)});
  if (!header.ok()) return db::db_error("Error leyendo venta", header.error());
  // A missing row is an error here, not an empty sale: the payment has already updated this order,
  // and an event without its header would be useless.
  if (!*header) return db::db_error("Error leyendo venta", db::no_rows_error());
  json::Json sale = json::encode(**header);
  sale["auto_invoice"] = false;
  sale["remote_ref"] = std::string(sale_ref);
  return sale;
}

Result<json::Json> read_order_line_payloads(db::Conn& c, std::string_view sale_local_id) {
  // The subtotal is subtracted in cents to keep floating-point residue out: a total of 11.50 with
  // 1.50 of tax gives (1150 - 150) / 100.0 = 10.00. Ordering by rowid fixes the sequence of the
  // lines, which SQLite does not promise otherwise.
  auto stmt = c.prepare(
      "SELECT product_id, sale_unit_id, quantity, unit_price, unit_price AS unit_price_for_backend, "
      "money_cents(total_price) / 100.0 AS total_price, "
      "(money_cents(total_price) - money_cents(tax_net)) / 100.0 AS subtotal, money_cents(tax_net) / 100.0 AS taxe, "
      "tax_percent, tax_method, tax_id, money_cents(COALESCE(discount_net, 0)) / 100.0 AS discount, discount_method, "
      "money_cents(COALESCE(discount_net, 0)) / 100.0 AS discount_net, "
      "product_name, product_code, type_product, nota_res, combo_selections_json FROM sale_details "
      "WHERE sale_local_id = ?1 ORDER BY rowid");
  constexpr std::string_view kLinesContext = "Error leyendo los platos de la orden";
  if (!stmt.ok()) return db::db_error(kLinesContext, stmt.error());
  stmt->bind(1, sale_local_id);
  auto rows = db::read_remaining_records<PaidSaleLine>(*stmt);
  if (!rows.ok()) return db::db_error(kLinesContext, rows.error());
  json::Json lines = json::Json::array();
  for (PaidSaleLine& row : *rows) {
    // Selections that cannot be parsed stop the whole payment: the error travels up to
    // pay_restaurant_order, which then returns before its commit.
    const auto choices = combos::parse_combo_selections(row.combo_selections_json);
    if (!choices.ok()) return db::db_error("Error leyendo selecciones de combo", choices.error());
    json::Json line = json::encode(row);
    line.erase("combo_selections_json");
    // A line without selections gets no variantSelections key at all, unlike the optional fields
    // of a payment, which are sent as null.
    if (*choices) {
      json::Json selections = json::Json::array();
      for (json::Json& s : combos::combo_selections_to_json(**choices)) selections.push_back(std::move(s));
      line["variantSelections"] = std::move(selections);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// Each payment gets its own row, tied to the sale by both its local and its remote id. An empty
// payment list queues nothing and succeeds.
Result<void> queue_order_payment_events(db::Conn& c, const PaidOrderEvents& paid, std::int64_t sale_remote_id,
                                        const std::string& device_id) {
  for (const sales::PaymentItem& p : paid.request.payments) {
    json::Json payment = json::Json::object();
    payment["local_id"] = p.local_id;
    payment["sale_local_id"] = paid.request.sale_local_id;
    payment["sale_remote_id"] = sale_remote_id;
    payment["date"] = p.date;
    payment["payment_method_id"] = p.payment_method_id;
    payment["bank_account_id"] = optional_json(p.bank_account_id);
    // The amount excludes the change: a bill of 8.00 settled with a 10.00 note is montant 8.00 and
    // change_amount 2.00, since validate_payment_amounts refuses payments above what is owed.
    payment["montant"] = p.amount.amount();
    payment["change_amount"] = p.change.amount();
    payment["notes"] = optional_json(p.notes);
    payment["nota_pago"] = optional_json(p.nota_pago);
    payment["payment_group"] = optional_json(p.payment_group);
    payment["payphone_client_transaction_id"] = optional_json(p.payphone_client_transaction_id);
    payment["box_local_id"] = optional_json(paid.box.local_id);
    payment["box_remote_id"] = optional_json(paid.box.remote_id);
    payment["user_id"] = paid.user_id;
    json::Json payload = json::Json::object();
    payload["desktop_context"] = desktop_context_of(device_id);
    payload["payment"] = std::move(payment);
    const auto stored = sync_outbox::write_outbox_event(
        c,
        sync_outbox::OutboxEvent{.empresa_id = paid.empresa_id, .type = kOrderPaymentCreated,
                                 .local_entity_id = p.local_id, .occurred_at = paid.now, .event_id = {},
                                 .device_id = device_id},
        payload);
    // If a later payment fails, rows already written for earlier ones depend on the caller's
    // transaction not being committed.
    if (!stored.ok()) return db::db_error("Error creando evento de cobro", stored.error());
  }
  return {};
}

}  // namespace

// Has to run last in finalize_restaurant_payment: it reads the sale back from the tables, so any
// update made after it would be absent from the payload.
Result<void> queue_paid_order_events(db::Conn& c, const PaidOrderEvents& paid) {
  const std::string_view order = paid.request.sale_local_id;
  // Header and lines are read before the branch below, so a failure in either also refuses the
  // payment of an order the cloud already knows.
  json::Json sale = TRY(read_sale_header_payload(c, order, paid.sale_ref));
  json::Json lines = TRY(read_order_line_payloads(c, order));
  const std::string device_id = TRY(pending_accounts::resolve_event_device_id(c, paid.request.device_id));
  // take_order_stock tests the same column to name the event its stock movements ride on, so both
  // choices must stay in step.
  const auto remote = TRY(db::query_value<std::int64_t>(c, "Error leyendo la orden",
                                                        "SELECT remote_id FROM sales WHERE local_id = ?1", order));
  // Returning here keeps a known order from being queued a second time as a new sale.
  if (remote) return queue_order_payment_events(c, paid, *remote, device_id);

  json::Json payments = json::Json::array();
  for (const sales::PaymentItem& p : paid.request.payments) {
    json::Json payment = json::encode(p);
    // User and box are those of the payer's session, not values taken from the request's payment.
    payment["user_id"] = paid.user_id;
    payment["box_local_id"] = optional_json(paid.box.local_id);
    payment["box_remote_id"] = optional_json(paid.box.remote_id);
    payments.push_back(std::move(payment));
  }
  json::Json payload = json::Json::object();
  payload["actor_user_id"] = paid.user_id;
  // Null when the order is paid without credit terms.
  payload["credit"] = paid.request.credit ? json::encode(*paid.request.credit) : json::Json(nullptr);
  payload["desktop_context"] = desktop_context_of(device_id);
  payload["details"] = std::move(lines);
  payload["payments"] = std::move(payments);
  payload["sale"] = std::move(sale);
  // A bill split into three payments still makes a single row here, with all three inside it; for
  // a known order the same bill makes three rows.
  const auto stored = sync_outbox::write_outbox_event(
      c,
      sync_outbox::OutboxEvent{.empresa_id = paid.empresa_id, .type = kPaidSaleCreated, .local_entity_id = order,
                               .occurred_at = paid.now, .event_id = {}, .device_id = device_id},
      payload);
  if (!stored.ok()) return db::db_error("Error creando evento sync", stored.error());
  return {};
}

}  // namespace mq::restaurant
