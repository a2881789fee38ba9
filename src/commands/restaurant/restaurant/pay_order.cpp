// Paying an open order: the same `sales` row becomes a completed sale with
// its payments, reference, stock, store credit, credit terms, receipt type,
// client, fiscal route and outbox events, all in one IMMEDIATE transaction.
// A request whose payments are already recorded is answered as done.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/cash/advances/advances.hpp"
#include "commands/company/fiscal_routing/fiscal_routing.hpp"
#include "commands/company/payment_methods/payment_methods.hpp"
#include "commands/catalog/inventory/inventory.hpp"
#include "commands/catalog/products/products.hpp"
#include "commands/restaurant/restaurant/operations.hpp"
#include "commands/selling/sales/sales.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/encode.hpp"
#include "core/money/money.hpp"
#include "core/quantity/quantity.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"
#include "core/text/text_bound.hpp"

namespace mq::restaurant {

namespace {

// A total the cashier saw still holds when it is a cent away.
constexpr std::int64_t kExpectedTotalSlackCents = 1;

struct RecordedPayment {
  std::string sale_local_id;
  std::int64_t empresa_id = 0;
  double montant = 0;
  std::int64_t payment_method_id = 0;
  double change_amount = 0;
};
constexpr auto json_record(const RecordedPayment*) { return json::record_of<RecordedPayment>("RecordedPayment"); }

struct OrderState {
  std::int64_t empresa_id = 0;
  std::optional<std::string> statut;
  std::optional<std::string> deleted_at;
  std::int64_t warehouse_id = 0;
  std::optional<std::string> receipt_type;
  std::optional<std::string> sri_state;
  std::optional<std::string> client_local_id;
  double grand_total = 0;
  std::optional<std::string> restaurant_payment_flow;
  std::optional<std::int64_t> table_id;
  std::optional<std::string> remote_ref;
};
constexpr auto json_record(const OrderState*) { return json::record_of<OrderState>("OrderState"); }

bool same_amount(double stored, money::Money given) { return money::money_of(stored) == given; }

// What a PedidosYa card closes is refused; a missing order passes, to be
// answered further on.
Result<void> refuse_pedidosya_order(db::Conn& c, std::string_view order, std::int64_t empresa_id) {
  const auto origin = db::query_value<std::string>(
      c, "No se pudo verificar el origen del pedido", "SELECT origin FROM sales WHERE local_id = ?1 AND empresa_id = ?2 AND deleted_at IS NULL", order,
      empresa_id);
  if (!origin.ok()) return origin.error();
  if (*origin && sales::is_pedidosya_platform(**origin)) {
    return Error{"Este pedido de PedidosYa se cierra desde su tarjeta de PedidosYa."};
  }
  return {};
}

// What fell from the warehouse for each product of the line, stored on the
// line so a later cancellation gives back exactly that.
Result<void> take_order_line_stock(db::Conn& c, const inventory::StockCause& cause, std::string_view line_id, std::int64_t product_id,
                                   std::optional<std::int64_t> sale_unit_id, double quantity, std::int64_t warehouse_id,
                                   std::string_view now) {
  std::vector<sales::StockTake> taken;
  for (const sales::StockTake& take :
       TRY(sales::line_stock_takes(c, product_id, sale_unit_id, quantity))) {
    // The order takes what it held: the bill's stock check came first.
    const inventory::StockStep step =
        TRY(inventory::take_stock(c, inventory::StockPlace{warehouse_id, take.product_id, std::nullopt},
                                  cause, take.quantity, now));
    taken.push_back({take.product_id, 0.0 - step.moved});
  }
  // The line's quantity in its product's own unit as it took stock, which the reports sum.
  const double own_quantity = TRY(inventory::in_own_unit(c, product_id, sale_unit_id, quantity));
  TRY(db::execute(c, "Error guardando el stock descontado",
                  "UPDATE sale_details SET stock_taken_json = ?1, stock_quantity = ?2 WHERE local_id = ?3",
                  json::encode_text(taken), own_quantity, line_id));
  return {};
}

struct OrderLineStock {
  std::string local_id;
  std::int64_t product_id = 0;
  std::optional<std::int64_t> sale_unit_id;
  double quantity = 0;
};
constexpr auto json_record(const OrderLineStock*) { return json::record_of<OrderLineStock>("OrderLineStock"); }

// Unless the shop sells without stock, the order's lines together take no
// more of a product than the warehouse holds: the stock may have fallen
// since the order was taken. A product the warehouse keeps no stock of, or a
// service, is not counted.
Result<void> check_order_stock(db::Conn& c, const std::vector<OrderLineStock>& lines, std::int64_t warehouse_id) {
  if (TRY(sales::read_show_all_products(c)) == 1) return {};
  sales::StockNeeds needs;
  for (const OrderLineStock& l : lines) {
    if (l.quantity > 0) TRY(sales::add_stock_needs(c, needs, l.product_id, l.sale_unit_id, l.quantity));
  }
  for (const auto& [product, need] : needs) {
    const auto stock = TRY(db::query_value<double>(
        c, "Error leyendo stock", "SELECT qte FROM product_warehouses_local WHERE product_id = ?1 AND warehouse_id = ?2",
        product, warehouse_id));
    if (!stock) continue;
    const auto type = TRY(db::query_value<std::string>(
        c, "Error leyendo producto", "SELECT COALESCE(type_product, '') FROM products_local WHERE remote_id = ?1",
        product));
    if (is_service_product_type(type.value_or(""))) continue;
    const auto held = quantity::to_units(*stock), taken = quantity::to_units(need);
    if (held && taken ? *taken > *held : need > *stock) return sales::insufficient_stock(c, product, *stock, need);
  }
  return {};
}

// The order's stock rides on the event that completes it for the cloud: its
// sale.created, or for an order the cloud knows already, the first of the
// payments' events.
Result<void> take_order_stock(db::Conn& c, const PayRestaurantOrderRequest& r, std::int64_t warehouse_id,
                              std::string_view now) {
  const std::string& order = r.sale_local_id;
  const auto remote = TRY(db::query_value<std::int64_t>(c, "Error leyendo la orden",
                                                        "SELECT remote_id FROM sales WHERE local_id = ?1", order));
  const inventory::StockCause cause =
      remote && !r.payments.empty()
          ? inventory::StockCause{"order", order, "payment.created", r.payments.front().local_id}
          : inventory::StockCause{"order", order, "sale.created", {}};
  auto lines = db::read_records<OrderLineStock>(
      c, "SELECT local_id, product_id, sale_unit_id, quantity FROM sale_details WHERE sale_local_id = ?1",
      {std::string(order)});
  if (!lines.ok()) return db::db_error("Error leyendo los platos de la orden", lines.error());
  TRY(check_order_stock(c, *lines, warehouse_id));
  for (const OrderLineStock& l : *lines) {
    TRY(take_order_line_stock(c, cause, l.local_id, l.product_id, l.sale_unit_id, l.quantity, warehouse_id, now));
  }
  return {};
}

// The till's receipt type and client; nothing without either. A client named
// by its local id alone is recorded too: its store credit may have paid the
// bill. Without a receipt type in the request the order keeps its own.
Result<void> store_receipt_and_client(db::Conn& c, const PayRestaurantOrderRequest& r,
                                      const std::optional<std::string>& order_receipt, std::string_view now) {
  std::optional<std::string> client_local;
  if (r.client_local_id && !text::trim_unicode_space(*r.client_local_id).empty()) client_local = r.client_local_id;
  if (!r.receipt_type && !r.client_id && !client_local) return {};
  const std::string receipt = r.receipt_type.value_or(order_receipt.value_or("00"));
  const std::string state = receipt == "01" ? "PENDIENTE" : "CREADA";
  std::int64_t client_id = r.client_id.value_or(0);
  if (client_id <= 0 && client_local) {
    const auto found = TRY(db::query_value<std::int64_t>(
        c, "Error leyendo cliente",
        "SELECT remote_id FROM clients_local WHERE local_id = ?1 AND remote_id IS NOT NULL AND remote_id > 0 "
        "UNION ALL SELECT remote_id FROM remote_mappings WHERE local_id = ?1 AND entity_type = 'client' AND "
        "remote_id > 0 LIMIT 1",
        *client_local));
    if (found) client_id = *found;
  }
  if (client_id > 0 || client_local) {
    TRY(db::execute(c, "Error actualizando cliente/tipo comprobante",
                    "UPDATE sales SET receipt_type = ?1, sri_state = CASE WHEN sri_state IN ('CREADA','PENDIENTE') "
                    "THEN ?2 ELSE sri_state END, client_id = ?3, client_local_id = ?4, updated_at = ?5 "
                    "WHERE local_id = ?6",
                    receipt, state, client_id, client_local, now, r.sale_local_id));
  } else {
    TRY(db::execute(c, "Error actualizando tipo comprobante",
                    "UPDATE sales SET receipt_type = ?1, sri_state = CASE WHEN sri_state IN ('CREADA','PENDIENTE') "
                    "THEN ?2 ELSE sri_state END, updated_at = ?3 WHERE local_id = ?4",
                    receipt, state, now, r.sale_local_id));
  }
  return {};
}

}  // namespace

Result<bool> check_payment_replay(db::Conn& c, std::string_view sale_local_id,
                                  const std::vector<sales::PaymentItem>& payments, std::int64_t empresa_id) {
  std::size_t recorded = 0;
  for (const sales::PaymentItem& p : payments) {
    auto row = db::read_record<RecordedPayment>(
        c,
        "SELECT sale_local_id, empresa_id, montant, payment_method_id, COALESCE(change_amount, 0) AS change_amount "
        "FROM payment_sales WHERE local_id = ?1 AND deleted_at IS NULL",
        {p.local_id});
    if (!row.ok()) return db::db_error("Error leyendo los pagos de la orden", row.error());
    if (!*row) continue;
    const RecordedPayment& r = **row;
    if (r.sale_local_id != sale_local_id || r.empresa_id != empresa_id || !same_amount(r.montant, p.amount) ||
        !same_amount(r.change_amount, p.change) || r.payment_method_id != p.payment_method_id) {
      return Error{"El identificador del pago ya se usó con otros datos. Vuelve a abrir el cobro."};
    }
    ++recorded;
  }
  if (recorded == 0) return false;
  if (recorded == payments.size()) return true;
  return Error{"El cobro contiene pagos ya registrados. Vuelve a abrir la orden."};
}

Result<void> validate_payment_amounts(const std::vector<sales::PaymentItem>& payments, money::Money grand_total) {
  const auto over_total = [&grand_total](std::int64_t paid) {
    return Error{fmt::format("El total cobrado ({}) supera el total de la orden ({}). El excedente en efectivo es "
                             "vuelto, no pago.",
                             money::format_cents(paid), money::format_money(grand_total))};
  };
  std::int64_t paid = 0;
  for (const sales::PaymentItem& p : payments) {
    if (p.amount.cents < 0) return Error{"El monto de un pago no puede ser negativo"};
    // Rounded to cents on acceptance: one that reads 0.00 would be a payment row of nothing.
    if (p.amount.cents == 0) return Error{"El monto del pago debe ser mayor a 0"};
    if (p.change.cents < 0) return Error{std::string(sales::kNegativeChangeRefusal)};
    // A sum beyond 64 bits is over any total.
    if (__builtin_add_overflow(paid, p.amount.cents, &paid)) return over_total(std::numeric_limits<std::int64_t>::max());
  }
  if (!money::at_most_with_allowance(paid, grand_total.cents)) return over_total(paid);
  return {};
}

namespace {

// The order row to pay, refused once it is paid, cancelled or another company's.
Result<OrderState> load_payable_order(db::Conn& c, const std::string& order, std::int64_t empresa_id) {
  auto read = db::read_record<OrderState>(
      c,
      "SELECT empresa_id, statut, deleted_at, COALESCE(warehouse_id, 0) AS warehouse_id, receipt_type, sri_state, "
      "client_local_id, grand_total, restaurant_payment_flow, table_id, remote_ref FROM sales WHERE local_id = ?1",
      {order});
  if (!read.ok()) return db::db_error("Error leyendo orden", read.error());
  if (!*read || (*read)->empresa_id != empresa_id) return Error{"Orden no encontrada"};
  OrderState o = std::move(**read);
  // A second cashier must not pay a paid order again, nor revive a cancelled one.
  if (o.deleted_at || (o.statut != std::optional<std::string>("Ordenado") &&
                       o.statut != std::optional<std::string>("pendiente"))) {
    return Error{std::string(kOrderClosed)};
  }
  return o;
}

// An invoice still to be signed takes the route of its warehouse and RUC.
Result<std::optional<fiscal_routing::SaleFiscalRoute>> order_fiscal_route(db::Conn& c,
                                                                          const PayRestaurantOrderRequest& r,
                                                                          const OrderState& o,
                                                                          std::int64_t empresa_id) {
  const std::string receipt = r.receipt_type ? *r.receipt_type : o.receipt_type.value_or("");
  std::optional<fiscal_routing::SaleFiscalRoute> route;
  if (receipt == "01" && (o.sri_state == std::optional<std::string>("PENDIENTE") ||
                          o.sri_state == std::optional<std::string>("CREADA"))) {
    route = TRY(fiscal_routing::resolve_sale_fiscal_route(c, empresa_id, o.warehouse_id, r.rucadicional_id));
  }
  return route;
}

// The stored total still matches what the cashier saw, and the payments fit
// what the order still owes: what it took before (a payment on its balance)
// is its own.
Result<void> check_order_total(db::Conn& c, const PayRestaurantOrderRequest& r, const OrderState& o) {
  const std::optional<money::Money> stored_total = money::money_of(o.grand_total);
  if (!stored_total) return db::db_error("Error leyendo orden", Error{"Importe no finito o fuera de rango"});
  if (r.expected_grand_total) {
    if (!cents_within(r.expected_grand_total->cents, stored_total->cents, kExpectedTotalSlackCents)) {
      return Error{fmt::format("ORDER_TOTAL_CHANGED:El total de la orden cambió a ${}. Revisa el cobro.",
                               money::format_money(o.grand_total))};
    }
  }
  TRY(validate_payment_amounts(r.payments, TRY(sales::read_sale_owed(c, r.sale_local_id))));
  return {};
}

// The order keeps a usable reference it already has, or is given the next one.
Result<std::string> assign_order_sale_ref(db::Conn& c, const OrderState& o, const std::string& order,
                                          const std::string& now) {
  std::string sale_ref;
  if (const auto kept = sales::usable_sale_ref(o.remote_ref)) {
    sale_ref = *kept;
    // Keeps the sequence above every reference in use.
    TRY(sales::advance_next_sale_ref(c, sale_ref, now));
  } else {
    sale_ref = TRY(sales::allocate_sale_ref(c, now));
    TRY(db::execute(c, "Error asignando secuencial de venta",
                    "UPDATE sales SET remote_ref = ?1, updated_at = ?2 WHERE local_id = ?3", sale_ref, now, order));
  }
  return sale_ref;
}

struct PaymentWriter {
  const std::string& order;
  std::int64_t empresa_id;
  std::int64_t user_id;
  const cash_register::OpenBoxIds& box;
  const std::optional<std::string>& credit_owner;
  const std::string& now;
};

// Writes the payment rows, taking store credit where one pays with it; answers
// the sum paid.
Result<std::int64_t> insert_order_payments(db::Conn& c, const std::vector<sales::PaymentItem>& payments,
                                           const PaymentWriter& w) {
  std::int64_t paid_cents = 0;
  for (const sales::PaymentItem& p : payments) {
    const payment_methods::MethodState method =
        TRY(payment_methods::require_active_payment_method(c, p.payment_method_id));
    TRY(db::execute(c, "Error guardando pago",
                    "INSERT INTO payment_sales (local_id, sale_local_id, empresa_id, user_id, date, payment_method_id, "
                    "bank_account_id, montant, change_amount, notes, nota_pago, payment_group, "
                    "payphone_client_transaction_id, box_id, sync_status, created_at, updated_at) VALUES (?1, ?2, ?3, "
                    "?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, 'local', ?15, ?15)",
                    p.local_id, w.order, w.empresa_id, w.user_id, p.date, p.payment_method_id, p.bank_account_id,
                    p.amount, p.change, p.notes, p.nota_pago, p.payment_group, p.payphone_client_transaction_id,
                    w.box.local_id, w.now));
    if (payment_methods::is_store_credit_tipo_pago(method.tipo_pago)) {
      if (p.change.cents != 0) return Error{"Saldo a favor no admite vuelto"};
      const std::string client = TRY(advances::ensure_client_may_use_store_credit(c, w.credit_owner));
      TRY(advances::consume_advance_balance(c, advances::CreditUse{.entity_type = "client",
                                                                   .entity_local_id = client,
                                                                   .amount = p.amount.amount(),
                                                                   .reference_kind = "sale",
                                                                   .reference_local_id = w.order,
                                                                   .empresa_id = w.empresa_id,
                                                                   .user_id = w.user_id,
                                                                   .date = w.now}));
    }
    // validate_payment_amounts has seen the sum fit.
    paid_cents += p.amount.cents;
  }
  return paid_cents;
}

// The order becomes a completed sale of the payer, dated when it is paid so
// it is a sale of the box the payer has open: state, paid amount (its
// earlier payments and these), table, stock, credit terms, receipt and client.
Result<void> complete_paid_order(db::Conn& c, const PayRestaurantOrderRequest& r, const OrderState& o,
                                 std::int64_t empresa_id, std::int64_t user_id, std::int64_t paid_cents,
                                 const std::string& now) {
  const std::string& order = r.sale_local_id;
  if (o.restaurant_payment_flow == std::optional<std::string>("prepaid")) {
    TRY(db::execute(c, "Error finalizando orden",
                    "UPDATE sales SET statut = 'completed', user_id = ?1, date = ?2, updated_at = ?2 WHERE local_id = ?3",
                    user_id, now, order));
  } else {
    TRY(db::execute(c, "Error finalizando orden",
                    "UPDATE sales SET statut = 'completed', user_id = ?1, kitchen_status = 'ready', is_cooking = 0, "
                    "date = ?2, updated_at = ?2 WHERE local_id = ?3",
                    user_id, now, order));
  }
  TRY(sales::apply_sale_paid_change(c, order, money::Money{paid_cents}, now, "Error finalizando orden"));
  if (o.table_id) TRY(store_table_occupancy(c, empresa_id, *o.table_id, now));
  TRY(take_order_stock(c, r, o.warehouse_id, now));
  if (r.credit) {
    TRY(db::execute(c, "Error guardando credito",
                    "UPDATE sales SET credit_type = ?1, due_date = ?2, installments = ?3, installment_period = ?4, "
                    "updated_at = ?5 WHERE local_id = ?6",
                    r.credit->credit_type, r.credit->due_date, r.credit->installments, r.credit->installment_period,
                    now, order));
  }
  TRY(store_receipt_and_client(c, r, o.receipt_type, now));
  return {};
}

Result<void> store_order_fiscal_route(db::Conn& c, const fiscal_routing::SaleFiscalRoute& route,
                                      const std::string& order, const std::string& now) {
  TRY(db::execute(c, "Error guardando la ruta fiscal de la orden",
                  "UPDATE sales SET rucadicional_id = ?1, invoice_emission_mode = ?2, establecimiento_id = ?3, "
                  "ptoemision_id = ?4, establecimiento_code = ?5, pto_emision_code = ?6, dir_establecimiento = ?7, "
                  "updated_at = ?8 WHERE local_id = ?9 AND sri_state IN ('CREADA', 'PENDIENTE')",
                  route.rucadicional_id, route.invoice_emission_mode, route.establecimiento_id,
                  route.ptoemision_id, route.establecimiento_code, route.pto_emision_code,
                  route.dir_establecimiento, now, order));
  return {};
}

}  // namespace

Result<std::string> finalize_restaurant_payment(const RequestCtx& ctx, db::Conn& c,
                                                const PayRestaurantOrderRequest& r) {
  const std::string now = time::now_rfc3339();
  const std::string& order = r.sale_local_id;
  const std::int64_t empresa_id = TRY(order_company(ctx, c));
  const std::int64_t user_id = TRY(read_current_user_id(ctx, c));
  TRY(cash_register::require_open_box(c, user_id, "realizar una venta"));
  const cash_register::OpenBoxIds box = TRY(cash_register::current_open_box_ids(c, user_id));

  const auto exists = TRY(db::query_exists(c, "Error leyendo orden", "SELECT 1 FROM sales WHERE local_id = ?1", order));
  if (!exists) return Error{"Orden no encontrada"};
  if (TRY(check_payment_replay(c, order, r.payments, empresa_id))) return order;

  const OrderState o = TRY(load_payable_order(c, order, empresa_id));
  TRY(check_source_holds_its_accounts(c, order, SourceChange::Closed));
  const auto route = TRY(order_fiscal_route(c, r, o, empresa_id));
  const std::optional<std::string> credit_owner = r.client_local_id ? r.client_local_id : o.client_local_id;
  TRY(check_order_total(c, r, o));
  const std::string sale_ref = TRY(assign_order_sale_ref(c, o, order, now));
  const std::int64_t paid_cents =
      TRY(insert_order_payments(c, r.payments, PaymentWriter{order, empresa_id, user_id, box, credit_owner, now}));
  TRY(complete_paid_order(c, r, o, empresa_id, user_id, paid_cents, now));
  if (route) TRY(store_order_fiscal_route(c, *route, order, now));
  TRY(queue_paid_order_events(c, PaidOrderEvents{r, empresa_id, user_id, box, sale_ref, now}));
  return order;
}

Result<std::string> pay_restaurant_order(const RequestCtx& ctx, db::Database& db,
                                         PayRestaurantOrderRequest request) {
  TRY(text::check_text_bounds({
      {"El identificador de la orden", request.sale_local_id, text::kIdBound},
      {"El identificador del equipo", request.device_id, text::kIdBound},
      {"El tipo de comprobante", text::bounded_view(request.receipt_type), text::kLabelBound},
      {"El identificador del cliente", text::bounded_view(request.client_local_id), text::kIdBound},
  }));
  for (const auto& payment : request.payments) TRY(sales::payment_text_bounds(payment));
  auto g = db.lock();
  db::Conn& c = g.conn();
  TRY(order_company(ctx, c));
  TRY(check_order_right(ctx, c, kCheckoutRight));
  auto tx = g.begin_immediate();
  if (!tx.ok()) return db::db_error("Inicio de cobro", tx.error());
  TRY(refuse_pedidosya_order(c, request.sale_local_id, TRY(order_company(ctx, c))));
  std::string paid = TRY(finalize_restaurant_payment(ctx, c, request));
  TRY(tx->commit("Confirmar cobro"));
  return paid;
}

}  // namespace mq::restaurant
