// The return of all or part of a sale, written in one transaction.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include <fmt/format.h>

#include "cloud/device_id.hpp"
#include "commands/cash/cash_register/cash_register.hpp"
#include "commands/catalog/inventory/inventory.hpp"
#include "commands/catalog/products/products.hpp"
#include "commands/company/payment_methods/payment_methods.hpp"
#include "commands/selling/returns/operations.hpp"
#include "commands/selling/returns/returnable.hpp"
#include "commands/selling/sales/sales.hpp"
#include "core/command/session.hpp"
#include "core/crypto/sha256.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/decode.hpp"
#include "core/json/decode_text.hpp"
#include "core/json/encode.hpp"
#include "core/json/json.hpp"
#include "core/money/money.hpp"
#include "core/quantity/quantity.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/text_bound.hpp"
#include "core/time/rfc3339.hpp"
#include "core/version.hpp"
#include "db/queries/row_record.hpp"
#include "sync_outbox/local_id.hpp"
#include "sync_outbox/outbox_writer.hpp"
#include "warehouse_catalog/warehouse_catalog.hpp"

namespace mq::returns {

namespace {

// Stored in outbox rows and matched by the push: never rename.
constexpr std::string_view kSaleReturnCreated = "sale_return.created";

// An invoice by its receipt type, exactly as the sale stored it.
bool is_invoice_receipt(std::string_view receipt_type) {
  return receipt_type == "01" || receipt_type == "1" || receipt_type == "Factu";
}

// In cents.
struct ReturnTotals {
  std::int64_t sub_total = 0;
  std::int64_t tax_net = 0;
  std::int64_t grand_total = 0;
};

// Each line's tax-inclusive total split at its rate (`tax_net` is the line's
// rate here), summed in order; a line without cents refuses the return.
Result<ReturnTotals> return_totals(const std::vector<SaleReturnDetailItem>& details) {
  ReturnTotals totals;
  for (const SaleReturnDetailItem& d : details) {
    const std::int64_t total = d.total.cents;
    const auto base = money::to_cents(d.total.amount() / (1 + d.tax_net / 100));
    std::int64_t tax = 0;
    if (!base || __builtin_sub_overflow(total, *base, &tax) ||
        __builtin_add_overflow(totals.sub_total, *base, &totals.sub_total) ||
        __builtin_add_overflow(totals.tax_net, tax, &totals.tax_net) ||
        __builtin_add_overflow(totals.grand_total, total, &totals.grand_total)) {
      return Error{"El total de la devolución no es válido."};
    }
  }
  return totals;
}

std::string_view refund_state(std::int64_t refund, std::int64_t grand_total) {
  if (grand_total <= 0 || refund >= grand_total) return "paid";
  if (refund > 0) return "partial";
  return "unpaid";
}

// A share of a sale line's total, in cents: `part` of its `whole` quantity,
// rounded half away from zero. `part` is at most `whole`, so it fits.
std::int64_t line_share_cents(std::int64_t line_cents, std::int64_t part, std::int64_t whole) {
  const __int128 product = static_cast<__int128>(line_cents) * part;
  __int128 share = product / whole;
  const __int128 rest = product % whole;
  if (2 * (rest < 0 ? -rest : rest) >= whole) share += product < 0 ? -1 : 1;
  return static_cast<std::int64_t>(share);
}

// Each line against what its sale line still allows, the earlier lines of
// the request counting as returned already, line by line; then its total
// against what the sale line charged for that share of its quantity, with
// one cent of tolerance.
Result<void> check_return_lines(db::Conn& c, std::string_view sale_local_id,
                                const std::vector<SaleReturnDetailItem>& details) {
  std::map<std::string, std::int64_t> in_request;
  for (const SaleReturnDetailItem& d : details) {
    const std::optional<SoldLine> line = TRY(load_sold_line(c, d.sale_detail_local_id, sale_local_id, d.product_id));
    std::int64_t stored = 0;
    if (line) stored = TRY(returned_units(c, sale_local_id, line->local_id, d.product_id, line->sale_unit_id));
    const std::int64_t sold = line ? line->quantity_units : 0;
    // A quantity below the rule's smallest step is no quantity at all.
    const auto units = quantity::to_units(d.quantity);
    if (!std::isfinite(d.quantity) || d.quantity <= 0 || (units && *units <= 0)) {
      return Error{fmt::format("Cantidad invalida para producto {}", d.product_id)};
    }
    std::int64_t& earlier = in_request[d.sale_detail_local_id];
    const std::int64_t already = stored + earlier;
    if (!units || !fits_returnable(*units, sold, already)) {
      return Error{fmt::format("No se puede devolver mas de {} unidades del producto {} (ya devueltas: {})",
                               quantity::format_units(sold), d.product_id, quantity::format_units(already))};
    }
    earlier += *units;
    if (!line) continue;
    const std::int64_t charged = line_share_cents(line->total_cents, *units, line->quantity_units);
    if (!money::at_most_with_allowance(d.total.cents, charged)) {
      return Error{fmt::format("El total devuelto del producto {} (${}) supera lo cobrado en la venta por esa "
                               "cantidad (${})",
                               d.product_id, money::format_money(d.total), money::format_cents(charged))};
    }
  }
  return {};
}

json::Json optional_value(const std::optional<std::int64_t>& v) { return v ? json::Json(*v) : json::Json(nullptr); }

json::Json return_created_payload(std::int64_t acting_user, std::string_view device_id,
                                  const CreateSaleReturnRequest& request, std::optional<std::int64_t> sale_remote_id,
                                  const SaleReturnItem& stored, std::string_view ref) {
  json::Json lines = json::Json::array();
  for (const SaleReturnDetailItem& d : request.details) {
    json::Json line = json::encode(d);
    line["price"] = d.unit_price;
    lines.push_back(std::move(line));
  }
  json::Json header = json::Json::object();
  header["client_id"] = stored.client_id;
  header["date"] = stored.date;
  header["discount"] = stored.discount;
  header["doc_mod_kind"] = stored.doc_mod_kind;
  header["grand_total"] = stored.grand_total.amount();
  header["local_id"] = stored.local_id;
  header["notes"] = stored.notes ? json::Json(*stored.notes) : json::Json(nullptr);
  header["paid_amount"] = stored.paid_amount.value_or(money::Money{}).amount();
  header["payment_statut"] = stored.payment_statut.value_or("");
  header["receipt_type"] = stored.receipt_type;
  header["ref"] = ref;
  header["refund_bank_account_id"] = optional_value(stored.refund_bank_account_id);
  header["refund_payment_method_id"] = optional_value(stored.refund_payment_method_id);
  header["restock_inventory"] = stored.restock_inventory.value_or(true);
  header["return_condition"] = stored.return_condition.value_or("");
  header["sale_local_id"] = stored.sale_local_id;
  header["shipping"] = stored.shipping.amount();
  header["sub_total"] = stored.sub_total.amount();
  header["tax_net"] = stored.tax_net.amount();
  header["tax_rate"] = stored.tax_rate;
  header["type_return"] = stored.type_return;
  header["warehouse_id"] = stored.warehouse_id;

  json::Json payload = json::Json::object();
  payload["actor_user_id"] = acting_user;
  payload["desktop_context"] = json::Json{{"app_version", kRunningVersion}, {"device_id", device_id}};
  payload["details"] = std::move(lines);
  payload["is_total"] = request.is_total;
  payload["sale_remote_id"] = optional_value(sale_remote_id);
  payload["sale_return"] = std::move(header);
  return payload;
}

struct ReturnedSaleRow {
  std::string receipt_type;
  std::string sri_state;
  std::optional<std::int64_t> remote_id;
};
constexpr auto json_record(const ReturnedSaleRow*) { return json::record_of<ReturnedSaleRow>("ReturnedSaleRow"); }

// The sale a return is made of, of this company, with no retention on it.
Result<ReturnedSaleRow> read_returnable_sale(db::Conn& c, const std::string& sale_id, std::int64_t empresa_id) {
  auto sale_row = db::read_record<ReturnedSaleRow, db::ColumnKinds::Converted>(
      c,
      "SELECT receipt_type, COALESCE(sri_state, '') AS sri_state, remote_id FROM sales "
      "WHERE local_id = ?1 AND empresa_id = ?2",
      {sale_id, empresa_id});
  if (!sale_row.ok()) return db::db_error("Venta original no encontrada", sale_row.error());
  if (!*sale_row) return Error{"Venta original no encontrada"};
  if (TRY(db::query_exists(c, kReturnReadError,
                           "SELECT 1 FROM sale_retentions_local WHERE sale_local_id = ?1 AND deleted_at IS NULL",
                           sale_id))) {
    return Error{"Esta venta tiene una retención registrada. Elimínala antes de hacer la devolución."};
  }
  return std::move(**sale_row);
}

// The refund's payment row, the share of the sale's paid amount it takes
// back (answered) and the store credit it becomes where its method is one.
Result<std::int64_t> write_refund_payment(db::Conn& c, const SaleReturnItem& header, const RefundPayment& payment,
                                          money::Money refund, const std::string& ref, const std::string& notes,
                                          const std::optional<std::string>& box_id) {
  const std::int64_t taken = TRY(refund_take_from_sale(c, payment.sale_local_id, payment.empresa_id, refund.cents));
  TRY(db::execute(c, "Error guardando pago de devolución",
                  "INSERT INTO payment_sale_returns_local (local_id, remote_id, sale_return_local_id, empresa_id, "
                  "user_id, warehouse_id, date, ref, payment_method_id, bank_account_id, montant, change, notes, "
                  "box_id, sync_status, created_at, updated_at, sale_paid_taken) VALUES (?1, NULL, ?2, ?3, ?4, ?5, "
                  "?6, ?7, ?8, ?9, ?10, 0, ?11, ?12, 'local', ?13, ?13, ?14)",
                  payment.payment_local_id, header.local_id, payment.empresa_id, payment.user_id,
                  header.warehouse_id, header.date, ref, header.refund_payment_method_id,
                  header.refund_bank_account_id, refund, notes, box_id, payment.now, money::from_cents(taken)));
  TRY(refund_into_store_credit(c, payment));
  return taken;
}

// What the sale line took from the shelf, as it recorded it, and its
// quantity; nothing for a line stored before that record was kept.
struct SoldLineTakes {
  double quantity = 0;
  std::optional<std::string> stock_taken_json;
};
constexpr auto json_record(const SoldLineTakes*) { return json::record_of<SoldLineTakes>("SoldLineTakes"); }

// What the returned share of the line puts back, each product in its own
// unit: the share of what the sale line took (a combo's components, a box
// by the factor it was sold at), or, for a line that kept no such record,
// the product itself by its unit's factor in force now.
Result<std::vector<sales::StockTake>> return_takes(db::Conn& c, const SaleReturnItem& header,
                                                   const SaleReturnDetailItem& d) {
  auto sold = db::read_record<SoldLineTakes>(
      c, "SELECT quantity, stock_taken_json FROM sale_details WHERE local_id = ?1 AND sale_local_id = ?2 AND product_id = ?3",
      {d.sale_detail_local_id, header.sale_local_id, d.product_id});
  if (!sold.ok()) return db::db_error(kReturnReadError, sold.error());
  if (*sold && (*sold)->stock_taken_json && (*sold)->quantity > 0) {
    auto taken = json::decode_text<std::vector<sales::StockTake>>(*(*sold)->stock_taken_json);
    if (!taken.ok()) return db::db_error(kReturnReadError, taken.error());
    for (sales::StockTake& take : *taken) {
      // On the quantity rule's steps, so that a third of a box of 12 is 4; a
      // share beyond the rule is refused by the owner.
      const double share = take.quantity * d.quantity / (*sold)->quantity;
      const auto units = quantity::to_units(share);
      take.quantity = units ? quantity::from_units(*units) : share;
    }
    return std::move(taken).value();
  }
  const double own = TRY(inventory::in_own_unit(c, d.product_id, d.sale_unit_id, d.quantity));
  return std::vector<sales::StockTake>{{d.product_id, own}};
}

// The return's lines, and their goods back in the warehouse when they go
// to stock. Each line keeps what it put back: of its own product in
// `stock_quantity`, of every product in `stock_given_json`.
Result<void> write_return_lines(db::Conn& c, const SaleReturnItem& header,
                                const std::vector<SaleReturnDetailItem>& details, bool goes_to_stock,
                                std::int64_t empresa_id, const std::string& now) {
  for (const SaleReturnDetailItem& d : details) {
    double stocked = 0;
    std::vector<sales::StockTake> given;
    if (goes_to_stock) {
      for (const sales::StockTake& take : TRY(return_takes(c, header, d))) {
        const double moved =
            TRY(inventory::give_stock(c, inventory::StockPlace{header.warehouse_id, take.product_id, empresa_id},
                                      inventory::StockCause{"sale_return", header.local_id, kSaleReturnCreated},
                                      take.quantity, now, false))
                .moved;
        if (take.product_id == d.product_id) stocked += moved;
        if (moved != 0) given.push_back({take.product_id, moved});
      }
    }
    TRY(db::execute(c, "Error guardando detalle devolucion",
                    "INSERT INTO sale_return_details_local (local_id, sale_return_local_id, product_id, "
                    "sale_unit_id, quantity, unit_price, total, tax_net, tax_method, discount, discount_method, "
                    "created_at, updated_at, sale_detail_local_id, stock_quantity, stock_given_json) VALUES (?1, ?2, "
                    "?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12, ?13, ?14, ?15)",
                    d.local_id, header.local_id, d.product_id, d.sale_unit_id, d.quantity, d.unit_price, d.total,
                    d.tax_net, d.tax_method, d.discount, d.discount_method, now, d.sale_detail_local_id, stocked,
                    json::encode_text(given)));
  }
  return success();
}

// The sale's return label, stored and answered. It counts rows: every sale
// line named by some return line.
Result<std::string> mark_sale_returned(db::Conn& c, const std::string& sale_id, const std::string& now) {
  const std::int64_t sale_lines = TRY(db::query_value<std::int64_t>(
                                          c, kReturnReadError,
                                          "SELECT COUNT(*) FROM sale_details WHERE sale_local_id = ?1", sale_id))
                                      .value_or(0);
  const std::int64_t returned_lines =
      TRY(db::query_value<std::int64_t>(c, kReturnReadError,
                                        "SELECT COUNT(*) FROM sale_return_details_local srd "
                                        "JOIN sale_returns_local sr ON sr.local_id = srd.sale_return_local_id "
                                        "WHERE sr.sale_local_id = ?1",
                                        sale_id))
          .value_or(0);
  std::string label = sale_lines - returned_lines > 0 ? "Devolucion Parcial" : "Devolucion Total";
  TRY(db::execute(c, "Error actualizando venta", "UPDATE sales SET type_return = ?1, updated_at = ?2 WHERE local_id = ?3",
                  label, now, sale_id));
  return label;
}

// What a return's rows say, figured from the request before anything is
// written: its number, totals, notes, stock and refund, and the open box a
// refund is paid from.
struct ReturnFigures {
  bool invoice = false;
  std::string ref;
  money::Money grand_total;
  money::Money sub_total;
  money::Money tax_net;
  std::string notes;
  bool restock = true;
  std::string condition;
  money::Money refund;
  std::string_view payment_statut;
  std::optional<std::string> box_id;
  std::optional<std::string> sri_state;
};

Result<ReturnFigures> figure_return(db::Conn& c, const CreateSaleReturnRequest& request, const ReturnedSaleRow& sale,
                                    std::int64_t user_id) {
  const SaleReturnItem& header = request.sale_return;
  ReturnFigures f;
  f.invoice = is_invoice_receipt(sale.receipt_type);
  const std::int64_t ref_number =
      TRY(db::query_value<std::int64_t>(c, kReturnReadError,
                                        "SELECT COALESCE(MAX(CAST(substr(ref, 4) AS INTEGER)), 0) + 1 "
                                        "FROM sale_returns_local WHERE ref IS NOT NULL"))
          .value_or(1);
  f.ref = fmt::format("DR-{:06}", ref_number);

  const ReturnTotals totals = TRY(return_totals(request.details));
  if (totals.grand_total < 0) return Error{"El total de la devolución no es válido."};
  f.grand_total = money::money_of_cents(totals.grand_total);
  f.sub_total = money::money_of_cents(totals.sub_total);
  f.tax_net = money::money_of_cents(totals.tax_net);
  const std::string_view word = request.is_total ? "total" : "parcial";
  f.notes = f.invoice ? fmt::format("Devolucion {} de venta. Nota de credito pendiente de sincronizar.", word)
                      : fmt::format("Devolucion {} de venta.", word);

  f.restock = request.restock_inventory.value_or(header.restock_inventory.value_or(true));
  f.condition = request.return_condition.value_or(header.return_condition.value_or(f.restock ? "saleable" : "damaged"));

  const money::Money requested = request.refund_amount.value_or(
      header.refund_amount.value_or(header.refund_payment_method_id ? f.grand_total : money::Money{}));
  f.refund = std::clamp(requested, money::Money{}, f.grand_total);
  f.payment_statut = refund_state(f.refund.cents, totals.grand_total);
  if (f.refund.cents > 0) {
    if (!header.refund_payment_method_id) return Error{"Selecciona el método de reembolso de la devolución"};
    TRY(payment_methods::require_active_payment_method(c, *header.refund_payment_method_id));
    f.box_id = TRY(cash_register::require_open_box(c, user_id, "registrar una devolucion con reembolso"));
  }
  if (f.invoice && text::ascii_lower(sale.sri_state) == "autorizado") f.sri_state = "PENDIENTE";
  return f;
}

// The return as stored, answered to the page and sent in its event.
SaleReturnItem stored_return(const SaleReturnItem& header, const std::string& receipt_type, const ReturnFigures& f,
                             const std::string& label) {
  SaleReturnItem stored;
  stored.local_id = header.local_id;
  stored.date = header.date;
  stored.warehouse_id = header.warehouse_id;
  stored.sale_local_id = header.sale_local_id;
  stored.client_id = header.client_id;
  stored.receipt_type = receipt_type;
  stored.doc_mod_kind = f.invoice ? "01" : "00";
  stored.sub_total = f.sub_total;
  stored.tax_net = f.tax_net;
  stored.grand_total = f.grand_total;
  stored.tax_rate = header.tax_rate;
  stored.discount = header.discount;
  stored.shipping = header.shipping;
  stored.notes = f.notes;
  stored.statut = "received";
  stored.type_return = label;
  stored.sri_state = f.sri_state;
  stored.restock_inventory = f.restock;
  stored.return_condition = f.condition;
  stored.refund_payment_method_id = header.refund_payment_method_id;
  stored.refund_bank_account_id = header.refund_bank_account_id;
  stored.refund_amount = f.refund;
  stored.paid_amount = f.refund;
  stored.payment_statut = std::string(f.payment_statut);
  return stored;
}

// The refusal of a return's text longer than its use allows.
Result<void> return_text_bounds(const CreateSaleReturnRequest& r) {
  using text::bounded_view;
  const SaleReturnItem& s = r.sale_return;
  TRY(text::check_text_bounds({
      {"El identificador de la devolución", s.local_id, text::kIdBound},
      {"La fecha de la devolución", s.date, text::kLabelBound},
      {"El identificador de la venta", s.sale_local_id, text::kIdBound},
      {"El tipo de comprobante", s.receipt_type, text::kLabelBound},
      {"El tipo de documento modificado", s.doc_mod_kind, text::kLabelBound},
      {"La nota de la devolución", bounded_view(s.notes), text::kNoteBound},
      {"El estado de la devolución", s.statut, text::kLabelBound},
      {"El tipo de devolución", s.type_return, text::kLabelBound},
      {"El estado en el SRI", bounded_view(s.sri_state), text::kLabelBound},
      {"La condición de la devolución", bounded_view(s.return_condition), text::kLabelBound},
      {"El estado del pago", bounded_view(s.payment_statut), text::kLabelBound},
      {"El identificador del equipo", r.device_id, text::kIdBound},
      {"La condición de la devolución", bounded_view(r.return_condition), text::kLabelBound},
  }));
  for (const auto& d : r.details) {
    TRY(text::check_text_bounds({
        {"El identificador de la línea", d.local_id, text::kIdBound},
        {"El identificador de la línea de la venta", d.sale_detail_local_id, text::kIdBound},
        {"El método de impuesto de la línea", d.tax_method, text::kLabelBound},
        {"El método de descuento de la línea", d.discount_method, text::kLabelBound},
    }));
  }
  return success();
}

// Written from the record, so the same request in another spelling (keys in
// another order, numbers as text) has the same digest.
std::string return_request_digest(const CreateSaleReturnRequest& request) {
  return crypto::sha256_hex(json::encode_text(request));
}

// A return already stored under the request's id: its first answer when the
// request is the same, a refusal when it is another; none when the id is
// new. A return stored without a digest (pulled, or made before digests were
// kept) cannot be told the same, so it refuses too.
Result<std::optional<SaleReturnItem>> stored_return_of_retry(db::Conn& c, const CreateSaleReturnRequest& request) {
  constexpr std::string_view kContext = "Error leyendo la devolución ya guardada";
  const std::string& id = request.sale_return.local_id;
  auto st = c.prepare(
      "SELECT d.request_sha256, d.answer_json FROM sale_returns_local r LEFT JOIN sale_return_request_digests d "
      "ON d.sale_return_local_id = r.local_id WHERE r.local_id = ?1 LIMIT 1");
  if (!st.ok()) return db::db_error(kContext, st.error());
  st->bind(1, id);
  const auto row = st->step();
  if (!row.ok()) return db::db_error(kContext, row.error());
  if (!*row) return std::nullopt;
  if (st->is_null(0) || st->is_null(1) || st->text(0) != return_request_digest(request)) {
    return Error{fmt::format(
        "Ya existe una devolución guardada con el identificador {} y otro contenido. Revisa la devolución "
        "guardada antes de registrarla de nuevo.",
        id)};
  }
  auto parsed = json::parse(st->text(1));
  if (!parsed.ok()) return Error{fmt::format("{}: la respuesta guardada no se puede leer.", kContext)};
  return std::optional<SaleReturnItem>{
      TRY(json::decode_prefixed<SaleReturnItem>(*parsed, "Error leyendo la devolución ya guardada: "))};
}

}  // namespace

Result<SaleReturnItem> create_sale_return(const RequestCtx& ctx, db::Database& db, CreateSaleReturnRequest request) {
  auto g = db.lock();
  return create_sale_return_core(ctx, g, request, std::nullopt);
}

Result<SaleReturnItem> create_sale_return_core(const RequestCtx& ctx, db::Guard& g,
                                               const CreateSaleReturnRequest& request,
                                               std::optional<std::int64_t> acting_user) {
  TRY(return_text_bounds(request));
  db::Conn& c = g.conn();
  if (!TRY(has_permission(ctx, c, "Sale_Returns_add"))) return Error{"No tienes permiso para registrar devoluciones."};
  const SaleReturnItem& header = request.sale_return;
  const std::string& sale_id = header.sale_local_id;
  // A retry whose first answer was lost is answered as the first call was,
  // before the sale's present state (returned since) can refuse it.
  if (auto first = TRY(stored_return_of_retry(c, request))) return std::move(*first);
  TRY(sales::load_sale_origin(ctx, c, sale_id, "Esta venta la cobró PedidosYa y no se puede anular aquí."));

  auto tx = TRY(g.savepoint("create_sale_return"));
  const std::string now = time::now_rfc3339();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  if (empresa_id < 1) return Error{"Sin sesión activa"};
  std::int64_t user_id = acting_user.value_or(0);
  if (!acting_user) user_id = TRY(read_current_user_id(ctx, c));
  TRY(warehouse_catalog::ensure_transactional_warehouse(c, empresa_id, user_id, header.warehouse_id));

  const ReturnedSaleRow sale = TRY(read_returnable_sale(c, sale_id, empresa_id));
  const std::string& receipt_type = sale.receipt_type;
  const std::optional<std::int64_t> sale_remote_id = sale.remote_id;

  TRY(check_return_lines(c, sale_id, request.details));
  const ReturnFigures f = TRY(figure_return(c, request, sale, user_id));
  TRY(db::execute(
      c, "Error creando devolucion",
      "INSERT INTO sale_returns_local (local_id, empresa_id, user_id, warehouse_id, sale_local_id, client_id, date, "
      "ref, receipt_type, doc_mod_kind, sub_total, tax_net, grand_total, tax_rate, discount, shipping, notes, statut, "
      "type_return, sri_state, box_id, refund_payment_method_id, refund_bank_account_id, paid_amount, "
      "payment_statut, return_condition, restock_inventory, sync_status, created_at, updated_at) VALUES (?1, ?2, ?3, "
      "?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, 'received', ?18, ?19, ?20, ?21, ?22, ?23, "
      "?24, ?25, ?26, 'local', ?27, ?27)",
      header.local_id, empresa_id, user_id, header.warehouse_id, sale_id, header.client_id, header.date, f.ref,
      receipt_type, f.invoice ? "01" : "00", f.sub_total, f.tax_net, f.grand_total, header.tax_rate,
      header.discount, header.shipping, f.notes, request.is_total ? "total" : "parcial", f.sri_state, f.box_id,
      header.refund_payment_method_id, header.refund_bank_account_id, f.refund, f.payment_statut, f.condition,
      f.restock ? 1 : 0, now));

  std::int64_t taken = 0;
  if (f.refund.cents > 0) {
    const std::string payment_id = sync_outbox::new_local_id();
    taken = TRY(write_refund_payment(c, header,
                                     RefundPayment{.sale_local_id = sale_id,
                                                   .payment_local_id = payment_id,
                                                   .payment_method_id = *header.refund_payment_method_id,
                                                   .amount = f.refund.amount(),
                                                   .empresa_id = empresa_id,
                                                   .user_id = user_id,
                                                   .now = now},
                                     f.refund, "PAG-" + f.ref, f.notes, f.box_id));
  }
  // Only goods fit to sell again go back on the shelf.
  TRY(write_return_lines(c, header, request.details, f.restock && f.condition == "saleable", empresa_id, now));
  const std::string label = TRY(mark_sale_returned(c, sale_id, now));
  if (taken != 0) {
    TRY(sales::apply_sale_paid_change(c, sale_id, money::Money{-taken}, now, "Error actualizando venta"));
  }

  const std::string device_id = TRY(cloud::current_device_id(c));
  const SaleReturnItem stored = stored_return(header, receipt_type, f, label);

  auto event = sync_outbox::write_outbox_event(
      c,
      sync_outbox::OutboxEvent{.empresa_id = empresa_id, .type = kSaleReturnCreated,
                               .local_entity_id = header.local_id, .occurred_at = now, .event_id = {},
                               .device_id = device_id},
      return_created_payload(user_id, device_id, request, sale_remote_id, stored, f.ref));
  if (!event.ok()) return db::db_error("Error creando evento sync", event.error());
  TRY(db::execute(c, "Error guardando la devolución",
                  "INSERT OR REPLACE INTO sale_return_request_digests (sale_return_local_id, request_sha256, "
                  "answer_json) VALUES (?1, ?2, ?3)",
                  stored.local_id, return_request_digest(request), json::encode_text(stored)));
  TRY(tx.commit("Error guardando la devolución"));
  return stored;
}

}  // namespace mq::returns
