// The sales list: one page of the company's sales with its filters, sort and
// total.
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "commands/company/fe_numbering/fe_numbering.hpp"
#include "commands/selling/sales/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/unicode_space.hpp"
#include "datetime/company_time.hpp"
#include "db/queries/row_record.hpp"
#include "db/queries/stored_documents.hpp"

namespace mq::sales {

namespace {

// Upper end of the clamp on per_page: a request for 250000 gets 100000, one for 0 gets 1.
constexpr std::int32_t kMaxSalesPerPage = 100000;

// Sort keys map to constant expressions only: the page's text never reaches
// the statement.
std::string_view sale_list_sort_expression(std::string_view sort_by) {
  static constexpr std::pair<std::string_view, std::string_view> kSorts[] = {
      {"ref", "COALESCE(s.remote_ref, s.local_id)"},
      {"client", "COALESCE(cl.name, cr.name)"},
      {"total", "s.grand_total"},
      {"status", "s.payment_statut"},
      {"sri", "s.sri_state"},
  };
  for (const auto& [key, expression] : kSorts) {
    if (key == sort_by) return expression;
  }
  // An unknown or empty key sorts by the sale's date instead of failing.
  return "s.date";
}

// The kinds overlap, since "factura" goes by receipt type and the others by SRI state: an
// authorised sale of type 01 is found under both "factura" and "autorizado". An unknown kind gives
// none, and the caller then adds no condition.
std::optional<std::string_view> receipt_type_condition(std::string_view receipt_type) {
  static constexpr std::pair<std::string_view, std::string_view> kConditions[] = {
      {"nota", "s.sri_state = 'CREADA'"},
      {"factura", "s.receipt_type = '01'"},
      {"en_cola", "s.sri_state IN ('PENDIENTE', 'RECIBIDA', 'EN PROCESO', 'PROCESANDOSE')"},
      {"anulada", "s.sri_state = 'ANULADA'"},
      {"rechazada", "s.sri_state IN ('DEVUELTA', 'NO AUTORIZADO', 'ERROR')"},
      {"autorizado", "s.sri_state = 'AUTORIZADO'"},
  };
  for (const auto& [key, condition] : kConditions) {
    if (key == receipt_type) return condition;
  }
  return std::nullopt;
}

// A filter of spaces alone counts as not given.
bool present_and_not_blank(const std::optional<std::string>& value) {
  return value && !text::trim_unicode_space(*value).empty();
}

// Conditions and values pair up by position: the nth ? across the joined conditions takes the nth
// value. A condition with a ? must be added together with its value, in the same order.
struct SaleListFilter {
  std::vector<std::string> conditions;
  std::vector<db::SqlValue> values;
  // Set when a condition names cl or cr, which are not columns of sales; the count is told of it
  // along with the where clause.
  bool searches = false;

  // sale_list_filter starts with two conditions, so this is not left as a bare WHERE.
  std::string where_clause() const {
    return fmt::format("WHERE {}", fmt::join(conditions, " AND "));
  }
};

// For company 3, user 7 without the right to see all, and payment status "paid", the values are 3,
// 7, "paid", matching the order of the placeholders.
SaleListFilter sale_list_filter(std::int64_t empresa_id, std::int64_t user_id, bool may_see_all,
                                const SalesPageRequest& r) {
  SaleListFilter f;
  f.conditions = {"s.empresa_id = ?", "s.deleted_at IS NULL"};
  f.values = {empresa_id};
  // Without the permission the list is held to the user's own sales, and user_filter is not even
  // looked at.
  if (!may_see_all) {
    f.conditions.emplace_back("s.user_id = ?");
    f.values.emplace_back(user_id);
  } else if (present_and_not_blank(r.user_filter)) {
    // The filter arrives as text, so the id is compared as text: "7" finds user 7, while "abc"
    // finds nobody and raises no error.
    f.conditions.emplace_back("CAST(s.user_id AS TEXT) = ?");
    f.values.emplace_back(*r.user_filter);
  }
  if (present_and_not_blank(r.date_from)) {
    // Both ends are inclusive: the same day in date_from and date_to lists that one day.
    f.conditions.emplace_back("local_day(s.date) >= ?");
    f.values.emplace_back(*r.date_from);
  }
  if (present_and_not_blank(r.date_to)) {
    f.conditions.emplace_back("local_day(s.date) <= ?");
    f.values.emplace_back(*r.date_to);
  }
  if (present_and_not_blank(r.payment_status)) {
    // Takes in every stored state but the two named, not only 'unpaid'. A NULL state matches
    // neither this nor the equality below.
    if (*r.payment_status == "pending") {
      f.conditions.emplace_back("s.payment_statut NOT IN ('paid', 'partial')");
    } else {
      f.conditions.emplace_back("s.payment_statut = ?");
      f.values.emplace_back(*r.payment_status);
    }
  }
  if (present_and_not_blank(r.receipt_type)) {
    if (auto condition = receipt_type_condition(*r.receipt_type)) f.conditions.emplace_back(*condition);
  }
  const std::string_view trimmed = text::trim_unicode_space(r.search);
  if (!trimmed.empty()) {
    // The search is tried as typed and without its leading # signs: "# 123" gives the patterns "%#
    // 123%" and "%123%". The second trim drops the space left behind the #.
    std::string_view stripped = trimmed;
    while (!stripped.empty() && stripped.front() == '#') stripped.remove_prefix(1);
    stripped = text::trim_unicode_space(stripped);
    const std::string whole = fmt::format("%{}%", trimmed);
    const std::string without_hash = fmt::format("%{}%", stripped);
    // The outer parentheses keep the ORs together. Without them the AND with the company, deletion
    // and user conditions would bind to the first LIKE only, and other companies' sales could
    // match.
    f.conditions.emplace_back(
        "(COALESCE(cl.name, cr.name) LIKE ? OR s.remote_ref LIKE ? OR s.remote_ref LIKE ? OR s.local_id LIKE ? "
        "OR s.local_id LIKE ? OR s.doc_name LIKE ? OR s.doc_name LIKE ?)");
    // In the order of the seven placeholders: the buyer's name takes only the text as typed, while
    // remote_ref, local_id and doc_name each take both patterns. A column added above needs its
    // patterns at the same place here.
    for (const std::string* pattern : {&whole, &whole, &without_hash, &whole, &without_hash, &whole, &without_hash}) {
      f.values.emplace_back(*pattern);
    }
    f.searches = true;
  }
  return f;
}

// A row of the page statement: the list's fields and the four that decide
// whether the transmission may be uncertain.
struct SaleListPageRow : SaleListRow {
  std::optional<std::int64_t> transmit_uncertain;
  std::optional<std::int64_t> secuencial;
  std::optional<std::int64_t> secuencial_reserved;
  // True when app_meta holds a fiscal_invoice_attempt key for this company and sale.
  bool attempt_marker = false;
};
constexpr auto json_record(const SaleListPageRow*) {
  using R = SaleListPageRow;
  // The extra members stand where the select puts their columns: three after has_xml, the marker
  // last. sri_transmit_uncertain is left out because no column supplies it; sale_list_row_from
  // works it out.
  return json::record_extending<R, SaleListRow>(
      "SaleListPageRow", json::after<&R::has_xml>(json::member<&R::transmit_uncertain>()),
      json::after<&R::has_xml>(json::member<&R::secuencial>()),
      json::after<&R::has_xml>(json::member<&R::secuencial_reserved>()), json::member<&R::attempt_marker>(),
      json::leaving_out<&R::sri_transmit_uncertain>());
}

SaleListRow sale_list_row_from(SaleListPageRow&& row) {
  fe_numbering::SriEvidence evidence;
  evidence.transmit_uncertain = row.transmit_uncertain;
  evidence.secuencial = row.secuencial;
  evidence.secuencial_reserved = row.secuencial_reserved;
  evidence.clave_acceso = row.clave_acceso;
  evidence.sri_state = row.sri_state;
  // Must be set before the return below, which moves out only the SaleListRow part and leaves the
  // four deciding fields behind.
  row.sri_transmit_uncertain = fe_numbering::sri_state_needs_check(evidence, row.attempt_marker);
  return static_cast<SaleListRow&&>(row);
}

// The columns after the buyer's name; the two document flags ({0} and {1})
// come from the stored documents, the balance ({2}) is what the sale owes. The environment digit of a 49-character
// access key is a fact of the authorised document; the issuer's current
// setting only stands in before.
constexpr std::string_view kSaleListColumns =
    "s.receipt_type, s.grand_total, s.paid_amount, "
    "COALESCE(s.retention_amount, 0) AS retention_amount, "
    "{2} / 100.0 AS balance, s.payment_statut, "
    "s.remote_ref, s.sri_state, s.sync_status, s.doc_name, s.infofactura, du.name AS created_by, "
    "{0} AS has_ride, "
    "CASE WHEN s.clave_acceso IS NOT NULL AND length(s.clave_acceso) = 49 "
    "THEN CAST(substr(s.clave_acceso, 24, 1) AS INTEGER) "
    "ELSE (SELECT i.invoice_environment FROM issuers_local i WHERE CASE WHEN s.rucadicional_id IS NOT NULL "
    "THEN i.issuer_type = 'rucadicional' AND i.remote_id = s.rucadicional_id ELSE i.issuer_type = 'sridata' END "
    "ORDER BY i.rowid LIMIT 1) END AS invoice_environment, "
    "s.client_local_id, s.type_return, {1} AS has_xml, "
    "s.sri_transmit_uncertain AS transmit_uncertain, s.sri_secuencial AS secuencial, "
    "s.sri_secuencial_reserved AS secuencial_reserved, s.clave_acceso, "
    "EXISTS (SELECT 1 FROM app_meta m WHERE m.key = 'fiscal_invoice_attempt:' || ? || ':' || s.local_id) "
    "AS attempt_marker "
    "FROM sales s ";

}  // namespace

// The text has one placeholder of its own, the company in the attempt marker's key, which must be
// bound before those of any clause appended. It ends in a space, so a WHERE can follow directly.
std::string sale_list_select_sql() {
  // Filled in first and then passed on as an argument, so the numbered slots don't mix with those
  // of the outer format. The owed figure is in cents, hence the division: 1250 becomes a balance
  // of 12.5.
  const std::string columns = fmt::format(
      fmt::runtime(kSaleListColumns),
      db::stored_document_present_sql(db::DocumentOwner::Sale, db::StoredDocument::Ride, "s.local_id"),
      db::stored_document_present_sql(db::DocumentOwner::Sale, db::StoredDocument::AuthorisedXml, "s.local_id"),
      sale_owed_cents_sql());
  return fmt::format(
      "SELECT s.local_id, s.remote_id, s.date, s.client_id, {} AS client_name, {}{}"
      "LEFT JOIN desktop_users du ON du.remote_id = s.user_id ",
      kSaleBuyerName, columns, kSaleBuyerJoins);
}

// The count and the page use the same where clause and filter values, so the total covers exactly
// the rows the pages are cut from. A page past the end has no rows but still the full total.
Result<SalesPage> query_sales_page(db::Conn& c, std::int64_t empresa_id, std::int64_t user_id, bool may_see_all,
                                   const SalesPageRequest& request) {
  SalesPage out;
  // The corrected page and size are returned, so the caller sees what was really used. Page 3 of
  // 50 skips 100 rows; page 0 or below reads as page 1.
  out.page = std::max(request.page, 1);
  out.per_page = std::clamp(request.per_page, 1, kMaxSalesPerPage);
  // In 64 bits: the largest page times the largest size overflows 32.
  const std::int64_t offset = (static_cast<std::int64_t>(out.page) - 1) * out.per_page;
  const SaleListFilter filter = sale_list_filter(empresa_id, user_id, may_see_all, request);
  const std::string where = filter.where_clause();

  // The count and the page are one answer: a count that fails fails it.
  auto total = read_sales_count(c, where, filter.searches, filter.values);
  if (!total.ok()) return db::db_error("Error contando ventas", total.error());
  out.total = *total;

  std::vector<db::SqlValue> values;
  values.reserve(filter.values.size() + 3);
  // Bound first, because the marker's placeholder stands in the select, ahead of the where clause.
  // It is text, as it becomes part of a key; the filter's own first value is the same company as a
  // number.
  values.emplace_back(std::to_string(empresa_id));
  values.insert(values.end(), filter.values.begin(), filter.values.end());
  values.emplace_back(static_cast<std::int64_t>(out.per_page));
  values.emplace_back(offset);
  // Only an exact "asc" sorts upwards; anything else sorts downwards. Equal sort values list the
  // latest created first in either direction.
  const std::string sql = fmt::format("{}{} ORDER BY {} {}, s.created_at DESC LIMIT ? OFFSET ?",
                                      sale_list_select_sql(), where, sale_list_sort_expression(request.sort_by),
                                      request.sort_order == "asc" ? "ASC" : "DESC");
  auto stmt = db::prepare_bound(c, sql, values);
  if (!stmt.ok()) return Error{"Error preparando query: " + stmt.error().message};
  auto rows = db::read_remaining_fitting_records<SaleListPageRow>(*stmt);
  if (!rows.ok()) return Error{"Error consultando ventas: " + rows.error().message};
  out.sales.reserve(rows->size());
  for (SaleListPageRow& row : *rows) out.sales.push_back(sale_list_row_from(std::move(row)));
  return out;
}

Result<SalesPage> get_sales(const RequestCtx& ctx, db::Database& db, std::int32_t page, std::int32_t per_page,
                            std::string search, std::string sort_by, std::string sort_order,
                            std::optional<std::string> date_from, std::optional<std::string> date_to,
                            std::optional<std::string> payment_status, std::optional<std::string> receipt_type,
                            std::optional<std::string> user_filter) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  // Done ahead of the page query, whose date filters go by local days.
  TRY(datetime::refresh_timezone_cache(c));
  // Company and user come from the stored session, not from the request. Without a session row
  // both fall back to 0, and company 0 holds no sale.
  const auto empresa =
      TRY(db::query_value<std::int64_t>(c, "Error leyendo sesión", "SELECT empresa_id FROM auth_session WHERE id = 1"));
  const bool may_see_all = TRY(has_permission(ctx, c, "record_view"));
  const auto user =
      TRY(db::query_value<std::int64_t>(c, "Error leyendo sesión", "SELECT user_id FROM auth_session WHERE id = 1"));
  // Filled by position, with several neighbours of the same type: two swapped arguments would
  // still compile and filter by the wrong field.
  SalesPageRequest request{page,
                           per_page,
                           std::move(search),
                           std::move(sort_by),
                           std::move(sort_order),
                           std::move(date_from),
                           std::move(date_to),
                           std::move(payment_status),
                           std::move(receipt_type),
                           std::move(user_filter)};
  // The count and the page are read in one lock hold, so they agree.
  return query_sales_page(c, empresa.value_or(0), user.value_or(0), may_see_all, request);
}

}  // namespace mq::sales
