// The return search and the sale offered for return.
#include "commands/selling/returns/return_search.hpp"

#include <iterator>

#include "commands/selling/returns/returnable.hpp"
#include "commands/selling/sales/sales.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/quantity/quantity.hpp"
#include "core/text/unicode_space.hpp"
#include "db/queries/row_record.hpp"

namespace mq::returns {

namespace {

// A client row matches a sale of its company by cloud id or by local id, in
// both statements below. The counts compare rows, not quantities: the same rule labels a sale
// "Devolucion Parcial" or "Devolucion Total" when a return is made.
constexpr std::string_view kReturnableSalesSql =
    "SELECT s.local_id, s.remote_id, s.remote_ref AS ref_, s.date, s.client_id, "
    "COALESCE(c.name, 'Cliente') AS client_name, s.receipt_type, s.grand_total, s.paid_amount, s.payment_statut, "
    "s.type_return, "
    "(SELECT COUNT(*) FROM sale_return_details_local srd "
    "JOIN sale_returns_local sr ON sr.local_id = srd.sale_return_local_id WHERE sr.sale_local_id = s.local_id) < "
    "(SELECT COUNT(*) FROM sale_details sd WHERE sd.sale_local_id = s.local_id) AS has_pending_return "
    "FROM sales s LEFT JOIN clients_local c ON c.empresa_id = s.empresa_id "
    "AND (c.remote_id = s.client_id OR c.local_id = s.client_local_id) "
    "WHERE s.empresa_id = ?2 AND (s.remote_ref LIKE ?1 OR s.local_id LIKE ?1 OR c.name LIKE ?1) "
    "AND s.deleted_at IS NULL AND (?3 IS NULL OR s.user_id = ?3) ORDER BY s.date DESC LIMIT 50";

// One row per sale is expected. The LEFT JOIN keeps a sale whose client has no local row, and it
// is then shown as 'Cliente'. The lines are not selected here, which is why SaleForReturnRow
// leaves them out.
constexpr std::string_view kSaleForReturnSql =
    "SELECT s.local_id, s.remote_id, s.remote_ref AS ref_, s.date, s.client_id, "
    "COALESCE(c.name, 'Cliente') AS client_name, s.receipt_type, s.sub_total, s.tax_net, s.grand_total, "
    "s.tax_rate, s.discount, s.shipping, s.paid_amount, s.warehouse_id, s.type_return "
    "FROM sales s LEFT JOIN clients_local c ON c.empresa_id = s.empresa_id "
    "AND (c.remote_id = s.client_id OR c.local_id = s.client_local_id) WHERE s.local_id = ?1 AND s.empresa_id = ?2";

// The name stored on the sold line comes before the catalog's, so a product renamed since still
// shows as it was sold. The LEFT JOIN keeps lines whose product is not in the local catalog.
constexpr std::string_view kReturnableLinesSql =
    "SELECT sd.local_id, sd.product_id, COALESCE(sd.product_name, p.name) AS product_name, sd.product_code, "
    "sd.sale_unit_id, sd.quantity AS original_quantity, sd.unit_price, sd.total_price AS total, sd.tax_net, "
    "sd.tax_method, sd.tax_percent, sd.discount, sd.discount_method "
    "FROM sale_details sd LEFT JOIN products_local p ON p.remote_id = sd.product_id WHERE sd.sale_local_id = ?1";

// The sale's columns; its lines are read apart.
struct SaleForReturnRow : SaleForReturn {};
constexpr auto json_record(const SaleForReturnRow*) {
  using R = SaleForReturnRow;
  // Every field but `details` is read from a column; a new field of SaleForReturn needs a column
  // in kSaleForReturnSql or has to be left out here too.
  return json::record_extending<R, SaleForReturn>("SaleForReturnRow", json::leaving_out<&R::details>());
}

// A sold line's columns; what is returned and returnable is worked out apart.
struct ReturnableLineRow : ReturnableSaleLine {};
constexpr auto json_record(const ReturnableLineRow*) {
  using R = ReturnableLineRow;
  // No column holds these two figures; load_sale_for_return sets both on each line after reading.
  return json::record_extending<R, ReturnableSaleLine>("ReturnableLineRow", json::leaving_out<&R::already_returned>(),
                                                       json::leaving_out<&R::returnable_quantity>());
}

}  // namespace

// Hands out the statement's text, so that code outside this unnamed namespace can use the very
// same query and not a copy of it.
std::string_view returnable_sales_sql() { return kReturnableSalesSql; }
std::string_view returnable_lines_sql() { return kReturnableLinesSql; }

// Finds up to 50 sales, newest first, whose reference, local id or client name contains the text.
// Spaces around the text are cut off first; an empty text gives the pattern "%%", which matches
// any local id and so lists the latest sales.
Result<std::vector<ReturnableSaleRow>> search_returnable_sales(const RequestCtx& ctx, db::Conn& c,
                                                               std::string_view query) {
  const std::string pattern = "%" + std::string(text::trim_unicode_space(query)) + "%";
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // The sales the sale's decision shows: the caller's own without `record_view`.
  const auto owner = TRY(record_view_owner(ctx, c));
  auto stmt = c.prepare(kReturnableSalesSql);
  if (!stmt.ok()) return db::db_error("Error buscando ventas", stmt.error());
  // The third value is the owner filter: bound as NULL it makes `?3 IS NULL` true and the sales of
  // all users in the company remain.
  stmt->bind(1, pattern).bind(2, empresa_id).bind(3, owner);
  // The columns are matched to the record's fields once, before the first row, and each row is
  // then read through that match; a mismatch ends the search here.
  const auto columns = db::RecordColumns<ReturnableSaleRow>::of(*stmt);
  if (!columns.ok()) return db::db_error("Error", columns.error());
  auto rows = db::readable_rows(*stmt, [&](const db::Stmt& s) { return columns->read(s); });
  if (!rows.ok()) return db::db_error("Error", rows.error());
  return rows;
}

// Reads the header, then the lines, then works out for each line what can still go back. The
// origin check comes first, so a sale it refuses is not offered for return at all.
Result<SaleForReturn> load_sale_for_return(const RequestCtx& ctx, db::Conn& c, std::string_view sale_local_id) {
  TRY(sales::load_sale_origin(ctx, c, sale_local_id, "Esta venta la cobró PedidosYa y no se puede anular aquí."));
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  auto header = db::read_record<SaleForReturnRow>(c, kSaleForReturnSql, {std::string(sale_local_id), empresa_id});
  if (!header.ok()) return db::db_error("Venta no encontrada", header.error());
  if (!*header) return Error{"Venta no encontrada", ErrorKind::NotFound};
  // Keeps only the SaleForReturn part; the row type adds no fields, so nothing is lost, and
  // `details` stays empty until the lines are read.
  SaleForReturn sale = std::move(**header);

  auto stmt = c.prepare(kReturnableLinesSql);
  if (!stmt.ok()) return db::db_error("Error consultando detalles", stmt.error());
  stmt->bind(1, sale_local_id);
  auto lines = db::read_remaining_fitting_records<ReturnableLineRow>(*stmt);
  if (!lines.ok()) return db::db_error("Error", lines.error());
  sale.details.assign(std::make_move_iterator(lines->begin()), std::make_move_iterator(lines->end()));
  // The figures return creation checks against, so what is shown is accepted
  // exactly. Read honestly: an absorbed 0 would offer goods already returned.
  for (ReturnableSaleLine& line : sale.details) {
    // Both sides of the comparison are whole units and are turned back into quantities only for
    // display, so fractions of a quantity do not drift. One line that cannot be worked out fails
    // the whole load instead of showing a wrong figure.
    const std::int64_t sold = TRY(sold_quantity_units(line.original_quantity));
    // Asked by line, product and sale unit together, so the same product sold on two lines or in
    // two units can be told apart.
    const std::int64_t returned =
        TRY(returned_units(c, sale_local_id, line.local_id, line.product_id, line.sale_unit_id));
    line.already_returned = quantity::from_units(returned);
    line.returnable_quantity = quantity::from_units(returnable_units(sold, returned));
  }
  return sale;
}

Result<std::vector<ReturnableSaleRow>> search_sales_for_return(const RequestCtx& ctx, db::Database& db,
                                                               std::string query) {
  auto g = TRY(db.read());
  return search_returnable_sales(ctx, g.conn(), query);
}

Result<SaleForReturn> get_sale_for_return(const RequestCtx& ctx, db::Database& db, std::string sale_local_id) {
  auto g = TRY(db.read());
  // Checked before loading and within the same read, so both see the same data. Code that calls
  // load_sale_for_return directly does not pass through this check.
  TRY(sales::require_sale_in_view(ctx, g.conn(), sale_local_id));
  return load_sale_for_return(ctx, g.conn(), sale_local_id);
}

}  // namespace mq::returns
