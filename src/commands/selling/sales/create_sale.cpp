// Creating a sale from the cart: the checks in their fixed order, then the
// header row, its lines, payments, links and the `sale.created` event, all
// in one savepoint so that a refused or failed sale leaves nothing behind,
// the reference counter included.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cloud/device_id.hpp"
#include "commands/cash/cash_register/cash_register.hpp"
#include "commands/catalog/sale_line_cost/sale_line_cost.hpp"
#include "commands/company/fiscal_routing/fiscal_routing.hpp"
#include "commands/selling/clients/clients.hpp"
#include "commands/selling/quotations/quotations.hpp"
#include "commands/selling/sales/operations.hpp"
#include "commands/selling/sales/sale_creation.hpp"
#include "commands/selling/workshop/workshop.hpp"
#include "core/command/session.hpp"
#include "core/crypto/sha256.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/decode.hpp"
#include "core/json/encode.hpp"
#include "core/json/writer.hpp"
#include "core/log/log.hpp"
#include "core/money/money.hpp"
#include "core/text/text_bound.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "sync_outbox/local_id.hpp"
#include "warehouse_catalog/warehouse_catalog.hpp"

namespace mq::sales {

namespace {

constexpr std::string_view kSalesLogTarget = "app_lib::commands::sales";
constexpr money::Money kFinalConsumerLimit = money::money_of_cents(5000);

// The session row's company, whoever the request acts for: from the
// request's own read of the row when it made one.
Result<std::int64_t> session_row_company(db::Conn& c, const RequestSession& session) {
  const auto empresa = session.row_read
                           ? session.row_empresa_id
                           : TRY(db::query_value<std::int64_t>(c, "Error leyendo sesión",
                                                               "SELECT empresa_id FROM auth_session WHERE id = 1"));
  if (!empresa) {
    log::error(kSalesLogTarget, "create_sale: sin sesión activa");
    return Error{"Sin sesion activa"};
  }
  return *empresa;
}

// Each line's product, read once for all its checks and writes, and the
// line's cost from it.
struct SaleLineReads {
  std::vector<LineProduct> products;
  std::vector<sale_line_cost::LineCost> costs;
};

Result<SaleLineReads> read_sale_lines(db::Conn& c, std::int64_t empresa_id, std::int64_t warehouse_id,
                                      bool includes_tax, const std::vector<SaleDetailItem>& details) {
  SaleLineReads reads;
  if (details.empty()) return reads;
  reads.products.reserve(details.size());
  reads.costs.reserve(details.size());
  std::vector<LineKey> keys;
  keys.reserve(details.size());
  for (const SaleDetailItem& d : details) keys.push_back({d.product_id, d.sale_unit_id});
  std::vector<std::optional<LineProduct>> read = TRY(read_line_products(c, empresa_id, warehouse_id, keys));
  for (std::size_t i = 0; i < details.size(); ++i) {
    const SaleDetailItem& d = details[i];
    if (!read[i]) return Error{std::string(kUnreadLineProduct)};
    reads.products.push_back(std::move(*read[i]));
    reads.costs.push_back(TRY(sale_line_cost::resolve_product_unit_cost_with(
        c, includes_tax, empresa_id, d.product_id, reads.products.back().catalogue, d.sale_unit_id, d.unit_cost,
        d.quantity, d.tax_percent, d.type_product.value_or(""))));
  }
  return reads;
}

// The request as one digest: its decoded values, so two forms of the same
// request (numbers as text, keys in another order) are the same request.
// Written straight from the record, without building a JSON value.
std::string request_digest(const CreateSaleRequest& request) {
  return crypto::sha256_hex(json::encode_text(request));
}

// The digest as sales stored before it was written from the record: the
// value form, keys sorted. A retry of such a sale still matches.
std::string sorted_request_digest(const CreateSaleRequest& request) {
  return crypto::sha256_hex(json::write_value(json::encode(request)));
}

// A sale already stored under the request's id: its first answer when the
// request is the same, a refusal when it is another; none when the id is new.
Result<std::optional<SaleItem>> stored_sale_of_retry(db::Conn& c, const CreateSaleRequest& request) {
  constexpr std::string_view kContext = "Error leyendo la venta ya guardada";
  const std::string& id = request.sale.local_id;
  // One look: the sale's row, and its digest row when it has one.
  auto st = c.prepare(
      "SELECT d.request_sha256, d.answer_json FROM sales s LEFT JOIN sale_request_digests d "
      "ON d.sale_local_id = s.local_id WHERE s.local_id = ?1 LIMIT 1");
  if (!st.ok()) return db::db_error(kContext, st.error());
  st->bind(1, id);
  const auto row = st->step();
  if (!row.ok()) return db::db_error(kContext, row.error());
  if (!*row) return std::nullopt;
  const std::optional<std::string> digest = st->is_null(0) ? std::nullopt : std::optional{st->text(0)};
  const std::optional<std::string> answer = st->is_null(1) ? std::nullopt : std::optional{st->text(1)};
  if (!answer || !digest || (*digest != request_digest(request) && *digest != sorted_request_digest(request))) {
    return Error{fmt::format(
        "Ya existe una venta guardada con el identificador {} y otro contenido. Revisa la venta guardada antes de "
        "cobrarla de nuevo.",
        id)};
  }
  auto parsed = json::parse(*answer);
  if (!parsed.ok()) return Error{fmt::format("{}: {}", kContext, parsed.error().message)};
  return std::optional<SaleItem>{TRY(json::decode_prefixed<SaleItem>(*parsed, "Error leyendo la venta ya guardada: "))};
}

void apply_fiscal_route(SaleItem& sale, fiscal_routing::SaleFiscalRoute route) {
  sale.rucadicional_id = route.rucadicional_id;
  sale.invoice_emission_mode = std::move(route.invoice_emission_mode);
  sale.establecimiento_id = route.establecimiento_id;
  sale.ptoemision_id = route.ptoemision_id;
  sale.establecimiento_code = std::move(route.establecimiento_code);
  sale.pto_emision_code = std::move(route.pto_emision_code);
  sale.dir_establecimiento = std::move(route.dir_establecimiento);
}

bool is_known_receipt_type(std::string_view type) {
  return type == "00" || type == "01" || type == "02" || type == "03" || type == "04";
}

Result<void> check_final_consumer_limit(db::Conn& c, const SaleItem& sale) {
  if (sale.receipt_type != "01") return {};
  const clients::BuyerIdentity buyer =
      TRY(clients::load_client_identity(c, sale.client_id, sale.client_local_id, std::nullopt));
  if (clients::is_consumidor_final(json::encode(buyer)) &&
      sale.grand_total > kFinalConsumerLimit) {
    return Error{fmt::format("Los comprobantes para consumidor final no pueden emitirse por más de ${}. "
                             "Selecciona un cliente con cédula o RUC.",
                             money::format_money(kFinalConsumerLimit))};
  }
  return {};
}

// The sum of the lines' totals is `lines_sum`, in cents. Each line's stock is
// checked against what the whole cart takes of its products, so two lines of
// one product cannot each pass on the same units; a line of no positive
// quantity adds nothing, as it is refused when its turn comes. What the
// company's open orders hold of the warehouse's stock is theirs.
Result<void> check_sale_lines(db::Conn& c, const SaleItem& sale, const std::vector<SaleDetailItem>& details,
                              const std::vector<LineProduct>& products, std::int64_t skip_stock,
                              std::int64_t empresa_id, std::int64_t& lines_sum) {
  StockNeeds needs, held;
  if (skip_stock != 1) {
    for (std::size_t i = 0; i < details.size(); ++i) {
      const SaleDetailItem& d = details[i];
      if (d.quantity > 0) {
        TRY(add_stock_needs_of_type(c, needs, d.product_id, products[i].type_product, d.sale_unit_id, d.quantity));
      }
    }
    held = TRY(stock_held_by_open_orders(c, empresa_id, sale.warehouse_id, std::nullopt, needs));
  }
  for (std::size_t i = 0; i < details.size(); ++i) {
    const SaleDetailItem& d = details[i];
    if (!(d.quantity > 0)) return Error{"La cantidad debe ser mayor a 0"};
    TRY(validate_read_line_stock(c, sale.warehouse_id, d.product_id, products[i], d.product_name, skip_stock, needs,
                                 held));
    const std::string name = d.product_name.value_or("");
    if (d.discount_method == "1" && d.discount > 100) {
      return Error{fmt::format("El descuento porcentual no puede superar el 100% en producto '{}'", name)};
    }
    const std::int64_t discount = d.discount_net.cents;
    if (d.snapshot_base_original &&
        !money::at_most_with_allowance(discount, money::to_cents(*d.snapshot_base_original).value_or(0))) {
      return Error{fmt::format("El descuento no puede superar el subtotal en producto '{}'", name)};
    }
    if (d.subtotal.cents < -1 || d.total_price.cents < -1) {
      return Error{fmt::format("La línea del producto '{}' quedó negativa; revisa el descuento", name)};
    }
    if (__builtin_add_overflow(lines_sum, d.total_price.cents, &lines_sum)) {
      return Error{"Los importes de la venta no son válidos."};
    }
  }
  return {};
}

// Compared in cents, with the amounts as rounded on acceptance. The sale's
// total becomes its lines' sum; the payments are checked against it.
// Answers what they pay, in cents.
Result<std::int64_t> check_totals_and_payments(db::Conn& c, SaleItem& sale, const std::vector<PaymentItem>& payments,
                                       std::int64_t lines_sum, std::size_t line_count) {
  const std::int64_t header_total = sale.grand_total.cents;
  const std::int64_t total = TRY(total_of_lines(lines_sum, line_count, header_total, sale.shipping.cents));
  sale.grand_total = money::money_of_cents(total);
  if (total < 0) return Error{"El total de la venta no puede ser negativo (revisa el descuento global)."};
  std::int64_t paid = 0;
  for (const PaymentItem& p : payments) {
    if (p.amount.cents < 0) return Error{"El monto de un pago no puede ser negativo"};
    // Rounded to cents on acceptance: one that reads 0.00 would be a payment row of nothing.
    if (p.amount.cents == 0) return Error{"El monto del pago debe ser mayor a 0"};
    // Change is what was handed over above the amount: never below 0.00.
    if (p.change.cents < 0) return Error{std::string(kNegativeChangeRefusal)};
    if (__builtin_add_overflow(paid, p.amount.cents, &paid)) return Error{"Los importes de la venta no son válidos."};
  }
  if (!money::at_most_with_allowance(paid, total)) {
    return Error{fmt::format("El total cobrado ({}) supera el total de la venta ({}). El excedente en efectivo "
                             "es vuelto, no pago.",
                             money::format_cents(paid), money::format_cents(total))};
  }
  if (sale_payment_state(money::Money{total}, money::Money{paid}) == "paid") return paid;
  const auto credit = TRY(db::query_value<std::int64_t>(
      c, "Error leyendo cliente", "SELECT COALESCE(is_credit_available, 0) FROM clients_local WHERE remote_id = ?1",
      sale.client_id));
  if (credit != 0) return paid;
  // The page charged its own header, which the lines' sum now replaces: say
  // so, rather than speak of credit the cashier never asked for.
  if (paid >= header_total) {
    return Error{fmt::format("El total de la venta es {} (la suma de sus líneas) y lo cobrado ({}) no lo cubre.",
                             money::format_cents(total), money::format_cents(paid))};
  }
  return Error{"El cliente no tiene credito disponible para ventas a credito"};
}

// A line's net and VAT, each rounded on its own when the page sent them
// unrounded, may miss its total by a cent: the VAT is then the total less the
// net, so the stored line adds up. A line further off is kept as sent.
void round_line_once(SaleDetailItem& d) {
  std::int64_t parts = 0, off = 0;
  if (__builtin_add_overflow(d.subtotal.cents, d.taxe.cents, &parts) ||
      __builtin_sub_overflow(parts, d.total_price.cents, &off)) {
    return;
  }
  if ((off == 1 || off == -1) && d.subtotal.cents <= d.total_price.cents) {
    d.taxe = money::money_of_cents(d.total_price.cents - d.subtotal.cents);
  }
}

// The client's cloud id when the page sent none: its own row first, then the
// mapping the push recorded.
Result<std::int64_t> resolved_client_id(db::Conn& c, const SaleItem& sale) {
  if (sale.client_id >= 1 || !sale.client_local_id) return sale.client_id;
  constexpr std::string_view kClientContext = "Error leyendo cliente";
  const auto own = TRY(db::query_value<std::int64_t>(
      c, kClientContext, "SELECT remote_id FROM clients_local WHERE local_id = ?1 AND remote_id > 0",
      *sale.client_local_id));
  if (own) return *own;
  const auto mapped = TRY(db::query_value<std::int64_t>(
      c, kClientContext,
      "SELECT remote_id FROM remote_mappings WHERE local_id = ?1 AND entity_type = 'client' AND remote_id > 0",
      *sale.client_local_id));
  return mapped.value_or(sale.client_id);
}

// The row whole in one write: its payments' amount and state, computed from
// the payments before they are stored, and the terminal it was made on.
Result<void> insert_sale_row(db::Conn& c, const SaleWrite& w, const SaleItem& sale, std::string_view origin_device,
                             const SalePaidState& paid, const std::optional<std::string>& terminal) {
  const std::string_view sri_state = sale.receipt_type == "01" ? "PENDIENTE" : "CREADA";
  TRY(db::execute(
      c, "Error creando venta",
      "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, client_local_id, date, receipt_type, "
      "sri_state, origin_device_id, sub_total, tax_net, grand_total, tax_rate, discount, shipping, paid_amount, "
      "payment_statut, notes, calculation_snapshot_json, pharmacy_savings, credit_type, due_date, installments, "
      "installment_period, rucadicional_id, invoice_emission_mode, establecimiento_id, ptoemision_id, "
      "establecimiento_code, pto_emision_code, dir_establecimiento, work_order_local_id, quotation_local_id, "
      "remote_ref, terminal_device_id, sync_status, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
      "?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?34, ?35, ?17, ?18, 0, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, "
      "?28, ?29, ?30, ?31, ?32, ?36, 'local', ?33, ?33)",
      sale.local_id, w.empresa_id, w.acting_user, sale.warehouse_id, sale.client_id, sale.client_local_id, sale.date,
      sale.receipt_type, sri_state, origin_device, sale.sub_total, sale.tax_net, sale.grand_total, sale.tax_rate,
      sale.discount, sale.shipping, sale.notes, sale.calculation_snapshot_json, sale.credit_type, sale.due_date,
      sale.installments, sale.installment_period, sale.rucadicional_id, sale.invoice_emission_mode,
      sale.establecimiento_id, sale.ptoemision_id, sale.establecimiento_code, sale.pto_emision_code,
      sale.dir_establecimiento, sale.work_order_local_id, sale.quotation_local_id, sale.remote_ref, w.now,
      paid.paid_amount, paid.payment_statut, terminal));
  return {};
}

// The event's device: the request's when not blank, written as sent.
Result<std::string> sale_event_device(db::Conn& c, const CreateSaleRequest& request) {
  if (!text::trim_unicode_space(request.device_id).empty()) return request.device_id;
  return cloud::current_device_id(c);
}

}  // namespace

Result<std::int64_t> total_of_lines(std::int64_t lines_sum, std::size_t line_count, std::int64_t total,
                                    std::int64_t shipping) {
  // Two cents, or half a cent for each line and the header the page rounded
  // on its own when that is more, so honest carts of many lines pass.
  const __int128 slack = std::max<__int128>(2, (static_cast<__int128>(line_count) + 2) / 2);
  // Wide enough that no pair of 64-bit sums overflows.
  const auto distance = [](__int128 a, __int128 b) { return a > b ? a - b : b - a; };
  const __int128 with_shipping = static_cast<__int128>(lines_sum) + shipping;
  const __int128 difference = distance(lines_sum, total);
  const __int128 shipped_difference = distance(with_shipping, total);
  if (difference > slack && shipped_difference > slack) {
    return Error{fmt::format("Inconsistencia en totales: calculado {} vs recibido {} (diferencia {})",
                             money::format_cents(lines_sum), money::format_cents(total),
                             money::format_decimal(static_cast<double>(difference) / 100, 2))};
  }
  if (shipped_difference > difference || with_shipping > std::numeric_limits<std::int64_t>::max() ||
      with_shipping < std::numeric_limits<std::int64_t>::min()) return lines_sum;
  return static_cast<std::int64_t>(with_shipping);
}

namespace {

// The refusal of a sale's text longer than its use allows. The calculation
// snapshot is the page's JSON document of the sale, as long as its lines.
Result<void> sale_text_bounds(const CreateSaleRequest& r) {
  using text::bounded_view;
  const SaleItem& s = r.sale;
  TRY(text::check_text_bounds({
      {"El identificador de la venta", s.local_id, text::kIdBound},
      {"La fecha de la venta", s.date, text::kLabelBound},
      {"El tipo de comprobante", s.receipt_type, text::kLabelBound},
      {"La nota de la venta", bounded_view(s.notes), text::kNoteBound},
      {"El cálculo de la venta", s.calculation_snapshot_json, text::kDocumentBound},
      {"El tipo de crédito", bounded_view(s.credit_type), text::kLabelBound},
      {"La fecha de vencimiento", bounded_view(s.due_date), text::kLabelBound},
      {"El periodo de las cuotas", bounded_view(s.installment_period), text::kLabelBound},
      {"El identificador del cliente", bounded_view(s.client_local_id), text::kIdBound},
      {"El identificador de la orden de trabajo", bounded_view(s.work_order_local_id), text::kIdBound},
      {"El modo de emisión", bounded_view(s.invoice_emission_mode), text::kLabelBound},
      {"El código de establecimiento", bounded_view(s.establecimiento_code), text::kLabelBound},
      {"El código de punto de emisión", bounded_view(s.pto_emision_code), text::kLabelBound},
      {"La dirección del establecimiento", bounded_view(s.dir_establecimiento), text::kAddressBound},
      {"La referencia de la venta", bounded_view(s.remote_ref), text::kCodeBound},
      {"El identificador de la cotización", bounded_view(s.quotation_local_id), text::kIdBound},
      {"El identificador del equipo", r.device_id, text::kIdBound},
      {"El identificador del terminal", bounded_view(r.terminal_device_id), text::kIdBound},
  }));
  for (const auto& d : r.details) {
    TRY(text::check_text_bounds({
        {"El identificador de la línea", d.local_id, text::kIdBound},
        {"El método de descuento de la línea", d.discount_method, text::kLabelBound},
        {"El método de impuesto de la línea", d.tax_method, text::kLabelBound},
        {"El tipo de producto de la línea", bounded_view(d.type_product), text::kLabelBound},
        {"La versión del cálculo de la línea", bounded_view(d.snapshot_calculation_version), text::kLabelBound},
        {"El nombre del producto de la línea", bounded_view(d.product_name), text::kProductNameBound},
        {"El código del producto de la línea", bounded_view(d.product_code), text::kCodeBound},
        {"El nombre de la línea", bounded_view(d.custom_name), text::kProductNameBound},
        {"El código de la línea", bounded_view(d.custom_code), text::kCodeBound},
        {"El identificador de la línea de origen", bounded_view(d.pharmacy_split_parent_local_id), text::kIdBound},
        {"El identificador del lote de la línea", bounded_view(d.product_date_local_id), text::kIdBound},
        {"El identificador de la promoción de la línea", bounded_view(d.promotion_local_id), text::kIdBound},
    }));
  }
  for (const auto& p : r.payments) TRY(payment_text_bounds(p));
  return success();
}

}  // namespace

Result<void> payment_text_bounds(const PaymentItem& p) {
  using text::bounded_view;
  return text::check_text_bounds({
      {"El identificador del pago", p.local_id, text::kIdBound},
      {"La fecha del pago", p.date, text::kLabelBound},
      {"La nota del pago", bounded_view(p.notes), text::kNoteBound},
      {"La nota del pago", bounded_view(p.nota_pago), text::kNoteBound},
      {"El grupo del pago", bounded_view(p.payment_group), text::kIdBound},
      {"La transacción del pago", bounded_view(p.payphone_client_transaction_id), text::kIdBound},
  });
}

Result<SaleItem> create_sale(const RequestCtx& ctx, db::Database& db, CreateSaleRequest request) {
  auto g = db.lock();
  return create_sale_on_conn(ctx, g, request);
}

namespace {

// The sale's id and what its log line says of it once stored.
struct StoredSaleNote {
  std::string event_id;
  std::int64_t empresa_id = 0;
  std::string payment_state;
};

Result<SaleItem> write_new_sale(const RequestCtx& ctx, db::Guard& g, const CreateSaleRequest& request,
                                StoredSaleNote& note) {
  TRY(sale_text_bounds(request));
  db::Conn& c = g.conn();
  auto tx = TRY(g.savepoint("create_sale"));
  SaleItem sale = request.sale;

  // The session row once for the whole sale: the caller and the company.
  const RequestSession session = TRY(read_request_session(ctx, c));
  const std::int64_t caller_user = session.user_id;
  const std::int64_t caller_empresa = session.empresa_id;
  // A retry whose first answer was lost: answered as stored, nothing written.
  if (auto stored_first = TRY(stored_sale_of_retry(c, request))) return std::move(*stored_first);
  TRY(warehouse_catalog::ensure_transactional_warehouse(c, caller_empresa, caller_user, sale.warehouse_id));
  const std::string now = time::now_rfc3339();
  const std::int64_t empresa_id = TRY(session_row_company(c, session));
  // The settings once for the whole sale: costs, cash control, stock check.
  const SaleSettings settings = TRY(read_sale_settings(c, empresa_id));
  const SaleLineReads lines =
      TRY(read_sale_lines(c, empresa_id, sale.warehouse_id, settings.costs_include_tax, request.details));

  apply_fiscal_route(sale, TRY(fiscal_routing::resolve_sale_fiscal_route(c, empresa_id, sale.warehouse_id,
                                                                         sale.rucadicional_id)));

  const std::int64_t acting_user = request.acting_user_id.value_or(caller_user);
  const cash_register::OpenBoxIds box =
      TRY(cash_register::require_open_box_ids_under(c, acting_user, "realizar una venta", settings.cash_control));
  const std::int64_t show_all_products = settings.show_all_products;

  if (auto kept = usable_sale_ref(sale.remote_ref)) {
    sale.remote_ref = std::move(kept);
  } else {
    sale.remote_ref = TRY(allocate_sale_ref(c, now));
  }

  if (sale.work_order_local_id) TRY(workshop::ensure_work_order_billable(c, *sale.work_order_local_id));
  if (!is_known_receipt_type(sale.receipt_type)) {
    return Error{fmt::format("Tipo de comprobante '{}' no valido", sale.receipt_type)};
  }
  TRY(check_final_consumer_limit(c, sale));
  std::int64_t lines_sum = 0;
  // A work order took its stock when its lines were entered.
  TRY(check_sale_lines(c, sale, request.details, lines.products, sale.work_order_local_id ? 1 : show_all_products,
                       empresa_id, lines_sum));
  const std::int64_t paid_cents =
      TRY(check_totals_and_payments(c, sale, request.payments, lines_sum, request.details.size()));

  SaleItem stored = sale;
  stored.client_id = TRY(resolved_client_id(c, sale));
  const SaleWrite w{.sale_local_id = sale.local_id, .empresa_id = empresa_id, .warehouse_id = sale.warehouse_id,
                    .acting_user = acting_user, .now = now, .bills_work_order = sale.work_order_local_id.has_value()};
  const std::string origin_device = TRY(cloud::current_device_id(c));
  const auto terminal = request.terminal_device_id ? request.terminal_device_id : current_terminal_device_id(ctx);
  const SalePaidState paid = new_sale_paid_state(sale.grand_total, money::Money{paid_cents});
  TRY(insert_sale_row(c, w, stored, origin_device, paid, terminal));

  std::vector<SaleDetailItem> details = request.details;
  for (SaleDetailItem& d : details) round_line_once(d);
  TRY(write_sale_lines(c, w, details, lines.products, lines.costs));
  TRY(write_sale_payments(c, w, sale, request.payments, box));
  const std::string event_id = sync_outbox::new_local_id();

  if (sale.work_order_local_id) {
    const std::string billed = TRY(workshop::ensure_billed_status(c, empresa_id, now));
    TRY(workshop::mark_work_order_billed(c, *sale.work_order_local_id, billed, sale.local_id, now));
  }
  if (sale.quotation_local_id && !text::trim_unicode_space(*sale.quotation_local_id).empty()) {
    TRY(quotations::mark_quotation_billed(c, *sale.quotation_local_id, sale.local_id, now,
                                         "Error vinculando cotización"));
  }
  const std::string device = TRY(sale_event_device(c, request));
  TRY(write_sale_created_event(c, w, SaleEvent{event_id, device}, stored, details, request.payments, box));
  TRY(db::execute(c, "Error creando venta",
                  "INSERT OR REPLACE INTO sale_request_digests (sale_local_id, request_sha256, answer_json) "
                  "VALUES (?1, ?2, ?3)",
                  sale.local_id, request_digest(request), json::encode_text(sale)));
  TRY(tx.commit("Error guardando la venta"));
  note = StoredSaleNote{event_id, empresa_id, paid.payment_statut};
  return sale;
}

}  // namespace

// The amounts were rounded to cents when the request was read. One log line
// a sale, stored or refused: each line is a write of the log's outputs.
Result<SaleItem> create_sale_on_conn(const RequestCtx& ctx, db::Guard& g, const CreateSaleRequest& request) {
  StoredSaleNote note;
  auto made = write_new_sale(ctx, g, request, note);
  const SaleItem& asked = request.sale;
  if (!made.ok()) {
    log::info(kSalesLogTarget,
              "create_sale: no guardada — local_id={}, warehouse={}, client={}, detalles={}, total={}, pagos={}: {}",
              asked.local_id, asked.warehouse_id, asked.client_id, request.details.size(),
              money::format_money(asked.grand_total), request.payments.size(), made.error().message);
  } else if (!note.event_id.empty()) {
    log::info(kSalesLogTarget,
              "create_sale: OK — event_id={}, local_sale_id={}, empresa_id={}, warehouse={}, client={}, detalles={}, "
              "total={}, pagos={}, estado_pago={}",
              note.event_id, made->local_id, note.empresa_id, made->warehouse_id, made->client_id,
              request.details.size(), money::format_money(made->grand_total), request.payments.size(),
              note.payment_state);
  }
  return made;
}

}  // namespace mq::sales
