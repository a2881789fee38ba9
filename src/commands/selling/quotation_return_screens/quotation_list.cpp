// The quotation list and one quotation as the quotation screens read them.
// A quotation's client is looked up by its local id first, then by its cloud
// id; each value comes from the first look-up that has it.
#include <algorithm>

#include <fmt/format.h>

#include "commands/selling/quotation_return_screens/operations.hpp"
#include "commands/selling/quotation_return_screens/quotation_return_screens.hpp"
#include "commands/selling/quotations/quotations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/text/unicode_space.hpp"
#include "core/text/utf8.hpp"
#include "datetime/company_time.hpp"
#include "db/queries/row_record.hpp"

namespace mq::quotation_return_screens {
namespace {

// COALESCE skips only NULL, so an empty text in the row found by local id still wins over the row
// found by cloud id. Each column is resolved by itself: a client's name may come from the first
// row and the phone from the second. The column goes into the SQL as text, so pass fixed column
// names only, and the query around it must call quotations "q".
std::string client_value_sql(std::string_view column) {
  return fmt::format(
      "COALESCE((SELECT cl.{0} FROM clients_local cl WHERE cl.local_id = q.client_local_id LIMIT 1), "
      "(SELECT cr.{0} FROM clients_local cr WHERE cr.remote_id = q.client_id LIMIT 1))",
      column);
}

// Built once, on first use. The text ends in a space so that the WHERE can follow directly, and
// doc is selected empty because quotations_page_on words it after reading the rows.
const std::string& list_select_sql() {
  static const std::string sql = fmt::format(
      "SELECT q.local_id, q.remote_id, q.date, q.client_id, COALESCE({}, 'CONSUMIDOR FINAL') AS client_name, "
      "q.grand_total, q.statut, q.sync_status, '' AS doc, "
      "(SELECT COUNT(*) FROM quotation_details d WHERE d.quotation_local_id = q.local_id) AS item_count, "
      "(SELECT du.name FROM desktop_users du WHERE du.remote_id = q.user_id) AS created_by, q.ref, "
      "q.sale_local_id FROM quotations q ",
      client_value_sql("name"));
  return sql;
}

// Removes the prefix as often as it repeats: "COT-COT-12" with "COT-" gives "12".
std::string_view strip_leading_runs(std::string_view text, std::string_view prefix) {
  while (text.substr(0, prefix.size()) == prefix) text.remove_prefix(prefix.size());
  return text;
}

// The stored header of one quotation, as its row is read: the detail
// without its lines and its document name.
struct QuotationDetailHeader : QuotationDetail {};
// The header SELECT returns neither doc nor lines, so the record read from its row must leave both
// out; they are filled in afterwards.
constexpr auto json_record(const QuotationDetailHeader*) {
  using R = QuotationDetailHeader;
  return json::record_extending<R, QuotationDetail>("QuotationDetailHeader", json::leaving_out<&R::doc>(),
                                                    json::leaving_out<&R::lines>());
}

}  // namespace

std::string local_id_doc(std::string_view local_id) {
  std::string out = "#";
  out += text::first_chars(local_id, 8);
  return out;
}

// Page 3 with a size of 250 becomes page 3, size 100, offset 200; page 0 or below becomes page 1
// with offset 0. The product is taken in 64 bits because a very large page times 100 would
// overflow 32.
ListPage list_page(std::int32_t page, std::int32_t per_page) {
  ListPage out;
  out.page = std::max<std::int32_t>(page, 1);
  out.per_page = std::clamp<std::int32_t>(per_page, 1, 100);
  out.offset = (static_cast<std::int64_t>(out.page) - 1) * out.per_page;
  return out;
}

// Each value is appended before its condition is written, so the new size of the list is its SQL
// position, counted from 1. With three values already present, date_from becomes ?4 and date_to
// ?5; without date_from, date_to takes ?4. Both bounds include their own day.
void add_day_bounds(std::vector<std::string>& conditions, std::vector<db::SqlValue>& values,
                    std::string_view date_sql, const std::optional<std::string>& date_from,
                    const std::optional<std::string>& date_to) {
  const auto given = [](const std::optional<std::string>& text) {
    return text && !text::trim_unicode_space(*text).empty();
  };
  if (given(date_from)) {
    values.emplace_back(*date_from);
    conditions.push_back(fmt::format("local_day({}) >= ?{}", date_sql, values.size()));
  }
  if (given(date_to)) {
    values.emplace_back(*date_to);
    conditions.push_back(fmt::format("local_day({}) <= ?{}", date_sql, values.size()));
  }
}

// A ref made only of spaces counts as none: with remote id 57 the answer is "COT-57".
std::string quotation_doc(const std::optional<std::string>& ref, std::optional<std::int64_t> remote_id,
                          std::string_view local_id) {
  if (ref) {
    const std::string_view trimmed = text::trim_unicode_space(*ref);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  if (remote_id) return fmt::format("COT-{}", *remote_id);
  return local_id_doc(local_id);
}

// Lets a number typed as the list shows it find its row: "#COT-57" becomes "57", which matches the
// remote_id, while "COT-57" itself may be stored nowhere. Upper-case runs go before lower-case
// ones, so "COT-cot-5" gives "5" but "cot-COT-5" keeps "COT-5".
std::string cleaned_quotation_search(std::string_view search) {
  std::string_view text = text::trim_unicode_space(search);
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  text = strip_leading_runs(strip_leading_runs(text, "COT-"), "cot-");
  return std::string(text::trim_unicode_space(text));
}

Result<QuotationsPage> quotations_page_on(const RequestCtx& ctx, db::Conn& c, const ListQuery& query) {
  TRY(datetime::refresh_timezone_cache(c));
  const ListPage bounds = list_page(query.page, query.per_page);
  QuotationsPage out;
  out.page = bounds.page;
  out.per_page = bounds.per_page;
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // Without a company the answer is an empty page with the bounded page and size, not an error.
  if (empresa_id == 0) return out;

  const std::string trimmed(text::trim_unicode_space(query.search));
  // An empty search gives "%%", which matches every text that is not NULL, so local_id alone lets
  // all rows through.
  const std::string main_pattern = "%" + trimmed + "%";
  const std::string clean_pattern = "%" + cleaned_quotation_search(query.search) + "%";
  std::vector<std::string> conditions = {"q.empresa_id = ?1", "q.deleted_at IS NULL"};
  // The order is fixed by the ?1, ?2 and ?3 written in the conditions; later values may only be
  // appended.
  std::vector<db::SqlValue> values = {empresa_id, main_pattern, clean_pattern};
  // The CASE puts the Spanish word beside the stored status, so "pendiente" finds quotations
  // stored as "pending". The cleaned pattern is tried only on the columns that a shown number can
  // come from.
  conditions.push_back(fmt::format(
      "({} LIKE ?2 OR q.local_id LIKE ?2 OR q.local_id LIKE ?3 OR q.ref LIKE ?2 OR q.ref LIKE ?3 "
      "OR q.statut LIKE ?2 OR (CASE lower(q.statut) WHEN 'pending' THEN 'pendiente' WHEN 'facturado' "
      "THEN 'facturado' ELSE q.statut END) LIKE ?2 OR CAST(q.remote_id AS TEXT) LIKE ?2 "
      "OR CAST(q.remote_id AS TEXT) LIKE ?3)",
      client_value_sql("name")));
  // Without this permission a user gets only their own quotations, in the rows and in the total
  // alike.
  if (!TRY(has_permission(ctx, c, "record_view"))) {
    values.emplace_back(TRY(read_current_user_id(ctx, c)));
    conditions.push_back(fmt::format("q.user_id = ?{}", values.size()));
  }
  add_day_bounds(conditions, values, "q.date", query.date_from, query.date_to);
  const std::string where = fmt::format("WHERE {}", fmt::join(conditions, " AND "));

  // Counts with the same conditions and values as the page query, so the total covers all pages.
  auto count = db::prepare_bound(c, "SELECT COUNT(*) FROM quotations q " + where, values);
  if (!count.ok()) return db::db_error("Error contando cotizaciones", count.error());
  auto counted = count->step();
  if (!counted.ok()) return db::db_error("Error contando cotizaciones", counted.error());
  if (*counted) out.total = count->int64(0);

  // Added only after the count, whose SQL has no such parameters. They are the last two values:
  // with neither a user nor a day condition, LIMIT is ?4 and OFFSET ?5.
  values.emplace_back(static_cast<std::int64_t>(out.per_page));
  values.emplace_back(bounds.offset);
  const std::string sql = fmt::format("{}{} ORDER BY q.date DESC, q.created_at DESC LIMIT ?{} OFFSET ?{}",
                                      list_select_sql(), where, values.size() - 1, values.size());
  auto stmt = db::prepare_bound(c, sql, values);
  if (!stmt.ok()) return Error{"Error preparando query: " + stmt.error().message};
  auto rows = db::read_remaining_fitting_records<QuotationListRow>(*stmt);
  if (!rows.ok()) return Error{"Error ejecutando query: " + rows.error().message};
  out.quotations = std::move(rows).value();
  for (auto& row : out.quotations) row.doc = quotation_doc(row.ref, row.remote_id, row.local_id);
  return out;
}

// Looks at neither company nor permission; a caller settles access first, as quotation_detail_on
// does. A failed header read is answered like a missing quotation, while failures on the lines
// keep their own message.
Result<QuotationDetail> load_quotation_with_details(db::Conn& c, std::string_view local_id) {
  static const std::string header_sql = fmt::format(
      "SELECT ?1 AS local_id, q.remote_id, q.date, q.client_id, q.client_local_id, "
      "COALESCE({}, 'CONSUMIDOR FINAL') AS client_name, q.warehouse_id, q.sub_total, q.tax_net, q.grand_total, "
      "q.tax_rate, q.discount, q.shipping, q.notes, q.statut, q.sync_status, "
      "(SELECT du.name FROM desktop_users du WHERE du.remote_id = q.user_id) AS created_by, {} AS client_dni, "
      "{} AS client_phone, {} AS client_email, {} AS client_address, q.ref, q.sale_local_id "
      "FROM quotations q WHERE q.local_id = ?1 AND q.deleted_at IS NULL",
      client_value_sql("name"), client_value_sql("dni"), client_value_sql("phone"), client_value_sql("email"),
      client_value_sql("adresse"));
  auto header = db::read_record<QuotationDetailHeader>(c, header_sql, {std::string(local_id)});
  if (!header.ok() || !header->has_value()) return Error{"Cotización no encontrada"};
  // The header type adds no field to QuotationDetail, so moving out only its base part loses
  // nothing.
  QuotationDetail detail = static_cast<QuotationDetail&&>(std::move(**header));
  // rowid settles the order of lines that share a created_at, so they keep the same sequence on
  // every read.
  auto lines = db::prepare_bound(c,
                                 "SELECT product_id, product_name, product_code, sale_unit_id, quantity, unit_price, "
                                 "total, tax_net, tax_method, discount, discount_method FROM quotation_details "
                                 "WHERE quotation_local_id = ?1 ORDER BY created_at ASC, rowid ASC",
                                 {std::string(local_id)});
  if (!lines.ok()) return Error{"Error preparando detalle: " + lines.error().message};
  auto read = db::read_remaining_fitting_records<QuotationLine>(*lines);
  if (!read.ok()) return Error{"Error consultando detalle: " + read.error().message};
  detail.lines = std::move(read).value();
  detail.doc = quotation_doc(detail.ref, detail.remote_id, local_id);
  return detail;
}

Result<QuotationsPage> get_quotations(const RequestCtx& ctx, db::Database& db, std::int32_t page,
                                      std::int32_t per_page, std::string search, std::optional<std::string> date_from,
                                      std::optional<std::string> date_to) {
  auto guard = TRY(db.read());
  // Braces fill ListQuery by position, so this order must follow its fields.
  return quotations_page_on(ctx, guard.conn(),
                            {page, per_page, std::move(search), std::move(date_from), std::move(date_to)});
}

Result<QuotationDetail> quotation_detail_on(const RequestCtx& ctx, db::Conn& c, std::string_view local_id) {
  // Must come before the load, which would return the quotation to anyone.
  TRY(quotations::require_quotation_in_view(ctx, c, local_id));
  return load_quotation_with_details(c, local_id);
}

Result<QuotationDetail> get_quotation_detail(const RequestCtx& ctx, db::Database& db, std::string local_id) {
  auto guard = TRY(db.read());
  return quotation_detail_on(ctx, guard.conn(), local_id);
}

}  // namespace mq::quotation_return_screens
