// What the admin screen and the sale screens read: one promotion with its
// targets, the paged list, the promotions that hold today and the categories
// of the products in a cart. Rows that do not read are left out.
#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "commands/catalog/promotions/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/unicode_space.hpp"
#include "datetime/company_time.hpp"
#include "db/queries/row_record.hpp"

namespace mq::promotions {

namespace {

// ?1 is today's company date; every reader adds its own condition from ?2.
constexpr std::string_view kPromotionRowSelect =
    "SELECT p.local_id, p.name, p.kind, p.scope, p.percent, p.buy_qty, p.pay_qty, p.fixed_price, p.min_qty, "
    "p.min_amount, p.starts_on, p.ends_on, p.weekdays, p.time_from, p.time_to, p.priority, "
    "(p.is_active = 1) AS is_active, "
    "(SELECT COUNT(*) FROM promotion_targets_local t WHERE t.promotion_local_id = p.local_id) AS target_count, "
    "((p.starts_on IS NULL OR ?1 >= p.starts_on) AND (p.ends_on IS NULL OR ?1 <= p.ends_on)) AS in_date_range "
    "FROM promotions_local p ";

// The fixed part ends in a space, so the rest can start straight at WHERE. Today must be bound as
// ?1 even when the added condition does not use it, because the in_date_range column does.
std::string promotion_row_sql(std::string_view rest) { return std::string(kPromotionRowSelect) + std::string(rest); }

// The time zone cache is refreshed before the day is asked for, so that today follows the
// company's zone as stored now.
Result<std::string> promotion_today(db::Conn& c) {
  TRY(datetime::refresh_timezone_cache(c));
  return datetime::local_today(c);
}

// A type other than the two known ones names nothing.
Result<std::vector<PromotionTarget>> read_promotion_targets(db::Conn& c, const std::string& local_id) {
  // COALESCE covers two cases with '(eliminado)': a type the CASE does not know, and a product or
  // category whose row is gone, since a subselect without a row gives NULL. The target itself
  // stays in the list either way.
  auto targets = db::read_fitting_records<PromotionTarget>(
      c,
      "SELECT t.target_type, t.target_id, COALESCE(CASE t.target_type "
      "WHEN 'product' THEN (SELECT name FROM products_local WHERE remote_id = t.target_id) "
      "WHEN 'category' THEN (SELECT name FROM categories WHERE remote_id = t.target_id) END, '(eliminado)') "
      "AS target_name FROM promotion_targets_local t WHERE t.promotion_local_id = ?1 ORDER BY t.id",
      {local_id});
  if (!targets.ok()) return db::db_error("Error leyendo objetivos", targets.error());
  return targets;
}

}  // namespace

Result<PromotionDetail> get_promotion(const RequestCtx&, db::Database& db, std::string local_id) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(promotion_company_id(c));
  const std::string today = TRY(promotion_today(c));
  // The company is part of the condition, so a local id that belongs to another company reads as
  // not found.
  auto row = db::read_record<PromotionRow>(
      c, promotion_row_sql("WHERE p.local_id = ?2 AND p.empresa_id = ?3 AND p.deleted_at IS NULL"),
      {today, local_id, empresa_id});
  // The outer test is for a failed read, the inner one for no matching row; both give the same
  // sentence.
  if (!row.ok() || !*row) return Error{"Promoción no encontrada"};
  PromotionDetail detail;
  // PromotionDetail extends PromotionRow. The cast moves the row into that base part only, and the
  // targets are filled in separately.
  static_cast<PromotionRow&>(detail) = std::move(**row);
  detail.targets = TRY(read_promotion_targets(c, local_id));
  return detail;
}

Result<PromotionPage> list_promotions(const RequestCtx&, db::Database& db, std::optional<std::string> search,
                                      std::optional<bool> only_active, std::optional<std::int64_t> page,
                                      std::optional<std::int64_t> per_page) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(promotion_company_id(c));
  const std::string today = TRY(promotion_today(c));
  // Without a size a page has 30 rows. Sizes outside the range are pulled to its nearest end: 0
  // becomes 1 and 500000 becomes 100000. The lower end also keeps the division below from dividing
  // by zero.
  const std::int64_t size = per_page ? std::clamp<std::int64_t>(*per_page, 1, 100000) : 30;
  std::int64_t offset = 0;
  if (page) {
    // Pages count from 1: page 3 with 30 rows gives before = 2 and offset = 60. Zero and negative
    // pages read as the first.
    const std::int64_t before = std::max<std::int64_t>(*page, 1) - 1;
    // The division tests for overflow before multiplying, since overflow of a signed integer is
    // undefined. A page too far out gets the largest offset, and so no rows, instead of a wrapped
    // one.
    offset = before > std::numeric_limits<std::int64_t>::max() / size ? std::numeric_limits<std::int64_t>::max()
                                                                     : before * size;
  }
  // % and _ typed in the search keep their LIKE meaning.
  const std::string_view term = search ? text::trim_unicode_space(*search) : std::string_view{};
  // A search of nothing but spaces counts as no search.
  const std::string pattern = term.empty() ? std::string() : fmt::format("%{}%", term);
  // The count and the page share this text, so the total always describes the same set as the
  // rows. ?3 appears only with a search term, and only_active sent as false is the same as not
  // sent.
  const std::string filter = fmt::format("WHERE p.empresa_id = ?2 AND p.deleted_at IS NULL{}{}",
                                         pattern.empty() ? "" : " AND p.name LIKE ?3",
                                         only_active.value_or(false) ? " AND p.is_active = 1" : "");
  // Position in this list is the parameter number: today is ?1, the company ?2 and the pattern, if
  // there is one, ?3.
  std::vector<db::SqlValue> values = {today, empresa_id};
  if (!pattern.empty()) values.emplace_back(pattern);

  PromotionPage answer;
  // ?1 (the date) stays unused in the count; its filter is the page's.
  auto counted = db::prepare_bound(c, "SELECT COUNT(*) FROM promotions_local p " + filter, values);
  // A failed step is folded into the same result as a failed prepare, so the one check below
  // covers both.
  if (counted.ok()) {
    auto step = counted->step();
    if (!step.ok()) counted = std::move(step).error();
  }
  if (!counted.ok()) return db::db_error("Error contando promociones", counted.error());
  // COUNT(*) without grouping gives exactly one row, so column 0 can be read without asking
  // whether there was one.
  answer.total = counted->int64(0);
  // Added only after the count, whose statement has no limit or offset.
  values.emplace_back(size);
  values.emplace_back(offset);
  // The number of the limit parameter. With a search the list now holds five values, so the limit
  // is ?4 and the offset ?5; without one it holds four, giving ?3 and ?4.
  const std::size_t limit_at = values.size() - 1;
  // Active promotions come first, then higher priority, then name. The total counts every matching
  // row, including those left out here because they do not read, so the pages together can hold
  // fewer rows than it says.
  auto rows = db::read_fitting_records<PromotionRow>(
      c,
      promotion_row_sql(fmt::format("{} ORDER BY p.is_active DESC, p.priority DESC, p.name ASC LIMIT ?{} OFFSET ?{}",
                                    filter, limit_at, limit_at + 1)),
      values);
  if (!rows.ok()) return db::db_error("Error preparando query", rows.error());
  answer.promotions = std::move(*rows);
  return answer;
}

// Only the dates are tested here, both ends included, and a missing end leaves that side open: a
// promotion that ends today is still listed. Weekdays and hours are not tested; they travel with
// each promotion for the caller to apply.
Result<std::vector<ActivePromotion>> list_active_promotions(const RequestCtx&, db::Database& db) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  TRY(datetime::refresh_timezone_cache(c));
  const std::int64_t empresa_id = TRY(promotion_company_id(c));
  const std::string today = TRY(datetime::local_today(c));
  auto rows = db::read_fitting_records<PromotionRow>(
      c,
      promotion_row_sql("WHERE p.empresa_id = ?2 AND p.deleted_at IS NULL AND p.is_active = 1 "
                        "AND (p.starts_on IS NULL OR ?1 >= p.starts_on) AND (p.ends_on IS NULL OR ?1 <= p.ends_on) "
                        "ORDER BY p.priority DESC, p.name ASC"),
      {today, empresa_id});
  if (!rows.ok()) return db::db_error("Error listando promociones activas", rows.error());
  std::vector<ActivePromotion> served;
  served.reserve(rows->size());
  for (PromotionRow& row : *rows) {
    // The values are given by position, so they must follow the field order of ActivePromotion;
    // the last two start empty. The texts are moved out of row, which is why the query below takes
    // the id from p.
    ActivePromotion p{std::move(row.local_id), std::move(row.name),      std::move(row.kind),
                      std::move(row.scope),    row.percent,              row.buy_qty,
                      row.pay_qty,             row.fixed_price,          row.min_qty,
                      row.min_amount,          std::move(row.weekdays),  std::move(row.time_from),
                      std::move(row.time_to),  row.priority,             {},
                      {}};
    // One query per promotion. A failure here fails the whole answer, so no promotion is served
    // without its targets for that reason.
    auto targets = db::read_fitting_records<PromotionTargetInput>(
        c, "SELECT target_type, target_id FROM promotion_targets_local WHERE promotion_local_id = ?1 ORDER BY id",
        {p.local_id});
    if (!targets.ok()) return db::db_error("Error leyendo objetivos", targets.error());
    // Every type other than "product" lands among the categories. The writes of this unit accept
    // just the two types, so what they store splits cleanly.
    for (const auto& t : *targets) (t.target_type == "product" ? p.product_ids : p.category_ids).push_back(t.target_id);
    served.push_back(std::move(p));
  }
  return served;
}

// The answer holds one pair per matching row, in no set order. A product that is unknown, has no
// category or belongs to another company is simply absent, and an id listed twice adds nothing,
// since IN only tests membership. Callers should match by product id, not by position.
Result<std::vector<ProductCategory>> fetch_product_categories(const RequestCtx&, db::Database& db,
                                                              std::vector<std::int64_t> product_ids) {
  if (product_ids.empty()) return std::vector<ProductCategory>{};
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(promotion_company_id(c));
  // Whole numbers only, so writing them into the statement is safe.
  const std::string sql = fmt::format(
      "SELECT remote_id, category_id FROM products_local WHERE empresa_id = ?1 AND category_id IS NOT NULL "
      "AND remote_id IN ({})",
      fmt::join(product_ids, ","));
  auto stmt = c.prepare(sql);
  if (!stmt.ok()) return db::db_error("Error preparando query", stmt.error());
  stmt->bind(1, empresa_id);
  auto pairs = db::readable_rows(*stmt, [](const db::Stmt& s) -> Result<ProductCategory> {
    const std::int64_t product = TRY(db::read_int(s, 0));
    const std::int64_t category = TRY(db::read_int(s, 1));
    return ProductCategory{product, category};
  });
  if (!pairs.ok()) return db::db_error("Error leyendo categorías", pairs.error());
  return std::move(*pairs);
}

}  // namespace mq::promotions
