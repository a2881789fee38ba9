// A purchase recorded at once: header, lines raising stock, lots and cost,
// and the payments made with it, all in one transaction.
#include <fmt/format.h>

#include "commands/accounts/purchases/operations.hpp"
#include "commands/accounts/purchases/purchases.hpp"
#include "commands/cash/advances/advances.hpp"
#include "commands/cash/cash_register/cash_register.hpp"
#include "commands/catalog/inventory/inventory.hpp"
#include "commands/company/payment_methods/payment_methods.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/money/money.hpp"
#include "core/text/text_bound.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/provisional_ids.hpp"
#include "sync_outbox/local_id.hpp"
#include "warehouse_catalog/warehouse_catalog.hpp"

namespace mq::purchases {

namespace {

// Also the guard for reading product_id: code that dereferences it does so only after this
// returned true. An absent product and product 0 count alike as no goods, and the deletion skips
// lines by the same rule.
bool is_stock_line(const PurchaseDetailInput& line) {
  return line.product_id && *line.product_id != 0 && !line.is_service;
}

// The refusal of a purchase's text longer than its use allows.
Result<void> purchase_text_bounds(const CreatePurchaseRequest& r) {
  using text::bounded_view;
  // The first text over its bound ends the check, and its label goes into the refusal. This runs
  // before the database is read, so an oversized request costs no queries.
  TRY(text::check_text_bounds({
      {"El identificador del proveedor", bounded_view(r.supplier_local_id), text::kIdBound},
      {"La fecha de la compra", r.date, text::kLabelBound},
      {"El número de factura de la compra", bounded_view(r.invoice_number), text::kCodeBound},
      {"La nota de la compra", bounded_view(r.notes), text::kNoteBound},
      {"El tipo de comprobante de la compra", bounded_view(r.receipt_type), text::kLabelBound},
      {"El número de autorización de la compra", bounded_view(r.authorization_number), text::kCodeBound},
  }));
  for (const auto& line : r.details) {
    TRY(text::check_text_bounds({
        {"El método de impuesto de la línea", line.tax_method, text::kLabelBound},
        {"El nombre del producto de la línea", bounded_view(line.product_name), text::kProductNameBound},
        {"El código del producto de la línea", bounded_view(line.product_code), text::kCodeBound},
        {"El tipo de gasto de la línea", bounded_view(line.type_expense), text::kLabelBound},
        {"El lote de la línea", bounded_view(line.lote), text::kCodeBound},
        {"La fecha de vencimiento de la línea", bounded_view(line.expiration_date), text::kLabelBound},
    }));
  }
  for (const auto& payment : r.payments) {
    TRY(text::check_text_bounds({{"La nota del pago", bounded_view(payment.notes), text::kNoteBound}}));
  }
  return success();
}

// What is settled once before writing and then shared by the header, the lines and the payments,
// so that they agree on id, company, user and time.
struct NewPurchase {
  std::string local_id;
  std::int64_t empresa_id = 0;
  std::int64_t user_id = 0;
  std::string now;
  double paid = 0;
  std::string_view status;
  // Set only when something is paid. A payment row needs an amount above 0, which makes the paid
  // sum positive too, so no payment row is written without its box.
  std::optional<std::string> box_id;
};

// Writes the line first, then for goods the stock, the lot and the product's cost. It relies on
// the caller's savepoint: a failure halfway leaves earlier writes for that to undo.
Result<void> write_purchase_line(db::Conn& c, const CreatePurchaseRequest& request, const NewPurchase& p,
                                 const PurchaseDetailInput& line, const std::optional<inventory::Lot>& lot) {
  const std::int64_t product_id = line.product_id.value_or(0);
  // Converted once, by the factor in force now, and kept with the line: its
  // deletion takes back what it stocked whatever the unit says by then.
  std::optional<double> stocked;
  // With a unit of 12 pieces, a quantity of 3 is kept as 3 beside a stock_quantity of 36. Should
  // the unit later become 10, the deletion still takes back 36. Lines that are not goods keep
  // NULL.
  if (is_stock_line(line)) {
    auto converted = purchase_qty_in_base_units(c, product_id, line.purchase_unit_id, line.quantity);
    if (!converted.ok()) return db::db_error("Error actualizando stock", converted.error());
    stocked = *converted;
  }
  TRY(db::execute(c, "Error guardando detalle",
                  "INSERT INTO purchase_details_local (local_id, purchase_local_id, empresa_id, product_id, quantity, "
                  "cost, tax_percent, tax_method, discount, total, product_name, product_code, created_at, "
                  "is_service, expense_category_id, type_expense, purchase_unit_id, stock_quantity) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)",
                  sync_outbox::new_local_id(), p.local_id, p.empresa_id, product_id, line.quantity, line.cost,
                  line.tax_percent, line.tax_method, line.discount, line.total, line.product_name, line.product_code,
                  p.now, line.is_service, line.expense_category_id, line.type_expense, line.purchase_unit_id, stocked));
  // Services and lines without a product end here: they touch no stock, lot or cost.
  if (!stocked) return {};
  const double quantity = *stocked;
  // The cause must stay "purchase" with this id: the deletion searches the stock movements by that
  // pair to learn whether the cloud was told of them.
  TRY(inventory::give_stock(c, inventory::StockPlace{request.warehouse_id, product_id, p.empresa_id},
                            inventory::StockCause{"purchase", p.local_id, {}}, quantity, p.now, true));
  // The lot grows by the quantity in base units, the same figure the stock was given, so the two
  // stay comparable.
  if (lot) {
    auto added = inventory::add_lot_quantity(c, product_id, lot->code, lot->expiration_date, quantity, p.now);
    if (!added.ok()) return db::db_error("Error registrando lote en compra", added.error());
  }
  // A line at cost 0, such as goods received free, leaves the product's cost as it was. Otherwise
  // the cost is brought down to the base unit: 24.00 for a unit of 12 gives 2.00. If a product
  // appears on two lines with a cost, the later one stays.
  if (line.cost > 0) {
    auto cost = purchase_cost_per_base_unit(c, product_id, line.purchase_unit_id, line.cost);
    if (!cost.ok()) return db::db_error("Error actualizando costo", cost.error());
    // The cloud keeps no book of a purchase's cost: a pulled product carries
    // it held by the version it was bought over, as an edit made here.
    TRY(db::execute(c, "Error actualizando costo",
                    "UPDATE products_local SET cost = ?1, updated_at = ?2, " MQ_HELD_OVER_CLOUD_VERSION
                    " WHERE remote_id = ?3",
                    *cost, p.now, product_id));
  }
  return {};
}

// The row carries the purchase's own date, while credit used is dated with the current time. A
// payment without a note takes the purchase's note; an empty note counts as given and is kept.
Result<void> write_purchase_payment(db::Conn& c, const CreatePurchaseRequest& request, const NewPurchase& p,
                                    const PurchasePaymentInput& payment) {
  TRY(db::execute(c, "Error guardando pago",
                  "INSERT INTO payment_purchases_local (local_id, purchase_local_id, empresa_id, date, "
                  "payment_method_id, bank_account_id, montant, notes, sync_status, created_at, box_id) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'local', ?9, ?10)",
                  sync_outbox::new_local_id(), p.local_id, p.empresa_id, request.date, payment.payment_method_id,
                  payment.bank_account_id, payment.amount, payment.notes ? payment.notes : request.notes, p.now,
                  p.box_id));
  const std::string kind = TRY(purchase_method_tipo_pago(c, payment.payment_method_id));
  // Other kinds of payment are finished with their row. Store credit must also come off what the
  // supplier holds for the shop, which is why a supplier has to exist from here on.
  if (!payment_methods::is_store_credit_tipo_pago(kind)) return {};
  const std::string supplier = TRY(advances::ensure_supplier_exists(c, request.supplier_local_id));
  // The movement refers to the purchase, not to the payment row. The deletion finds it by this
  // kind and id to give the credit back, so changing either would leave the credit consumed.
  return advances::consume_advance_balance(
      c, advances::CreditUse{.entity_type = "supplier",
                             .entity_local_id = supplier,
                             .amount = payment.amount.amount(),
                             .reference_kind = "purchase",
                             .reference_local_id = p.local_id,
                             .empresa_id = p.empresa_id,
                             .user_id = p.user_id,
                             .date = p.now});
}

}  // namespace

// Takes the lock and passes on to create_purchase_on. An empty purchase is refused before waiting
// for the lock.
Result<CreatePurchaseResult> create_purchase(const RequestCtx& ctx, db::Database& db, CreatePurchaseRequest request) {
  if (request.details.empty()) return Error{"La compra debe tener al menos un producto"};
  auto g = db.lock();
  return create_purchase_on(ctx, g, request);
}

// For callers that already hold the lock. Every refusal that depends on the request, the session,
// the box or the expiries comes before the savepoint.
Result<CreatePurchaseResult> create_purchase_on(const RequestCtx& ctx, db::Guard& g,
                                                const CreatePurchaseRequest& request) {
  // Repeated here because this function can be called without going through create_purchase.
  if (request.details.empty()) return Error{"La compra debe tener al menos un producto"};
  TRY(purchase_text_bounds(request));
  db::Conn& c = g.conn();
  if (!TRY(has_permission(ctx, c, "Purchases_add"))) return Error{"No tienes permiso para registrar compras."};
  NewPurchase p;
  p.now = time::now_rfc3339();
  p.empresa_id = TRY(read_current_empresa_id(ctx, c));
  if (p.empresa_id == 0) return Error{"Sin sesion activa"};
  p.user_id = TRY(read_current_user_id(ctx, c));
  TRY(warehouse_catalog::ensure_transactional_warehouse(c, p.empresa_id, p.user_id, request.warehouse_id));
  if (request.grand_total.cents < 0) return Error{"El total de la compra no puede ser negativo."};
  // A negative payment would count in the paid amount without a payment row
  // standing behind it. The payments are summed and compared in cents: a
  // cent over the total is taken, more is not.
  std::int64_t paid_cents = 0;
  for (const auto& payment : request.payments) {
    // The sign is tested first, so only amounts of 0 or more are added. The builtin stores the sum
    // and reports an overflow, which gets the same refusal as a negative amount.
    if (payment.amount.cents < 0 || __builtin_add_overflow(paid_cents, payment.amount.cents, &paid_cents)) {
      return Error{"El monto de cada pago debe ser mayor o igual a 0"};
    }
  }
  for (const auto& payment : request.payments) {
    // A payment of 0 is let through with whatever method it names, since it gets no row.
    if (payment.amount.cents > 0) TRY(payment_methods::require_active_payment_method(c, payment.payment_method_id));
  }
  // Converted from the finished sum in cents, so adding 0.10 and 0.20 carries no floating-point
  // remainder into the stored amount.
  p.paid = money::from_cents(paid_cents);
  // On a total of 100.00, payments of 100.01 pass and are stored as 100.01, while 100.02 is
  // refused.
  if (!money::at_most_with_allowance(paid_cents, request.grand_total.cents)) {
    return Error{fmt::format("La suma de los pagos ({}) supera el total de la compra ({}).",
                             money::format_cents(paid_cents), money::format_money(request.grand_total))};
  }
  // An open box is required for whatever is paid, by any method, store credit included. A purchase
  // left wholly on credit needs none.
  if (p.paid > 0) {
    p.box_id = TRY(cash_register::require_open_box(c, p.user_id, "registrar el pago de una compra"));
  }
  p.status = purchase_payment_status(money::money_of_cents(paid_cents), request.grand_total);
  p.local_id = sync_outbox::new_local_id();
  // Every expiry is checked before anything is written.
  std::vector<std::optional<inventory::Lot>> lots(request.details.size());
  // lots runs parallel to the details: entry i belongs to line i and stays empty for a line that
  // is not goods. The write loop below counts on that pairing.
  for (std::size_t i = 0; i < request.details.size(); ++i) {
    const auto& line = request.details[i];
    if (is_stock_line(line)) {
      lots[i] = TRY(inventory::require_expiration_date(c, *line.product_id, line.lote, line.expiration_date));
    }
  }

  // A savepoint can nest, so this also works inside a wider transaction of the caller. Each early
  // return before the commit drops the header, lines, stock and payments together.
  auto tx = TRY(g.savepoint("create_purchase"));
  // The invoice number fills both ref and invoice_number through ?6. A request without a receipt
  // type is stored as "00".
  TRY(db::execute(c, "Error guardando compra",
                  "INSERT INTO purchases_local (local_id, remote_id, empresa_id, user_id, warehouse_id, "
                  "supplier_local_id, ref, invoice_number, sub_total, tax_net, grand_total, discount, shipping, "
                  "paid_amount, payment_statut, is_xml, notes, sync_status, date, created_at, updated_at, "
                  "receipt_type, authorization_number) VALUES (?1, NULL, ?2, ?3, ?4, ?5, ?6, ?6, ?7, ?8, ?9, ?10, "
                  "?11, ?12, ?13, ?14, ?15, 'local', ?16, ?17, ?17, ?18, ?19)",
                  p.local_id, p.empresa_id, p.user_id, request.warehouse_id, request.supplier_local_id,
                  request.invoice_number, request.sub_total, request.tax_net, request.grand_total, request.discount,
                  request.shipping, p.paid, p.status, request.is_xml, request.notes, request.date, p.now,
                  request.receipt_type.value_or("00"), request.authorization_number));
  for (std::size_t i = 0; i < request.details.size(); ++i) {
    TRY(write_purchase_line(c, request, p, request.details[i], lots[i]));
  }
  for (const auto& payment : request.payments) {
    // A payment that rounds to 0.00 counts in the paid amount and gets no row.
    if (payment.amount.cents > 0) TRY(write_purchase_payment(c, request, p, payment));
  }
  TRY(tx.commit("Error guardando la compra"));
  // The status is copied into a string of its own here, as the purchase in progress holds only a
  // view of it.
  return CreatePurchaseResult{p.local_id, request.grand_total.amount(), std::string(p.status)};
}

}  // namespace mq::purchases
