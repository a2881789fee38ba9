// The row readers of the commands that show, print, pay, cancel or annul one
// sale, of the restock, and of the sale's A4 document.
#include <fmt/format.h>

#include <cmath>
#include <iterator>

#include "commands/selling/sales/operations.hpp"
#include "core/money/money.hpp"
#include "core/text/html_escape.hpp"
#include "db/queries/row_record.hpp"
#include "db/queries/stored_documents.hpp"

namespace mq::sales {

namespace {

// Sale and client joined as the A4 document and the withholding context join
// them.
constexpr std::string_view kSaleClientJoin =
    "LEFT JOIN clients_local c ON (c.remote_id = s.client_id OR c.local_id = s.client_local_id) ";

// The detail's header columns; its lists are read apart.
struct SaleDetailHeaderRow : SaleDetail {};
// Maps the header statement's columns onto the fields inherited from SaleDetail. The two vectors
// are left out because no selected column can fill them. A new scalar field in SaleDetail
// therefore also needs a column in read_sale_detail_header, while a new list needs another
// leaving_out here.
constexpr auto json_record(const SaleDetailHeaderRow*) {
  using R = SaleDetailHeaderRow;
  return json::record_extending<R, SaleDetail>("SaleDetailHeaderRow", json::leaving_out<&R::lines>(),
                                               json::leaving_out<&R::payments>());
}

// A payment's columns; its correction is not stored.
struct SaleDetailPaymentRow : SaleDetailPayment {};
// Leaves `correction` out of the column table because the payments statement selects nothing for
// it. Without this the read would look for a column that is not there.
constexpr auto json_record(const SaleDetailPaymentRow*) {
  using R = SaleDetailPaymentRow;
  return json::record_extending<R, SaleDetailPayment>("SaleDetailPaymentRow", json::leaving_out<&R::correction>());
}

// A line of the A4 document; `base` is read in the weight format only.
struct SaleA4LineRow {
  std::string code;
  std::string name;
  double quantity = 0;
  double unit_price = 0;
  // An amount of money, taken from discount_net. The weight format turns it into a percentage of
  // `base` before printing.
  double discount = 0;
  // The tax amount from tax_net, not a rate. Only the ordinary layout prints it.
  double tax = 0;
  double total = 0;
  double base = 0;
};
// The fields are matched with the statement in read_sale_a4_rows, whose aliases (code, name,
// discount, tax, total, base) repeat these field names. Renaming a field means changing its alias
// too.
constexpr auto json_record(const SaleA4LineRow*) { return json::record_of<SaleA4LineRow>("SaleA4LineRow"); }

// The discount as a percentage of the line's undiscounted amount: a base of 20 with a discount of
// 5 gives 5 / 20 * 100 = 25.
double weight_discount_percent(double base, double discount) {
  // A base of practically zero would make the division meaningless or infinite, so such a line
  // shows 0. The absolute values let negative amounts through: -5 on -20 still gives 25.
  if (std::fabs(base) < 0.000001 || std::fabs(discount) < 0.000001) return 0;
  return discount / base * 100;
}

// Builds one table row in one of two layouts. The ordinary one has code, name, quantity, unit
// price, discount, tax and total. The weight one starts with the quantity and has the discount as
// a percentage and no tax cell. Both have seven cells, so a cell added or moved here has to be
// matched by the column headings of the table that takes the rows.
std::string a4_row_from_line(const SaleA4LineRow& line, bool weight_format) {
  // Code and name are free text and must be escaped before they enter the HTML. The other cells
  // are formatted numbers or fixed text.
  const std::string code = text::html_escape(line.code);
  const std::string name = text::html_escape(line.name);
  if (!weight_format) {
    return fmt::format(
        "<tr><td>{}</td><td>{}</td><td>{}</td><td>${}</td><td>${}</td><td>${}</td>"
        "<td>${}</td></tr>",
        code, name, money::format_decimal(line.quantity, 2), money::format_money(line.unit_price),
        money::format_money(line.discount),
        money::format_money(line.tax), money::format_money(line.total));
  }
  // The second cell is a fixed 1 on every line, and the measured quantity stands in the first with
  // two or three decimals.
  return fmt::format(
      "<tr><td class=\"r\">{}</td><td class=\"r\">1</td><td>{}</td><td>{}</td>"
      "<td class=\"r\">${}</td><td class=\"r\">{}</td><td class=\"r\">${}</td></tr>",
      format_decimal_trim_zero(line.quantity), code, name, money::format_money(line.unit_price),
      money::format_decimal(weight_discount_percent(line.base, line.discount), 2), money::format_money(line.total));
}

}  // namespace

// Reads everything of the detail that fits in one row. An id that is unknown, deleted or of
// another company gives nullopt, not an error, so the caller decides how to refuse it.
Result<std::optional<SaleDetail>> read_sale_detail_header(db::Conn& c, std::string_view sale_local_id,
                                                          std::int64_t empresa_id) {
  // The placeholders take the buyer's name, the owed figure and the joins, in that order. The name
  // reads aliases that only kSaleBuyerJoins declares, so the two go together. What is owed comes
  // in cents, and dividing by 100.0 instead of 100 keeps the fraction: 1250 gives 12.5, where
  // whole-number division could give 12.
  auto header = TRY(db::read_record<SaleDetailHeaderRow>(
      c,
      fmt::format("SELECT s.local_id, s.remote_id, s.remote_ref, s.date, s.client_id, "
                  "{} AS client_name, s.receipt_type, s.sri_state, s.doc_name, "
                  "s.sub_total, s.tax_net, s.grand_total, s.tax_rate, s.discount, s.shipping, s.paid_amount, "
                  "COALESCE(s.retention_amount, 0) AS retention_amount, "
                  "{} / 100.0 AS balance, s.payment_statut, "
                  "s.notes, du.name AS created_by FROM sales s {}"
                  "LEFT JOIN desktop_users du ON du.remote_id = s.user_id "
                  "WHERE s.local_id = ?1 AND s.empresa_id = ?2 AND s.deleted_at IS NULL",
                  kSaleBuyerName, sale_owed_cents_sql(), kSaleBuyerJoins),
      {std::string(sale_local_id), empresa_id}));
  if (!header) return std::optional<SaleDetail>{};
  // Moves the row into its base type. Nothing is lost, since SaleDetailHeaderRow adds no field of
  // its own, and `lines` and `payments` are still empty here.
  return std::optional<SaleDetail>{std::move(*header)};
}

// The text stored on the line wins over the product's current one, and blank text counts as
// missing: a stored name of two spaces falls to the product's name, then to "Producto". A code
// missing in both places stays empty. The LEFT JOIN keeps lines whose product is not found.
Result<std::vector<SaleDetailLine>> read_sale_detail_lines(db::Conn& c, std::string_view sale_local_id) {
  return db::read_fitting_records<SaleDetailLine>(
      c,
      "SELECT COALESCE(NULLIF(TRIM(sd.product_name), ''), NULLIF(TRIM(p.name), ''), 'Producto') AS product_name, "
      "COALESCE(NULLIF(TRIM(sd.product_code), ''), NULLIF(TRIM(p.code), '')) AS product_code, sd.quantity, "
      "sd.unit_price, sd.tax_percent, sd.tax_net, sd.discount, sd.total_price AS total "
      "FROM sale_details sd LEFT JOIN products_local p "
      "ON (p.remote_id = sd.product_id OR p.local_id = CAST(sd.product_id AS TEXT)) "
      "WHERE sd.sale_local_id = ?1 ORDER BY sd.created_at ASC",
      {std::string(sale_local_id)});
}

// The "Banco #" fallback is joined to the account id with `||`, which gives NULL when the id is
// NULL. A payment without a bank account thus has no bank name instead of a bare "Banco #".
Result<std::vector<SaleDetailPayment>> read_sale_detail_payments(db::Conn& c, std::string_view sale_local_id) {
  auto rows = TRY(db::read_fitting_records<SaleDetailPaymentRow>(
      c,
      "SELECT ps.local_id, ps.date, COALESCE(pm.name, 'Desconocido') AS payment_method_name, "
      "COALESCE(NULLIF(b.nombre, ''), NULLIF(b.nombre_banco, ''), 'Banco #' || ps.bank_account_id) AS bank_name, "
      "ps.montant, ps.change_amount, ps.notes, ps.payment_method_id, ps.bank_account_id, "
      "ps.nota_pago FROM payment_sales ps "
      "LEFT JOIN payment_methods_local pm ON pm.remote_id = ps.payment_method_id "
      "LEFT JOIN banks_local b ON b.remote_id = ps.bank_account_id "
      "WHERE ps.sale_local_id = ?1 AND ps.deleted_at IS NULL ORDER BY ps.date DESC",
      {std::string(sale_local_id)}));
  // Converts each row to SaleDetailPayment, moving its strings instead of copying them. `rows`
  // must not be read after this.
  return std::vector<SaleDetailPayment>(std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
}

// The printed reference is the first non-empty one of doc_name and remote_ref, else it is made
// from the local id. The prefix "remote-sale-" has 12 characters, so the text from the 13th on is
// kept: "remote-sale-482" prints "#ORD-482". Any other id prints "#" and its first 8 characters.
Result<std::optional<SaleA4Header>> read_sale_a4_header(db::Conn& c, std::string_view sale_local_id) {
  // WHERE follows the placeholder directly, so kSaleClientJoin has to keep its trailing space.
  return db::read_record<SaleA4Header>(
      c,
      fmt::format("SELECT s.date, s.receipt_type, COALESCE(NULLIF(s.doc_name, ''), NULLIF(s.remote_ref, ''), "
                  "CASE WHEN s.local_id LIKE 'remote-sale-%' THEN '#ORD-' || substr(s.local_id, 13) "
                  "ELSE '#' || substr(s.local_id, 1, 8) END) AS document_ref, "
                  "COALESCE(c.name, 'CONSUMIDOR FINAL') AS client_name, "
                  "s.sub_total, s.tax_net, s.discount, s.shipping, s.grand_total, s.paid_amount, s.notes "
                  "FROM sales s {}WHERE s.local_id = ?1 AND s.deleted_at IS NULL",
                  kSaleClientJoin),
      {std::string(sale_local_id)});
}

Result<std::vector<std::string>> read_sale_a4_rows(db::Conn& c, std::string_view sale_local_id, bool weight_format) {
  // The ordinary format still selects a constant 0 as `base`, so one record type serves both
  // formats. The weight format takes the stored original base, or quantity times unit price when
  // that is NULL: 2.5 at 4.00 gives 10.
  const std::string_view base = weight_format ? "COALESCE(snapshot_base_original, quantity * unit_price)" : "0";
  const auto lines = TRY(db::read_fitting_records<SaleA4LineRow>(
      c,
      fmt::format("SELECT COALESCE(custom_code, product_code, '') AS code, "
                  "COALESCE(custom_name, product_name, 'Producto') AS name, quantity, unit_price, "
                  "discount_net AS discount, tax_net AS tax, total_price AS total, {} AS base FROM sale_details "
                  "WHERE sale_local_id = ?1 ORDER BY created_at ASC",
                  base),
      {std::string(sale_local_id)}));
  std::vector<std::string> rows;
  rows.reserve(lines.size());
  for (const SaleA4LineRow& line : lines) rows.push_back(a4_row_from_line(line, weight_format));
  return rows;
}

std::string format_decimal_trim_zero(double value) {
  std::string text = fmt::format("{:.3f}", value);
  // Only one zero goes, so a finite number keeps two or three decimals: 2 gives "2.00" and 1.234
  // stays "1.234".
  if (!text.empty() && text.back() == '0') text.pop_back();
  return text;
}

// The clause is appended as it stands, so it must bring its own WHERE, name the sales table `s`,
// and use `cl` or `cr` only when with_client_joins is true. Its placeholders must match `values`
// in order. Text typed by a user belongs in `values`, never in the clause.
Result<std::int64_t> read_sales_count(db::Conn& c, std::string_view where_clause, bool with_client_joins,
                                      const std::vector<db::SqlValue>& values) {
  const std::string_view joins = with_client_joins ? kSaleBuyerJoins : "";
  auto count = TRY(db::read_one(c, fmt::format("SELECT COUNT(*) FROM sales s {}{}", joins, where_clause), values,
                                [](const db::Stmt& s) { return db::read_int(s, 0); }));
  return count.value_or(0);
}

// The company is part of the condition, so another company's sale answers nullopt exactly as an
// unknown id does.
Result<std::optional<SaleCloudContextRow>> read_sale_cloud_context(db::Conn& c, std::string_view sale_local_id,
                                                                   std::int64_t empresa_id) {
  return db::read_record<SaleCloudContextRow>(
      c,
      "SELECT remote_id, receipt_type, sri_state, sync_status, client_id, client_local_id FROM sales "
      "WHERE local_id = ?1 AND empresa_id = ?2 AND deleted_at IS NULL",
      {std::string(sale_local_id), empresa_id});
}

// The client's name has no fallback here: it stays empty when no client row matches, and the
// caller has to choose what to show. The company is not compared, so it is for the caller to
// settle beforehand.
Result<std::optional<SaleRetentionContextRow>> read_sale_retention_context(db::Conn& c,
                                                                           std::string_view sale_local_id) {
  return db::read_record<SaleRetentionContextRow>(
      c,
      fmt::format("SELECT s.remote_id, s.sync_status, s.date, s.doc_name, s.remote_ref, s.sub_total, s.tax_net, "
                  "s.grand_total, c.name AS client_name FROM sales s {}WHERE s.local_id = ?1 AND s.deleted_at IS NULL",
                  kSaleClientJoin),
      {std::string(sale_local_id)});
}

// Takes the same document and amount columns as read_sale_retention_context, but neither the sync
// state nor the client, so it needs no join.
Result<std::optional<SaleRetentionSourceRow>> read_sale_retention_source(db::Conn& c,
                                                                         std::string_view sale_local_id) {
  return db::read_record<SaleRetentionSourceRow>(
      c,
      "SELECT remote_id, date, doc_name, remote_ref, sub_total, tax_net, grand_total FROM sales "
      "WHERE local_id = ?1 AND deleted_at IS NULL",
      {std::string(sale_local_id)});
}

Result<std::optional<SaleWhatsappRow>> read_sale_whatsapp(db::Conn& c, std::string_view sale_local_id) {
  auto row = TRY(db::read_record<SaleWhatsappRow>(
      c,
      "SELECT remote_id, doc_name, numero_autorizacion, grand_total, date FROM sales "
      "WHERE local_id = ?1 AND deleted_at IS NULL",
      {std::string(sale_local_id)}));
  if (row) {
    // The PDF is not among the selected columns; a second read fetches it, and only once the sale
    // is known to exist. A failure there fails the whole call, so a caller never gets a row whose
    // document read went wrong.
    row->ride_pdf = TRY(db::read_stored_document(c, "", db::DocumentOwner::Sale, db::StoredDocument::Ride,
                                                 sale_local_id));
  }
  return row;
}

Result<std::optional<SaleXmlSriRow>> read_sale_xml_sri(db::Conn& c, std::string_view sale_local_id) {
  auto row = TRY(db::read_record<SaleXmlSriRow>(c,
                                                "SELECT doc_name, remote_id, clave_acceso FROM sales "
                                                "WHERE local_id = ?1 AND deleted_at IS NULL",
                                                {std::string(sale_local_id)}));
  if (row) {
    // As with the PDF in read_sale_whatsapp, the authorised XML is fetched apart and its failure
    // is passed on.
    row->xml_autorizado = TRY(db::read_stored_document(c, "", db::DocumentOwner::Sale,
                                                       db::StoredDocument::AuthorisedXml, sale_local_id));
  }
  return row;
}

// Only live sales are read, so nullopt does not tell a deleted sale from one that never existed.
Result<std::optional<SaleRemoteDocRow>> read_sale_remote_doc(db::Conn& c, std::string_view sale_local_id) {
  return db::read_record<SaleRemoteDocRow>(
      c, "SELECT remote_id, doc_name FROM sales WHERE local_id = ?1 AND deleted_at IS NULL",
      {std::string(sale_local_id)});
}

Result<std::optional<SaleRemoteAccessKeyRow>> read_sale_remote_access_key(db::Conn& c,
                                                                          std::string_view sale_local_id) {
  return db::read_record<SaleRemoteAccessKeyRow>(
      c, "SELECT remote_id, clave_acceso FROM sales WHERE local_id = ?1 AND deleted_at IS NULL",
      {std::string(sale_local_id)});
}

Result<std::optional<SaleAnnulmentRow>> read_sale_annulment(db::Conn& c, std::string_view sale_local_id,
                                                            std::int64_t empresa_id) {
  return db::read_record<SaleAnnulmentRow>(c,
                                           "SELECT clave_acceso, numero_autorizacion, fecha_autorizacion, date, "
                                           "client_id, client_local_id, rucadicional_id FROM sales "
                                           "WHERE local_id = ?1 AND empresa_id = ?2 AND deleted_at IS NULL",
                                           {std::string(sale_local_id), empresa_id});
}

// Selects a subset of the columns of read_sale_annulment under the same conditions. Keep the
// conditions alike, or the two would disagree on which sales can be found.
Result<std::optional<SaleAnnulmentRulesRow>> read_sale_annulment_rules(db::Conn& c, std::string_view sale_local_id,
                                                                       std::int64_t empresa_id) {
  return db::read_record<SaleAnnulmentRulesRow>(
      c,
      "SELECT client_id, client_local_id, fecha_autorizacion, date FROM sales "
      "WHERE local_id = ?1 AND empresa_id = ?2 AND deleted_at IS NULL",
      {std::string(sale_local_id), empresa_id});
}

// Every field is optional, so a NULL reaches the caller as absent and not as 0 or "". The caller
// can tell a missing sequence number or flag from a stored zero.
Result<std::optional<SaleDeletionGuardRow>> read_sale_deletion_guard(db::Conn& c, std::string_view sale_local_id,
                                                                     std::int64_t empresa_id) {
  return db::read_record<SaleDeletionGuardRow>(
      c,
      "SELECT receipt_type, sri_state, clave_acceso, sri_secuencial, sri_secuencial_reserved, "
      "sri_transmit_uncertain FROM sales "
      "WHERE local_id = ?1 AND empresa_id = ?2 AND deleted_at IS NULL",
      {std::string(sale_local_id), empresa_id});
}

Result<std::optional<SaleToCancelRow>> read_sale_to_cancel(db::Conn& c, std::string_view sale_local_id) {
  return db::read_record<SaleToCancelRow>(
      c,
      "SELECT sync_status, remote_id, sri_state, warehouse_id, work_order_local_id, "
      "quotation_local_id, sri_secuencial FROM sales WHERE local_id = ?1 AND deleted_at IS NULL",
      {std::string(sale_local_id)});
}

// There is no ORDER BY, so callers must not rely on the order of the lines. One product may appear
// on several lines, and each comes back separately.
Result<std::vector<RestockLine>> read_restock_lines(db::Conn& c, std::string_view sale_local_id) {
  return db::read_fitting_records<RestockLine>(
      c, "SELECT product_id, quantity, sale_unit_id, stock_taken_json FROM sale_details WHERE sale_local_id = ?1",
      {std::string(sale_local_id)});
}

// The product is looked up by its cloud id only. COALESCE is needed because the fields cannot hold
// NULL.
Result<std::optional<RestockLotFlag>> read_restock_lot_flag(db::Conn& c, std::int64_t product_id) {
  return db::read_record<RestockLotFlag>(c,
                                         "SELECT COALESCE(sinLote, 0) AS sin_lote, "
                                         "COALESCE(type_product, '') AS type_product FROM products_local "
                                         "WHERE remote_id = ?1",
                                         {product_id});
}

// Lots at zero or below are left out, so each one answered has something to draw. A column name
// cannot be bound as a value, so it is put into the text, chosen between two fixed words and never
// taken from input.
Result<std::vector<LotOnHand>> read_lots_to_draw(db::Conn& c, std::int64_t product_id, bool by_expiry) {
  return db::read_fitting_records<LotOnHand>(
      c,
      fmt::format("SELECT local_id, qty FROM product_dates_local WHERE product_id = ?1 AND qty > 0 "
                  "ORDER BY {} ASC",
                  by_expiry ? "expiration_date" : "rowid"),
      {product_id});
}

}  // namespace mq::sales
