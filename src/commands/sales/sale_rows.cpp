// The row readers of the commands that show, print, pay, cancel or annul one
// sale, of the restock, and of the sale's A4 document.
#include <fmt/format.h>

#include <cmath>

#include "commands/sales/operations.hpp"
#include "core/money/money.hpp"
#include "core/text/html_escape.hpp"

namespace mq::sales {

namespace {

using db::read_int;
using db::read_opt_int;
using db::read_opt_text;
using db::read_real;
using db::read_text;

// Sale and client joined as the detail joins them.
constexpr std::string_view kSaleClientJoin =
    "LEFT JOIN clients_local c ON (c.remote_id = s.client_id OR c.local_id = s.client_local_id) ";

// The positions follow the SELECT of read_sale_detail_header, columns 0 to 20. A column added in
// the middle there shifts the later ones here, and neighbours of the same type would be swapped
// without any error.
Result<SaleDetail> sale_detail_from_row(const db::Stmt& s) {
  SaleDetail d;
  d.local_id = TRY(read_text(s, 0));
  d.remote_id = TRY(read_opt_int(s, 1));
  d.remote_ref = TRY(read_opt_text(s, 2));
  d.date = TRY(read_text(s, 3));
  d.client_id = TRY(read_int(s, 4));
  d.client_name = TRY(read_text(s, 5));
  d.receipt_type = TRY(read_text(s, 6));
  d.sri_state = TRY(read_text(s, 7));
  d.doc_name = TRY(read_opt_text(s, 8));
  d.sub_total = TRY(read_real(s, 9));
  d.tax_net = TRY(read_real(s, 10));
  d.grand_total = TRY(read_real(s, 11));
  d.tax_rate = TRY(read_real(s, 12));
  d.discount = TRY(read_real(s, 13));
  d.shipping = TRY(read_real(s, 14));
  d.paid_amount = TRY(read_real(s, 15));
  d.retention_amount = TRY(read_real(s, 16));
  // Not a stored column: the statement works it out from the total, the payments and the
  // retention.
  d.balance = TRY(read_real(s, 17));
  d.payment_statut = TRY(read_text(s, 18));
  d.notes = TRY(read_opt_text(s, 19));
  d.created_by = TRY(read_opt_text(s, 20));
  return d;
}

// Mirrors the eight columns of read_sale_detail_lines. The name is read as required because the
// statement falls back to a fixed word, while the code has no such fallback and may be absent.
Result<SaleDetailLine> sale_detail_line_from_row(const db::Stmt& s) {
  SaleDetailLine l;
  l.product_name = TRY(read_text(s, 0));
  l.product_code = TRY(read_opt_text(s, 1));
  l.quantity = TRY(read_real(s, 2));
  l.unit_price = TRY(read_real(s, 3));
  l.tax_percent = TRY(read_real(s, 4));
  l.tax_net = TRY(read_real(s, 5));
  l.discount = TRY(read_real(s, 6));
  l.total = TRY(read_real(s, 7));
  return l;
}

// Mirrors the ten columns of read_sale_detail_payments. The method name always has a fallback text
// there; the bank name can still be NULL, so it is read as optional.
Result<SaleDetailPayment> sale_detail_payment_from_row(const db::Stmt& s) {
  SaleDetailPayment p;
  p.local_id = TRY(read_text(s, 0));
  p.date = TRY(read_text(s, 1));
  p.payment_method_name = TRY(read_text(s, 2));
  p.bank_name = TRY(read_opt_text(s, 3));
  p.montant = TRY(read_real(s, 4));
  p.change_amount = TRY(read_real(s, 5));
  p.notes = TRY(read_opt_text(s, 6));
  p.payment_method_id = TRY(read_opt_int(s, 7));
  p.bank_account_id = TRY(read_opt_int(s, 8));
  p.nota_pago = TRY(read_opt_text(s, 9));
  return p;
}

// Mirrors the eleven columns of read_sale_a4_header. The order of the amounts differs from the
// detail's: here discount and shipping come before the grand total, so the two readers cannot
// share positions.
Result<SaleA4Header> sale_a4_header_from_row(const db::Stmt& s) {
  SaleA4Header h;
  h.date = TRY(read_text(s, 0));
  h.receipt_type = TRY(read_text(s, 1));
  h.document_ref = TRY(read_text(s, 2));
  h.client_name = TRY(read_text(s, 3));
  h.sub_total = TRY(read_real(s, 4));
  h.tax_net = TRY(read_real(s, 5));
  h.discount = TRY(read_real(s, 6));
  h.shipping = TRY(read_real(s, 7));
  h.grand_total = TRY(read_real(s, 8));
  h.paid_amount = TRY(read_real(s, 9));
  h.notes = TRY(read_opt_text(s, 10));
  return h;
}

// The discount as a share of the line's base amount: a discount of 3 on a base of 12 gives 25.
double weight_discount_percent(double base, double discount) {
  // A base this close to zero would make the division below blow up or give infinity, so such a
  // line shows 0 percent. A negligible discount takes the same exit.
  if (std::fabs(base) < 0.000001 || std::fabs(discount) < 0.000001) return 0;
  return discount / base * 100;
}

// Builds one table row of the A4 document as HTML. The flag must be the one read_sale_a4_rows used
// to build its statement, since it decides both the cell layout and whether an eighth column
// exists.
Result<std::string> a4_row_from_line(const db::Stmt& s, bool weight_format) {
  // Code and name are free text put straight into markup, so they are escaped first; a "<" in a
  // product name would otherwise break the table.
  const std::string code = text::html_escape(TRY(read_text(s, 0)));
  const std::string name = text::html_escape(TRY(read_text(s, 1)));
  const double quantity = TRY(read_real(s, 2));
  const double unit_price = TRY(read_real(s, 3));
  const double discount = TRY(read_real(s, 4));
  // Read in both layouts but printed only in the plain one; the weight layout has no tax cell.
  const double tax = TRY(read_real(s, 5));
  const double total = TRY(read_real(s, 6));
  // Plain layout: code, name, quantity with two decimals, then unit price, discount, tax and total
  // as money.
  if (!weight_format) {
    return fmt::format("<tr><td>{}</td><td>{}</td><td>{:.2f}</td><td>${}</td><td>${}</td><td>${}</td>"
                       "<td>${}</td></tr>",
                       code, name, quantity, money::format_money(unit_price), money::format_money(discount),
                       money::format_money(tax), money::format_money(total));
  }
  // This column is selected only for the weight layout, so it must not be read before the branch
  // above has returned.
  const double base = TRY(read_real(s, 7));
  // Weight layout: the quantity comes first with up to three decimals, followed by a fixed 1, and
  // the discount is shown as a percentage of the base, not as an amount.
  return fmt::format("<tr><td class=\"r\">{}</td><td class=\"r\">1</td><td>{}</td><td>{}</td>"
                     "<td class=\"r\">${}</td><td class=\"r\">{}</td><td class=\"r\">${}</td></tr>",
                     format_decimal_trim_zero(quantity), code, name, money::format_money(unit_price),
                     money::format_decimal(weight_discount_percent(base, discount), 2), money::format_money(total));
}

}  // namespace

// Gives none when the id is unknown, belongs to another company or is marked deleted; the caller
// cannot tell these cases apart.
Result<std::optional<SaleDetail>> read_sale_detail_header(db::Conn& c, std::string_view sale_local_id,
                                                          std::int64_t empresa_id) {
  // The balance is worked out in cents, so binary fractions leave no stray remainder: a total of
  // 100.00 with 60.00 paid and 1.75 retained is 10000 - 6000 - 175 = 3825, or 38.25. MAX keeps an
  // overpaid sale at 0. money_cents is not built into SQLite, so the connection must have it
  // registered. The join text ends in a space, which the words after the placeholder rely on.
  return db::read_one(
      c,
      fmt::format("SELECT s.local_id, s.remote_id, s.remote_ref, s.date, s.client_id, "
                  "COALESCE(c.name, 'CONSUMIDOR FINAL'), s.receipt_type, s.sri_state, s.doc_name, s.sub_total, "
                  "s.tax_net, s.grand_total, s.tax_rate, s.discount, s.shipping, s.paid_amount, "
                  "COALESCE(s.retention_amount, 0), "
                  "MAX(0, money_cents(s.grand_total) - money_cents(s.paid_amount) "
                  "- money_cents(COALESCE(s.retention_amount, 0))) / 100.0, s.payment_statut, "
                  "s.notes, du.name FROM sales s {}LEFT JOIN desktop_users du ON du.remote_id = s.user_id "
                  "WHERE s.local_id = ?1 AND s.empresa_id = ?2 AND s.deleted_at IS NULL",
                  kSaleClientJoin),
      {std::string(sale_local_id), empresa_id}, sale_detail_from_row);
}

// Filters by sale only, not by company or deletion, so a caller that needs those checks has to
// make them on the header.
Result<std::vector<SaleDetailLine>> read_sale_detail_lines(db::Conn& c, std::string_view sale_local_id) {
  // The name stored on the sale line wins, then the catalogue's, then 'Producto'; TRIM with NULLIF
  // makes a blank text count as missing. The product is matched by remote id or by its local id,
  // which is text, hence the CAST of the number.
  return db::read_list(c,
                       "SELECT COALESCE(NULLIF(TRIM(sd.product_name), ''), NULLIF(TRIM(p.name), ''), 'Producto'), "
                       "COALESCE(NULLIF(TRIM(sd.product_code), ''), NULLIF(TRIM(p.code), '')), sd.quantity, "
                       "sd.unit_price, sd.tax_percent, sd.tax_net, sd.discount, sd.total_price "
                       "FROM sale_details sd LEFT JOIN products_local p "
                       "ON (p.remote_id = sd.product_id OR p.local_id = CAST(sd.product_id AS TEXT)) "
                       "WHERE sd.sale_local_id = ?1 ORDER BY sd.created_at ASC",
                       {std::string(sale_local_id)}, sale_detail_line_from_row);
}

// Payments marked deleted are left out, and the latest date comes first.
Result<std::vector<SaleDetailPayment>> read_sale_detail_payments(db::Conn& c, std::string_view sale_local_id) {
  // In SQL, joining a text with NULL gives NULL, so a payment without a bank account has no bank
  // name at all. One that points at account 7, with no usable name for it, shows "Banco #7".
  return db::read_list(c,
                       "SELECT ps.local_id, ps.date, COALESCE(pm.name, 'Desconocido'), "
                       "COALESCE(NULLIF(b.nombre, ''), NULLIF(b.nombre_banco, ''), 'Banco #' || ps.bank_account_id), "
                       "ps.montant, ps.change_amount, ps.notes, ps.payment_method_id, ps.bank_account_id, "
                       "ps.nota_pago FROM payment_sales ps "
                       "LEFT JOIN payment_methods_local pm ON pm.remote_id = ps.payment_method_id "
                       "LEFT JOIN banks_local b ON b.remote_id = ps.bank_account_id "
                       "WHERE ps.sale_local_id = ?1 AND ps.deleted_at IS NULL ORDER BY ps.date DESC",
                       {std::string(sale_local_id)}, sale_detail_payment_from_row);
}

// Takes no company, unlike the detail header, so the local id alone picks the sale.
Result<std::optional<SaleA4Header>> read_sale_a4_header(db::Conn& c, std::string_view sale_local_id) {
  // The printed reference is the first that is not empty: document name, remote reference, then
  // one made from the local id. The prefix 'remote-sale-' has 12 characters and substr counts from
  // 1, so position 13 starts what follows: remote-sale-57 prints as #ORD-57. For other ids the
  // first eight characters are used. A sale with no matching client prints as CONSUMIDOR FINAL.
  return db::read_one(
      c,
      fmt::format("SELECT s.date, s.receipt_type, COALESCE(NULLIF(s.doc_name, ''), NULLIF(s.remote_ref, ''), "
                  "CASE WHEN s.local_id LIKE 'remote-sale-%' THEN '#ORD-' || substr(s.local_id, 13) "
                  "ELSE '#' || substr(s.local_id, 1, 8) END), COALESCE(c.name, 'CONSUMIDOR FINAL'), "
                  "s.sub_total, s.tax_net, s.discount, s.shipping, s.grand_total, s.paid_amount, s.notes "
                  "FROM sales s {}WHERE s.local_id = ?1 AND s.deleted_at IS NULL",
                  kSaleClientJoin),
      {std::string(sale_local_id)}, sale_a4_header_from_row);
}

// Returns finished HTML rows in the order the lines were created, ready to be placed in a table
// body. The same flag goes to the statement and to the row builder, which keeps the two in step.
Result<std::vector<std::string>> read_sale_a4_rows(db::Conn& c, std::string_view sale_local_id, bool weight_format) {
  // The base for the discount percentage is the recorded original amount when there is one, else
  // quantity times unit price: 3 at 4.00 gives 12. The leading comma belongs here because the
  // column is appended to the fixed list.
  const std::string_view base = weight_format ? ", COALESCE(snapshot_base_original, quantity * unit_price)" : "";
  // Custom code and name take precedence over the product's. COALESCE skips only NULL, so an empty
  // custom text is kept and printed as empty, unlike in the detail lines.
  return db::read_list(c,
                       fmt::format("SELECT COALESCE(custom_code, product_code, ''), "
                                   "COALESCE(custom_name, product_name, 'Producto'), quantity, unit_price, "
                                   "discount_net, tax_net, total_price{} FROM sale_details "
                                   "WHERE sale_local_id = ?1 ORDER BY created_at ASC",
                                   base),
                       {std::string(sale_local_id)},
                       [weight_format](const db::Stmt& s) { return a4_row_from_line(s, weight_format); });
}

// Rounds to three decimals and drops at most one trailing zero, so at least two decimals remain:
// 1.5 gives "1.50", 2 gives "2.00" and 0.125 stays "0.125".
std::string format_decimal_trim_zero(double value) {
  std::string text = fmt::format("{:.3f}", value);
  if (!text.empty() && text.back() == '0') text.pop_back();
  return text;
}

// The clause is pasted into the statement as it stands: it must bring its own WHERE, or be empty,
// and its placeholders must match the order of the values. It may name the sale as s, and cl or cr
// only when the client joins are asked for.
Result<std::int64_t> read_sales_count(db::Conn& c, std::string_view where_clause, bool with_client_joins,
                                      const std::vector<db::SqlValue>& values) {
  // The client is joined twice, by local id as cl and by remote id as cr, so a filter can look at
  // either match. A client_id of 0 is treated as no client. COUNT(*) counts joined rows, so the
  // figure equals the number of sales only while each join finds at most one client.
  const std::string_view joins =
      with_client_joins
          ? "LEFT JOIN clients_local cl ON (s.client_local_id IS NOT NULL AND cl.local_id = s.client_local_id) "
            "LEFT JOIN clients_local cr ON (s.client_id IS NOT NULL AND s.client_id != 0 AND "
            "cr.remote_id = s.client_id) "
          : "";
  auto count = TRY(db::read_one(c, fmt::format("SELECT COUNT(*) FROM sales s {}{}", joins, where_clause), values,
                                [](const db::Stmt& s) { return read_int(s, 0); }));
  // COUNT yields a row even when nothing matches; the fallback only unwraps the optional.
  return count.value_or(0);
}

// The company is part of the condition, so another company's sale reads as not found.
Result<std::optional<SaleCloudContextRow>> read_sale_cloud_context(db::Conn& c, std::string_view sale_local_id,
                                                                   std::int64_t empresa_id) {
  return db::read_one(c,
                      "SELECT remote_id, receipt_type, sri_state, sync_status, client_id, client_local_id FROM sales "
                      "WHERE local_id = ?1 AND empresa_id = ?2 AND deleted_at IS NULL",
                      {std::string(sale_local_id), empresa_id}, [](const db::Stmt& s) -> Result<SaleCloudContextRow> {
                        SaleCloudContextRow r;
                        r.remote_id = TRY(read_opt_int(s, 0));
                        r.receipt_type = TRY(read_text(s, 1));
                        // Optional here, while read_sale_detail_header's reader takes the same
                        // column as required.
                        r.sri_state = TRY(read_opt_text(s, 2));
                        r.sync_status = TRY(read_text(s, 3));
                        r.client_id = TRY(read_int(s, 4));
                        r.client_local_id = TRY(read_opt_text(s, 5));
                        return r;
                      });
}

// Adds the sync status and the client's name to what read_sale_retention_source gives, at the
// price of the client join.
Result<std::optional<SaleRetentionContextRow>> read_sale_retention_context(db::Conn& c,
                                                                           std::string_view sale_local_id) {
  return db::read_one(
      c,
      fmt::format("SELECT s.remote_id, s.sync_status, s.date, s.doc_name, s.remote_ref, s.sub_total, s.tax_net, "
                  "s.grand_total, c.name FROM sales s {}WHERE s.local_id = ?1 AND s.deleted_at IS NULL",
                  kSaleClientJoin),
      {std::string(sale_local_id)}, [](const db::Stmt& s) -> Result<SaleRetentionContextRow> {
        SaleRetentionContextRow r;
        r.remote_id = TRY(read_opt_int(s, 0));
        r.sync_status = TRY(read_text(s, 1));
        r.date = TRY(read_text(s, 2));
        r.doc_name = TRY(read_opt_text(s, 3));
        r.remote_ref = TRY(read_opt_text(s, 4));
        r.sub_total = TRY(read_real(s, 5));
        r.tax_net = TRY(read_real(s, 6));
        r.grand_total = TRY(read_real(s, 7));
        // No default name is put in here: a sale with no matching client has none, and the caller
        // decides what to show.
        r.client_name = TRY(read_opt_text(s, 8));
        return r;
      });
}

// Reads the sales table alone, so it does not depend on the client being present locally.
Result<std::optional<SaleRetentionSourceRow>> read_sale_retention_source(db::Conn& c,
                                                                         std::string_view sale_local_id) {
  return db::read_one(c,
                      "SELECT remote_id, date, doc_name, remote_ref, sub_total, tax_net, grand_total FROM sales "
                      "WHERE local_id = ?1 AND deleted_at IS NULL",
                      {std::string(sale_local_id)}, [](const db::Stmt& s) -> Result<SaleRetentionSourceRow> {
                        SaleRetentionSourceRow r;
                        r.remote_id = TRY(read_opt_int(s, 0));
                        r.date = TRY(read_text(s, 1));
                        r.doc_name = TRY(read_opt_text(s, 2));
                        r.remote_ref = TRY(read_opt_text(s, 3));
                        r.sub_total = TRY(read_real(s, 4));
                        r.tax_net = TRY(read_real(s, 5));
                        r.grand_total = TRY(read_real(s, 6));
                        return r;
                      });
}

// The remote id, the stored PDF value, the document name and the authorisation number may each be
// missing; only the total and the date are read as required.
Result<std::optional<SaleWhatsappRow>> read_sale_whatsapp(db::Conn& c, std::string_view sale_local_id) {
  return db::read_one(c,
                      "SELECT remote_id, ride_pdf, doc_name, numero_autorizacion, grand_total, date FROM sales "
                      "WHERE local_id = ?1 AND deleted_at IS NULL",
                      {std::string(sale_local_id)}, [](const db::Stmt& s) -> Result<SaleWhatsappRow> {
                        SaleWhatsappRow r;
                        r.remote_id = TRY(read_opt_int(s, 0));
                        r.ride_pdf = TRY(read_opt_text(s, 1));
                        r.doc_name = TRY(read_opt_text(s, 2));
                        r.numero_autorizacion = TRY(read_opt_text(s, 3));
                        r.grand_total = TRY(read_real(s, 4));
                        r.date = TRY(read_text(s, 5));
                        return r;
                      });
}

// The four columns are optional, so a found sale may still carry no XML. An outer none means there
// is no such sale; an empty member means that the sale lacks that value.
Result<std::optional<SaleXmlSriRow>> read_sale_xml_sri(db::Conn& c, std::string_view sale_local_id) {
  return db::read_one(c,
                      "SELECT doc_name, xml_autorizado, remote_id, clave_acceso FROM sales "
                      "WHERE local_id = ?1 AND deleted_at IS NULL",
                      {std::string(sale_local_id)}, [](const db::Stmt& s) -> Result<SaleXmlSriRow> {
                        SaleXmlSriRow r;
                        r.doc_name = TRY(read_opt_text(s, 0));
                        r.xml_autorizado = TRY(read_opt_text(s, 1));
                        r.remote_id = TRY(read_opt_int(s, 2));
                        r.clave_acceso = TRY(read_opt_text(s, 3));
                        return r;
                      });
}

// The smallest lookup for a document that is fetched by remote id. Without that id the row is
// still returned, so the caller must check it.
Result<std::optional<SaleRemoteDocRow>> read_sale_remote_doc(db::Conn& c, std::string_view sale_local_id) {
  return db::read_one(c, "SELECT remote_id, doc_name FROM sales WHERE local_id = ?1 AND deleted_at IS NULL",
                      {std::string(sale_local_id)}, [](const db::Stmt& s) -> Result<SaleRemoteDocRow> {
                        SaleRemoteDocRow r;
                        r.remote_id = TRY(read_opt_int(s, 0));
                        r.doc_name = TRY(read_opt_text(s, 1));
                        return r;
                      });
}

// Same lookup with the access key in place of the document name; either member may be missing on a
// sale that was found.
Result<std::optional<SaleRemoteAccessKeyRow>> read_sale_remote_access_key(db::Conn& c,
                                                                          std::string_view sale_local_id) {
  return db::read_one(c, "SELECT remote_id, clave_acceso FROM sales WHERE local_id = ?1 AND deleted_at IS NULL",
                      {std::string(sale_local_id)}, [](const db::Stmt& s) -> Result<SaleRemoteAccessKeyRow> {
                        SaleRemoteAccessKeyRow r;
                        r.remote_id = TRY(read_opt_int(s, 0));
                        r.clave_acceso = TRY(read_opt_text(s, 1));
                        return r;
                      });
}

// Both the authorisation date and the sale's own date are returned, with no choice made between
// them. The client comes as two ids, the second one optional.
Result<std::optional<SaleAnnulmentRow>> read_sale_annulment(db::Conn& c, std::string_view sale_local_id,
                                                            std::int64_t empresa_id) {
  return db::read_one(c,
                      "SELECT clave_acceso, numero_autorizacion, fecha_autorizacion, date, client_id, "
                      "client_local_id, rucadicional_id FROM sales "
                      "WHERE local_id = ?1 AND empresa_id = ?2 AND deleted_at IS NULL",
                      {std::string(sale_local_id), empresa_id}, [](const db::Stmt& s) -> Result<SaleAnnulmentRow> {
                        SaleAnnulmentRow r;
                        r.clave_acceso = TRY(read_opt_text(s, 0));
                        r.numero_autorizacion = TRY(read_opt_text(s, 1));
                        r.fecha_autorizacion = TRY(read_opt_text(s, 2));
                        r.date = TRY(read_text(s, 3));
                        r.client_id = TRY(read_int(s, 4));
                        r.client_local_id = TRY(read_opt_text(s, 5));
                        r.rucadicional_id = TRY(read_opt_int(s, 6));
                        return r;
                      });
}

// A narrower read than read_sale_annulment, with other positions: the client comes first here.
Result<std::optional<SaleAnnulmentRulesRow>> read_sale_annulment_rules(db::Conn& c, std::string_view sale_local_id,
                                                                       std::int64_t empresa_id) {
  return db::read_one(c,
                      "SELECT client_id, client_local_id, fecha_autorizacion, date FROM sales "
                      "WHERE local_id = ?1 AND empresa_id = ?2 AND deleted_at IS NULL",
                      {std::string(sale_local_id), empresa_id},
                      [](const db::Stmt& s) -> Result<SaleAnnulmentRulesRow> {
                        SaleAnnulmentRulesRow r;
                        r.client_id = TRY(read_int(s, 0));
                        r.client_local_id = TRY(read_opt_text(s, 1));
                        r.fecha_autorizacion = TRY(read_opt_text(s, 2));
                        // Read as optional, whereas read_sale_annulment requires the date, so this
                        // reader accepts a row whose date is NULL.
                        r.date = TRY(read_opt_text(s, 3));
                        return r;
                      });
}

// Gathers the fiscal marks of a sale without judging them. The six members are optional, so the
// caller has to decide what a missing mark means; it must not be read as a plain 0.
Result<std::optional<SaleDeletionGuardRow>> read_sale_deletion_guard(db::Conn& c, std::string_view sale_local_id,
                                                                     std::int64_t empresa_id) {
  return db::read_one(c,
                      "SELECT receipt_type, sri_state, clave_acceso, sri_secuencial, sri_secuencial_reserved, "
                      "sri_transmit_uncertain FROM sales "
                      "WHERE local_id = ?1 AND empresa_id = ?2 AND deleted_at IS NULL",
                      {std::string(sale_local_id), empresa_id},
                      [](const db::Stmt& s) -> Result<SaleDeletionGuardRow> {
                        SaleDeletionGuardRow r;
                        r.receipt_type = TRY(read_opt_text(s, 0));
                        r.sri_state = TRY(read_opt_text(s, 1));
                        r.clave_acceso = TRY(read_opt_text(s, 2));
                        r.sri_secuencial = TRY(read_opt_int(s, 3));
                        r.sri_secuencial_reserved = TRY(read_opt_int(s, 4));
                        r.sri_transmit_uncertain = TRY(read_opt_int(s, 5));
                        return r;
                      });
}

// Brings along the warehouse and the ids of the linked work order and quotation, so the
// cancellation needs no second read for them. The links are optional. No company is checked here.
Result<std::optional<SaleToCancelRow>> read_sale_to_cancel(db::Conn& c, std::string_view sale_local_id) {
  return db::read_one(c,
                      "SELECT sync_status, remote_id, sri_state, warehouse_id, work_order_local_id, "
                      "quotation_local_id, sri_secuencial FROM sales WHERE local_id = ?1 AND deleted_at IS NULL",
                      {std::string(sale_local_id)}, [](const db::Stmt& s) -> Result<SaleToCancelRow> {
                        SaleToCancelRow r;
                        r.sync_status = TRY(read_text(s, 0));
                        r.remote_id = TRY(read_opt_int(s, 1));
                        r.sri_state = TRY(read_opt_text(s, 2));
                        r.warehouse_id = TRY(read_int(s, 3));
                        r.work_order_local_id = TRY(read_opt_text(s, 4));
                        r.quotation_local_id = TRY(read_opt_text(s, 5));
                        r.sri_secuencial = TRY(read_opt_int(s, 6));
                        return r;
                      });
}

// Hands back the three raw amounts and leaves the subtraction to the caller; a NULL retention
// counts as 0. There is no deleted_at condition, so a sale marked deleted still gives its figures.
Result<std::optional<SaleBalanceRow>> read_sale_balance(db::Conn& c, std::string_view sale_local_id) {
  return db::read_one(c,
                      "SELECT grand_total, paid_amount, COALESCE(retention_amount, 0) FROM sales WHERE local_id = ?1",
                      {std::string(sale_local_id)}, [](const db::Stmt& s) -> Result<SaleBalanceRow> {
                        SaleBalanceRow r;
                        r.grand_total = TRY(read_real(s, 0));
                        r.paid_amount = TRY(read_real(s, 1));
                        r.retention_amount = TRY(read_real(s, 2));
                        return r;
                      });
}

// One entry per sale line, not summed by product: a product sold on two lines appears twice. No
// order is asked for, so callers must not rely on one.
Result<std::vector<RestockLine>> read_restock_lines(db::Conn& c, std::string_view sale_local_id) {
  return db::read_list(c, "SELECT product_id, quantity, sale_unit_id FROM sale_details WHERE sale_local_id = ?1",
                       {std::string(sale_local_id)}, [](const db::Stmt& s) -> Result<RestockLine> {
                         RestockLine r;
                         // A line may carry no product id, and read_restock_lot_flag needs one, so
                         // this must be tested first.
                         r.product_id = TRY(read_opt_int(s, 0));
                         r.quantity = TRY(read_real(s, 1));
                         r.sale_unit_id = TRY(read_opt_int(s, 2));
                         return r;
                       });
}

// Looks the product up by remote id only. None means that the product is not in the local
// catalogue, which differs from a found product whose flag is NULL and reads as 0.
Result<std::optional<RestockLotFlag>> read_restock_lot_flag(db::Conn& c, std::int64_t product_id) {
  return db::read_one(c,
                      "SELECT COALESCE(sinLote, 0), COALESCE(type_product, '') FROM products_local "
                      "WHERE remote_id = ?1",
                      {product_id}, [](const db::Stmt& s) -> Result<RestockLotFlag> {
                        RestockLotFlag f;
                        f.sin_lote = TRY(db::read_int32(s, 0));
                        f.type_product = TRY(db::read_text(s, 1));
                        return f;
                      });
}

// Lists lots that still hold stock, in the order they should be used up; it changes nothing and
// does not compare the sum with the quantity needed.
Result<std::vector<LotOnHand>> read_lots_to_draw(db::Conn& c, std::int64_t product_id, bool by_expiry) {
  // A column name cannot be bound as a value: the sort would then see a constant and order
  // nothing. So one of two fixed names is put into the text. By expiry the earliest date comes
  // first, and SQLite places a NULL date ahead of them; otherwise rowid, normally the order of
  // insertion, decides.
  return db::read_list(c,
                       fmt::format("SELECT local_id, qty FROM product_dates_local WHERE product_id = ?1 AND qty > 0 "
                                   "ORDER BY {} ASC",
                                   by_expiry ? "expiration_date" : "rowid"),
                       {product_id}, [](const db::Stmt& s) -> Result<LotOnHand> {
                         LotOnHand r;
                         r.local_id = TRY(read_text(s, 0));
                         r.qty = TRY(read_real(s, 1));
                         return r;
                       });
}

}  // namespace mq::sales
