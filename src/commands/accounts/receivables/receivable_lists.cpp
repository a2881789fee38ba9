// The sales that still owe (the paged list of the company, the open sales of
// one client) and the payments of one sale. All only read.
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "commands/accounts/receivables/operations.hpp"
#include "commands/selling/clients/clients.hpp"
#include "commands/selling/payment_corrections/payment_corrections.hpp"
#include "commands/selling/sales/sales.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/unicode_space.hpp"
#include "db/queries/row_record.hpp"

namespace mq::receivables {
namespace {

constexpr std::int32_t kMaxReceivablesPerPage = 100;

// Every figure a row shows is written from its cents.
std::string receivable_columns_sql() {
  // The fragment ends in a space and relies on the FROM clause joined to it for the aliases `s`
  // (sales) and `c` (clients). Dividing by 100.0 keeps the fraction: 8999 cents reads as 89.99,
  // where a whole-number division would give 89. The balance comes from the same owed expression
  // that the balance sort uses, so the figure shown and the order agree.
  return fmt::format(
      "SELECT s.local_id AS local_id, s.remote_id AS remote_id, s.date AS date, s.client_id AS client_id, "
      "COALESCE(c.name, 'CONSUMIDOR FINAL') AS client_name, s.receipt_type AS receipt_type, "
      "money_cents(s.grand_total) / 100.0 AS grand_total, money_cents(s.paid_amount) / 100.0 AS paid_amount, "
      "money_cents(COALESCE(s.retention_amount, 0)) / 100.0 AS retention_amount, "
      "{} / 100.0 AS balance, "
      "s.payment_statut AS payment_statut, s.remote_ref AS remote_ref, s.doc_name AS doc_name, "
      "COALESCE(s.sri_state, '') AS sri_state, s.sync_status AS sync_status, s.due_date AS due_date, "
      "c.local_id AS client_local_id, c.phone AS client_phone ",
      sales::sale_owed_cents_sql());
}

// The LEFT JOIN keeps a sale that has no client row; its name then falls back to CONSUMIDOR FINAL
// in the columns above. Both the count and the page use this join, because the search may look at
// the client's name and document.
constexpr std::string_view kListJoinSql =
    "FROM sales s LEFT JOIN clients_local c ON (c.remote_id = s.client_id OR c.local_id = s.client_local_id) ";

// Sort keys come from this table only: the page's text never reaches the SQL.
std::string receivables_order_expression(std::string_view sort_by) {
  struct SortKey {
    std::string_view key;
    std::string_view expression;
  };
  static constexpr std::array<SortKey, 5> kSortKeys = {{
      {"date", "s.date"},
      {"ref", "COALESCE(s.remote_ref, s.local_id)"},
      {"paid", "s.paid_amount"},
      {"total", "s.grand_total"},
      {"client", "c.name"},
  }};
  // Balance stands apart from the table because its expression is a string built by a call, while
  // the table holds constant text.
  if (sort_by == "balance") return sales::sale_owed_cents_sql();
  for (const SortKey& key : kSortKeys) {
    if (key.key == sort_by) return std::string(key.expression);
  }
  // An empty or unknown key sorts by date instead of failing.
  return "s.date";
}

}  // namespace

// Runs two queries over one WHERE text and one value list, first the count of all matches and then
// the rows of the page, so the total always describes the same filter as the rows.
Result<ReceivablesPage> receivables_page_on(const RequestCtx& ctx, db::Conn& c, const ReceivablesQuery& query) {
  ReceivablesPage out;
  // The answer carries the bounded figures, not the asked ones: page 0 with 500 rows comes back as
  // page 1 with 100 per page.
  out.page = std::max<std::int32_t>(query.page, 1);
  out.per_page = std::clamp<std::int32_t>(query.per_page, 1, kMaxReceivablesPerPage);
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // Without a company the answer still holds the bounded page figures, but no rows, and neither
  // query runs.
  if (empresa_id == 0) return out;
  // Widened to 64 bits before the product, since a very high page times 100 would overflow 32
  // bits. Page 3 with 25 per page skips (3 - 1) * 25 = 50 rows.
  const std::int64_t offset = (static_cast<std::int64_t>(out.page) - 1) * out.per_page;

  const auto [search_condition, words] =
      clients::build_word_search_clause({"c.name", "c.dni", "s.remote_ref", "s.local_id"}, query.search);
  // The markers are plain `?`, filled by position, so this order must follow the SQL text: the
  // company first, then the search words.
  std::vector<db::SqlValue> values{empresa_id};
  values.insert(values.end(), words.begin(), words.end());
  const std::string where =
      fmt::format("WHERE s.empresa_id = ? AND {} AND {} ", sales::open_receivable_sql(), search_condition);

  // A total that cannot be read is an error, not 0 beside the rows.
  {
    auto count = db::prepare_bound(c, fmt::format("SELECT COUNT(*) {}{}", kListJoinSql, where), values);
    if (!count.ok()) return db::db_error("Error contando cuentas por cobrar", count.error());
    const auto row = count->step();
    if (!row.ok()) return db::db_error("Error contando cuentas por cobrar", row.error());
    if (*row) out.total = count->int64(0);
  }

  // The limit and offset markers stand last in the page query and do not exist in the count, so
  // their values are added only after the count has been bound.
  values.emplace_back(static_cast<std::int64_t>(out.per_page));
  values.emplace_back(offset);
  // Only the exact text "asc" sorts upwards; anything else, empty included, sorts downwards. Sales
  // with an equal key fall back to the newest `created_at`, which keeps ties in a steady order
  // from one page to the next.
  const std::string sql =
      fmt::format("{}{}{}ORDER BY {} {}, s.created_at DESC LIMIT ? OFFSET ?", receivable_columns_sql(), kListJoinSql,
                  where, receivables_order_expression(query.sort_by), query.sort_order == "asc" ? "ASC" : "DESC");
  auto stmt = db::prepare_bound(c, sql, values);
  if (!stmt.ok()) return Error{"Error preparando query: " + stmt.error().message};
  auto rows = db::read_remaining_records<ReceivableRow, db::ColumnKinds::Converted>(*stmt);
  if (!rows.ok()) return Error{"Error consultando cuentas por cobrar: " + rows.error().message};
  out.receivables = std::move(rows).value();
  return out;
}

Result<ReceivablesPage> get_receivables(const RequestCtx& ctx, db::Database& db, std::string search,
                                        std::int32_t page, std::int32_t per_page, std::string sort_by,
                                        std::string sort_order) {
  // The guard lives until the function returns, which gives `receivables_page_on` the held lock it
  // expects from its caller.
  auto g = TRY(db.read());
  return receivables_page_on(ctx, g.conn(),
                             {std::move(search), page, per_page, std::move(sort_by), std::move(sort_order)});
}

// A sale matches in four ways: by its local client id, by its remote client id, or through a
// client row that turns one id into the other. If the client row holds local id L7 and remote id
// 42 and the page sends only 42, a sale that carries just L7 is still found by the last way.
Result<std::vector<ReceivableRow>> get_receivables_by_client(const RequestCtx& ctx, db::Database& db,
                                                             std::optional<std::int64_t> client_id,
                                                             std::optional<std::string> client_local_id) {
  // An absent id and one made only of spaces both become the empty text, which the SQL takes as
  // not given through `?2 <> ''`. A remote id below 1 is ignored in the same way through `?3 > 0`.
  const std::string local_id(client_local_id ? text::trim_unicode_space(*client_local_id) : std::string_view{});
  const std::int64_t remote_id = client_id.value_or(0);
  // With neither id usable there is nothing to look for, so the answer is an empty list without
  // taking the read lock.
  if (local_id.empty() && remote_id < 1) return std::vector<ReceivableRow>{};
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // A sale may name its client by one id while the page knows the other: the
  // client row that carries both links them.
  static const std::string sql = fmt::format(
      "{}FROM sales s LEFT JOIN clients_local c ON ((c.remote_id IS NOT NULL AND c.remote_id > 0 AND "
      "c.remote_id = s.client_id) OR (c.local_id IS NOT NULL AND c.local_id <> '' AND "
      "c.local_id = s.client_local_id)) "
      "WHERE (s.empresa_id = ?1 OR ?1 = 0) AND {} AND ("
      "(?2 <> '' AND s.client_local_id = ?2) OR (?3 > 0 AND s.client_id = ?3) "
      "OR (?2 <> '' AND EXISTS (SELECT 1 FROM clients_local k WHERE k.local_id = ?2 AND k.remote_id IS NOT NULL "
      "AND k.remote_id > 0 AND k.remote_id = s.client_id AND (k.empresa_id = s.empresa_id OR s.empresa_id = 0))) "
      "OR (?3 > 0 AND EXISTS (SELECT 1 FROM clients_local k WHERE k.remote_id = ?3 AND k.local_id IS NOT NULL "
      "AND k.local_id <> '' AND k.local_id = s.client_local_id AND (k.empresa_id = s.empresa_id OR "
      "s.empresa_id = 0)))) ORDER BY s.created_at DESC",
      receivable_columns_sql(), sales::open_receivable_sql());
  // The SQL text is built once and kept in a static, so nothing that changes by call may go into
  // it. The company and both ids are bound to the numbered markers, each of which the text uses
  // several times.
  auto stmt = db::prepare_bound(c, sql, {empresa_id, local_id, remote_id});
  if (!stmt.ok()) return Error{"Error preparando query: " + stmt.error().message};
  auto rows = db::read_remaining_records<ReceivableRow, db::ColumnKinds::Converted>(*stmt);
  if (!rows.ok()) return Error{"Error consultando deudas del cliente: " + rows.error().message};
  return rows;
}

Result<std::vector<sales::SaleDetailPayment>> get_sale_payments(const RequestCtx& ctx, db::Database& db,
                                                                std::string sale_local_id) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  // Runs before the lookup, so a sale outside the caller's view is refused before anything is read
  // about its payments.
  TRY(sales::require_sale_in_view(ctx, c, sale_local_id));
  // An unknown sale is refused as every sale command refuses it, not
  // answered as a sale without payments. Nobody's company 0 holds no sale.
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  const bool known = TRY(db::query_exists(c, "Error consultando pagos",
                                          "SELECT 1 FROM sales WHERE local_id = ?1 AND empresa_id = ?2 "
                                          "AND deleted_at IS NULL",
                                          sale_local_id, empresa_id));
  if (!known) return Error{"Venta no encontrada", ErrorKind::NotFound};
  auto payments = sales::read_sale_detail_payments(c, sale_local_id);
  if (!payments.ok()) return Error{"Error consultando pagos: " + payments.error().message};
  // The call's own result is only checked for an error; what may be corrected reaches the answer
  // through the `payments` list passed to it.
  TRY(payment_corrections::payment_correction_info(ctx, c, *payments));
  return payments;
}

}  // namespace mq::receivables
