// The return search and the sale offered for return.
#include "commands/returns/return_search.hpp"

#include "commands/returns/returnable.hpp"
#include "commands/sales/sales.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/text/unicode_space.hpp"
#include "db/queries/row_read.hpp"

namespace mq::returns {

namespace {

// A client row matches a sale of its company by cloud id or by local id, in
// both statements below. The counts compare rows, not quantities: the same rule labels a sale
// "Devolucion Parcial" or "Devolucion Total" when a return is made.
constexpr std::string_view kReturnableSalesSql =
    "SELECT s.local_id, s.remote_id, s.remote_ref, s.date, s.client_id, COALESCE(c.name, 'Cliente'), "
    "s.receipt_type, s.grand_total, s.paid_amount, s.payment_statut, s.type_return, "
    "(SELECT COUNT(*) FROM sale_details sd WHERE sd.sale_local_id = s.local_id), "
    "(SELECT COUNT(*) FROM sale_return_details_local srd "
    "JOIN sale_returns_local sr ON sr.local_id = srd.sale_return_local_id WHERE sr.sale_local_id = s.local_id) "
    "FROM sales s LEFT JOIN clients_local c ON c.empresa_id = s.empresa_id "
    "AND (c.remote_id = s.client_id OR c.local_id = s.client_local_id) "
    "WHERE s.empresa_id = ?2 AND (s.remote_ref LIKE ?1 OR s.local_id LIKE ?1 OR c.name LIKE ?1) "
    "AND s.deleted_at IS NULL ORDER BY s.date DESC LIMIT 50";

// Columns are read by position in read_sale_for_return, so a change to this list has to be made
// there too. The left join keeps a sale whose client has no local row, shown as 'Cliente'.
constexpr std::string_view kSaleForReturnSql =
    "SELECT s.local_id, s.remote_id, s.remote_ref, s.date, s.client_id, COALESCE(c.name, 'Cliente'), "
    "s.receipt_type, s.sub_total, s.tax_net, s.grand_total, s.tax_rate, s.discount, s.shipping, s.paid_amount, "
    "s.warehouse_id, s.type_return FROM sales s LEFT JOIN clients_local c ON c.empresa_id = s.empresa_id "
    "AND (c.remote_id = s.client_id OR c.local_id = s.client_local_id) WHERE s.local_id = ?1 AND s.empresa_id = ?2";

// The name stored on the sale line wins, and the product's current name only fills in when that is
// null. The left join keeps lines whose product is not in the local table.
constexpr std::string_view kReturnableLinesSql =
    "SELECT sd.local_id, sd.product_id, COALESCE(sd.product_name, p.name), sd.product_code, sd.sale_unit_id, "
    "sd.quantity, sd.unit_price, sd.total_price, sd.tax_net, sd.tax_method, sd.tax_percent, sd.discount, "
    "sd.discount_method FROM sale_details sd LEFT JOIN products_local p ON p.remote_id = sd.product_id WHERE sd.sale_local_id = ?1";

// Positions follow the select list of kReturnableSalesSql. A column that cannot be read ends the
// row with an error instead of a default value.
Result<ReturnableSaleRow> read_returnable_sale(const db::Stmt& s) {
  ReturnableSaleRow row;
  row.local_id = TRY(db::read_text(s, 0));
  row.remote_id = TRY(db::read_opt_int(s, 1));
  row.ref_ = TRY(db::read_opt_text(s, 2));
  row.date = TRY(db::read_text(s, 3));
  row.client_id = TRY(db::read_int(s, 4));
  row.client_name = TRY(db::read_text(s, 5));
  row.receipt_type = TRY(db::read_text(s, 6));
  row.grand_total = TRY(db::read_real(s, 7));
  row.paid_amount = TRY(db::read_real(s, 8));
  row.payment_statut = TRY(db::read_text(s, 9));
  row.type_return = TRY(db::read_opt_text(s, 10));
  // Column 11 counts the sale's lines and column 12 the return lines made against it. With 3 sale
  // lines, 2 return lines give true and 3 give false; a sale without lines gives false, since 0 is
  // not below 0.
  row.has_pending_return = TRY(db::read_int(s, 12)) < TRY(db::read_int(s, 11));
  return row;
}

// Reads the header only; details stays empty until load_sale_for_return fills it from a second
// statement.
Result<SaleForReturn> read_sale_for_return(const db::Stmt& s) {
  SaleForReturn sale;
  sale.local_id = TRY(db::read_text(s, 0));
  sale.remote_id = TRY(db::read_opt_int(s, 1));
  sale.ref_ = TRY(db::read_opt_text(s, 2));
  sale.date = TRY(db::read_text(s, 3));
  sale.client_id = TRY(db::read_int(s, 4));
  sale.client_name = TRY(db::read_text(s, 5));
  sale.receipt_type = TRY(db::read_text(s, 6));
  sale.sub_total = TRY(db::read_real(s, 7));
  sale.tax_net = TRY(db::read_real(s, 8));
  sale.grand_total = TRY(db::read_real(s, 9));
  sale.tax_rate = TRY(db::read_real(s, 10));
  sale.discount = TRY(db::read_real(s, 11));
  sale.shipping = TRY(db::read_real(s, 12));
  sale.paid_amount = TRY(db::read_real(s, 13));
  sale.warehouse_id = TRY(db::read_int(s, 14));
  sale.type_return = TRY(db::read_opt_text(s, 15));
  return sale;
}

// Leaves already_returned and returnable_quantity unset, because they depend on earlier returns
// and not on the sale line; load_sale_for_return works them out afterwards.
Result<ReturnableSaleLine> read_returnable_line(const db::Stmt& s) {
  ReturnableSaleLine line;
  line.local_id = TRY(db::read_text(s, 0));
  line.product_id = TRY(db::read_int(s, 1));
  line.product_name = TRY(db::read_text(s, 2));
  line.product_code = TRY(db::read_opt_text(s, 3));
  line.sale_unit_id = TRY(db::read_opt_int(s, 4));
  line.original_quantity = TRY(db::read_real(s, 5));
  line.unit_price = TRY(db::read_real(s, 6));
  line.total = TRY(db::read_real(s, 7));
  line.tax_net = TRY(db::read_real(s, 8));
  line.tax_method = TRY(db::read_text(s, 9));
  line.tax_percent = TRY(db::read_real(s, 10));
  line.discount = TRY(db::read_real(s, 11));
  line.discount_method = TRY(db::read_text(s, 12));
  return line;
}

}  // namespace

// These accessors expose the statements kept private to this unit. The views point at string
// literals, so they stay valid for the whole run.
std::string_view returnable_sales_sql() { return kReturnableSalesSql; }
std::string_view returnable_lines_sql() { return kReturnableLinesSql; }

// Spaces around the query are trimmed before it is wrapped in wildcards. A blank query becomes
// "%%", which matches any local id, so it lists the company's 50 latest sales that are not
// deleted.
Result<std::vector<ReturnableSaleRow>> search_returnable_sales(const RequestCtx& ctx, db::Conn& c,
                                                               std::string_view query) {
  const std::string pattern = "%" + std::string(text::trim_unicode_space(query)) + "%";
  const std::int64_t empresa_id = current_empresa_id(ctx, c);
  auto stmt = c.prepare(kReturnableSalesSql);
  if (!stmt.ok()) return db::db_error("Error buscando ventas", stmt.error());
  // The pattern is bound once and serves all three LIKE tests, on reference, local id and client
  // name, through ?1.
  stmt->bind(1, pattern).bind(2, empresa_id);
  auto rows = db::readable_rows(*stmt, read_returnable_sale);
  if (!rows.ok()) return db::db_error("Error", rows.error());
  return rows;
}

// Checks the sale's origin first, then reads the header, the lines and the quantities already
// returned. Any failing step ends the load, so a partly filled sale is never handed back.
Result<SaleForReturn> load_sale_for_return(const RequestCtx& ctx, db::Conn& c, std::string_view sale_local_id) {
  TRY(sales::load_sale_origin(ctx, c, sale_local_id, "Esta venta la cobró PedidosYa y no se puede anular aquí."));
  const std::int64_t empresa_id = current_empresa_id(ctx, c);
  auto header = db::read_one(c, kSaleForReturnSql, {std::string(sale_local_id), empresa_id}, read_sale_for_return);
  if (!header.ok()) return db::db_error("Venta no encontrada", header.error());
  // The read can succeed and still find no row, when the id is unknown or the sale belongs to
  // another company. Both this case and a failed read start with the same message and differ in
  // the cause attached.
  if (!*header) return db::db_error("Venta no encontrada", db::no_rows_error());
  // Moves the sale out of the optional inside the result, so header must not be read after this
  // point.
  SaleForReturn sale = std::move(**header);

  auto stmt = c.prepare(kReturnableLinesSql);
  if (!stmt.ok()) return db::db_error("Error consultando detalles", stmt.error());
  stmt->bind(1, sale_local_id);
  auto lines = db::readable_rows(*stmt, read_returnable_line);
  if (!lines.ok()) return db::db_error("Error", lines.error());
  sale.details = std::move(lines).value();
  // The figures return creation checks against, so what is shown is accepted
  // exactly. Read honestly: an absorbed 0 would offer goods already returned.
  for (ReturnableSaleLine& line : sale.details) {
    // Filled in by a separate lookup for each line, after the line statement's rows have been
    // collected.
    line.already_returned = TRY(returned_quantity(c, sale_local_id, line.product_id));
    line.returnable_quantity = returnable_quantity(line.original_quantity, line.already_returned);
  }
  return sale;
}

// Takes the lock and passes the connection on. The search itself lives in search_returnable_sales,
// which expects a connection and takes no lock of its own.
Result<std::vector<ReturnableSaleRow>> search_sales_for_return(const RequestCtx& ctx, db::Database& db,
                                                               std::string query) {
  auto g = db.lock();
  return search_returnable_sales(ctx, g.conn(), query);
}

// The guard lives until the return, so header, lines and returned quantities are all read under
// one lock and no other holder of it can record a return in between.
Result<SaleForReturn> get_sale_for_return(const RequestCtx& ctx, db::Database& db, std::string sale_local_id) {
  auto g = db.lock();
  return load_sale_for_return(ctx, g.conn(), sale_local_id);
}

}  // namespace mq::returns
