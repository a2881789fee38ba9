// The sale-return list and one return as the return screens read them. A
// return's client, creator, refund method and products are found by their
// cloud ids, one row each.
#include <fmt/format.h>

#include "commands/selling/quotation_return_screens/operations.hpp"
#include "commands/selling/quotation_return_screens/quotation_return_screens.hpp"
#include "commands/selling/returns/returns.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/text/unicode_space.hpp"
#include "datetime/company_time.hpp"
#include "db/queries/row_record.hpp"
#include "db/queries/stored_documents.hpp"

namespace mq::quotation_return_screens {
namespace {

// The subquery refers to the alias r, so each statement that embeds it must name
// sale_returns_local as r. It yields NULL when no client has the return's client_id: the list and
// the detail then show CONSUMIDOR FINAL, but the search compares the bare subquery. A return
// without a known client is therefore found by its ref or local id, not by typing that placeholder
// name.
constexpr std::string_view kReturnClientNameSql =
    "(SELECT cl.name FROM clients_local cl WHERE cl.remote_id = r.client_id LIMIT 1)";

// The columns the list and the detail both show, after the return's own.
constexpr std::string_view kReturnRefundColumnsSql =
    "(SELECT du.name FROM desktop_users du WHERE du.remote_id = r.user_id LIMIT 1) AS created_by, "
    "(SELECT pm.name FROM payment_methods_local pm WHERE pm.remote_id = r.refund_payment_method_id LIMIT 1) "
    "AS refund_method_name, COALESCE(r.paid_amount, 0) AS paid_amount, "
    "COALESCE(r.payment_statut, 'unpaid') AS payment_statut, r.return_condition, "
    "(COALESCE(r.restock_inventory, 1) = 1) AS restock_inventory";

// Built once, on the first call, and kept for the life of the process. The text stops after the
// alias r with a trailing space, so the caller can append its WHERE directly.
const std::string& return_list_select_sql() {
  static const std::string sql = fmt::format(
      "SELECT r.local_id, r.remote_id, r.date, r.client_id, COALESCE({}, 'CONSUMIDOR FINAL') AS client_name, "
      "r.grand_total, r.type_return, r.doc_mod_kind, r.statut, r.sync_status, COALESCE(r.ref, '') AS doc, r.sri_state, "
      "r.doc_name AS nc_doc_name, r.clave_acceso, {} AS has_ride, r.infofactura, {} FROM sale_returns_local r ",
      kReturnClientNameSql,
      db::stored_document_present_sql(db::DocumentOwner::SaleReturn, db::StoredDocument::Ride, "r.local_id"),
      kReturnRefundColumnsSql);
  return sql;
}

// The stored ref as it is, when it has any text; else the local id's start.
std::string return_doc(const std::optional<std::string>& ref, std::string_view local_id) {
  // Trimming only decides whether the ref is blank; the answer keeps the stored spaces. A ref of "
  // 12 " comes back as it is, while "   " or no ref falls to local_id_doc.
  if (ref && !text::trim_unicode_space(*ref).empty()) return *ref;
  return local_id_doc(local_id);
}

// Asked after the session: without one the list stays empty, as before.
Result<void> require_returns_view(const RequestCtx& ctx, db::Conn& c) {
  // A failed permission read leaves through TRY with its own error, so the refusal text is given
  // only when the right was read and is absent.
  if (!TRY(has_permission(ctx, c, "Sale_Returns_view"))) return Error{"No tienes permiso para ver devoluciones."};
  return success();
}

}  // namespace

// Runs two statements over one WHERE text and one list of values: first the count of all matches,
// then the requested page. A condition added here must put its value in the list at the position
// its placeholder names, or both statements bind the wrong thing.
Result<SaleReturnsPage> sale_returns_page_on(const RequestCtx& ctx, db::Conn& c, const ListQuery& query) {
  TRY(datetime::refresh_timezone_cache(c));
  const ListPage bounds = list_page(query.page, query.per_page);
  SaleReturnsPage out;
  // The answer carries the page and size that list_page settled on, not those asked for. They are
  // set before the early return, so the empty list without a session has them too.
  out.page = bounds.page;
  out.per_page = bounds.per_page;
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  if (empresa_id == 0) return out;
  TRY(require_returns_view(ctx, c));

  // An empty search becomes "%%", which matches any local id, so the same SQL serves the
  // unfiltered list.
  const std::string pattern = "%" + std::string(text::trim_unicode_space(query.search)) + "%";
  // The parentheses around the three LIKE tests matter: the conditions are joined with AND, and
  // without them a match on ref or local id would pass without the company test.
  std::vector<std::string> conditions = {
      "r.empresa_id = ?1", fmt::format("({} LIKE ?2 OR r.ref LIKE ?2 OR r.local_id LIKE ?2)", kReturnClientNameSql)};
  // The order is fixed by the placeholders above: the company is ?1 and the pattern is ?2.
  std::vector<db::SqlValue> values = {empresa_id, pattern};
  // Without record_view the list narrows to the returns the current user made.
  if (!TRY(has_permission(ctx, c, "record_view"))) {
    // The value goes in before its condition is written, so values.size() is already its
    // placeholder number: with two values present, the user becomes ?3.
    values.emplace_back(TRY(read_current_user_id(ctx, c)));
    conditions.push_back(fmt::format("r.user_id = ?{}", values.size()));
  }
  add_day_bounds(conditions, values, "r.date", query.date_from, query.date_to);
  const std::string where = fmt::format("WHERE {}", fmt::join(conditions, " AND "));

  // The count is bound before the limit and offset join the values, so its total covers every page
  // and not just the one shown.
  auto count = db::prepare_bound(c, "SELECT COUNT(*) FROM sale_returns_local r " + where, values);
  if (!count.ok()) return db::db_error("Error contando devoluciones", count.error());
  auto counted = count->step();
  if (!counted.ok()) return db::db_error("Error contando devoluciones", counted.error());
  if (*counted) out.total = count->int64(0);

  // Limit and offset must be the last two values, in this order, because the SQL below numbers
  // them from the end. With company, pattern and user bound and no dates given, they are ?4 and
  // ?5.
  values.emplace_back(static_cast<std::int64_t>(out.per_page));
  values.emplace_back(bounds.offset);
  const std::string sql = fmt::format("{}{} ORDER BY r.date DESC, r.created_at DESC LIMIT ?{} OFFSET ?{}",
                                      return_list_select_sql(), where, values.size() - 1, values.size());
  auto stmt = db::prepare_bound(c, sql, values);
  if (!stmt.ok()) return Error{"Error preparando query: " + stmt.error().message};
  // `doc` is read as the stored ref, made the local id's start when blank.
  auto rows = db::read_remaining_fitting_records<SaleReturnListRow>(*stmt);
  if (!rows.ok()) return Error{"Error consultando devoluciones: " + rows.error().message};
  out.returns = std::move(rows).value();
  for (auto& row : out.returns) {
    row.doc = return_doc(row.doc, row.local_id);
  }
  return out;
}

// Reads the header, then the lines, then the payments, all on the caller's connection. A header
// that is not found ends the load before the other two are asked for.
Result<SaleReturnDetail> load_sale_return_with_details(const RequestCtx& ctx, db::Conn& c,
                                                       std::string_view local_id) {
  TRY(returns::require_return_in_view(ctx, c, local_id));
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // Without a company one return is answered as not found, where the list answers an empty page.
  if (empresa_id == 0) return Error{"Devolución no encontrada"};
  // The local id is selected back from ?1, so the answer repeats the id the caller gave. The
  // company in the WHERE keeps another company's return from being read by its id.
  static const std::string header_sql = fmt::format(
      "SELECT ?1 AS local_id, r.remote_id, r.date, r.client_id, COALESCE({}, 'CONSUMIDOR FINAL') AS client_name, "
      "r.sale_local_id, r.doc_mod_kind, r.type_return, r.sub_total, r.tax_net, r.grand_total, r.discount, "
      "r.notes, r.statut, r.sync_status, r.ref, {} FROM sale_returns_local r "
      "WHERE r.local_id = ?1 AND r.empresa_id = ?2",
      kReturnClientNameSql, kReturnRefundColumnsSql);
  auto header = db::read_record<SaleReturnDetailRow>(c, header_sql, {std::string(local_id), empresa_id});
  // A failed read and a missing row get the same answer, so the database's text does not appear
  // for the header as it does for the lines.
  if (!header.ok() || !header->has_value()) return Error{"Devolución no encontrada"};
  SaleReturnDetail detail;
  // Only the base part of the detail is assigned from the row; doc, lines and payments are filled
  // by the steps below. The document number has to come after this, since it is made from the ref
  // and local id just moved in.
  static_cast<SaleReturnDetailRow&>(detail) = std::move(**header);
  detail.doc = return_doc(detail.ref, detail.local_id);

  // The EXISTS repeats the company test, so the lines do not depend on the header check alone.
  // Lines stamped with the same created_at fall back to rowid, which gives them a settled order.
  auto lines = db::prepare_bound(
      c,
      "SELECT d.product_id, (SELECT p.name FROM products_local p WHERE p.remote_id = d.product_id LIMIT 1) "
      "AS product_name, (SELECT p.code FROM products_local p WHERE p.remote_id = d.product_id LIMIT 1) "
      "AS product_code, d.quantity, d.unit_price, d.total, d.tax_net, d.discount "
      "FROM sale_return_details_local d WHERE d.sale_return_local_id = ?1 AND EXISTS (SELECT 1 FROM "
      "sale_returns_local r WHERE r.local_id = ?1 AND r.empresa_id = ?2) ORDER BY d.created_at ASC, d.rowid ASC",
      {std::string(local_id), empresa_id});
  if (!lines.ok()) return Error{"Error preparando detalle: " + lines.error().message};
  auto read = db::read_remaining_fitting_records<SaleReturnLine>(*lines);
  if (!read.ok()) return Error{"Error consultando detalle: " + read.error().message};
  detail.lines = std::move(read).value();

  detail.payments = TRY(returns::load_sale_return_payments(ctx, c, local_id));
  return detail;
}

// The read guard lives until the page is complete, so the count and the rows are read under the
// same guard.
Result<SaleReturnsPage> get_sale_returns(const RequestCtx& ctx, db::Database& db, std::int32_t page,
                                         std::int32_t per_page, std::string search,
                                         std::optional<std::string> date_from, std::optional<std::string> date_to) {
  auto guard = TRY(db.read());
  return sale_returns_page_on(ctx, guard.conn(),
                              {page, per_page, std::move(search), std::move(date_from), std::move(date_to)});
}

// The detail screen asks the list's right; a return's documents do not, so
// whoever makes a return prints its ticket.
Result<SaleReturnDetail> sale_return_detail_on(const RequestCtx& ctx, db::Conn& c, std::string_view local_id) {
  // Without a session the right is not asked, but the load still ends in an error, because its own
  // company check refuses a zero.
  if (TRY(read_current_empresa_id(ctx, c)) != 0) TRY(require_returns_view(ctx, c));
  return load_sale_return_with_details(ctx, c, local_id);
}

Result<SaleReturnDetail> get_sale_return_detail(const RequestCtx& ctx, db::Database& db, std::string local_id) {
  auto guard = TRY(db.read());
  return sale_return_detail_on(ctx, guard.conn(), local_id);
}

}  // namespace mq::quotation_return_screens
