// The combo screens' reads: the list, one combo with its recipe, and what the
// sale screen asks when a combo goes into a cart (variants, choice groups).
// Names, units and costs of the products are joined on their id alone.
#include <algorithm>
#include <limits>

#include "commands/catalog/combos/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/unicode_space.hpp"
#include "db/queries/row_record.hpp"

namespace mq::combos {

namespace {

// Used only when the request gives no page size; a given size is clamped to 1..kLargestPageSize,
// so 0 or -5 becomes 1. SQLite takes a negative LIMIT as no limit at all, which the clamp rules
// out.
constexpr std::int64_t kDefaultPageSize = 30;
constexpr std::int64_t kLargestPageSize = 100000;

// Shared by the count and the page, so both count the same combos. A search
// is not escaped: "%" and "_" in it match as LIKE wildcards.
#define MQ_COMBO_LIST_WHERE                                                                           \
  " WHERE p.type_product IN ('combo','7','ComboProducto') AND p.deleted_at IS NULL AND p.empresa_id = ?1" \
  " AND (?2 IS NULL OR p.name LIKE ?2 OR p.code LIKE ?2) AND (?3 IS NULL OR p.impresora_logica_id = ?3)"

// The shared condition uses ?1 to ?3 alone, so the page query can add ?4 and ?5 without moving the
// numbers the count binds.
constexpr const char* kCountCombosSql = "SELECT COUNT(*) FROM products_local p" MQ_COMBO_LIST_WHERE;
// The part and variant counts are subqueries because joining both tables would multiply the rows
// of a combo. The left join keeps a combo whose printer is unset or unknown, with no printer name.
constexpr const char* kListCombosSql =
    "SELECT p.remote_id AS remote_id, p.name AS name, p.code AS code, p.unit_price AS unit_price, p.cost AS cost, "
    "p.impresora_logica_id AS impresora_logica_id, lp.name AS impresora_name, "
    "(SELECT COUNT(*) FROM combo_items_local ci WHERE ci.combo_product_id = p.remote_id) AS item_count, "
    "(SELECT COUNT(*) FROM combo_variants_local cv WHERE cv.combo_product_id = p.remote_id) AS variant_count "
    "FROM products_local p LEFT JOIN logical_printers_local lp ON lp.remote_id = p.impresora_logica_id"
    MQ_COMBO_LIST_WHERE " ORDER BY p.name LIMIT ?4 OFFSET ?5";
#undef MQ_COMBO_LIST_WHERE

// Rows to skip before a page, pages counting from 1: page 3 of 30 skips 60, and a missing, zero or
// negative page is the first. The page size must be at least 1, since it is a divisor here;
// list_combos clamps it before the call.
std::int64_t combo_page_offset(std::optional<std::int64_t> page, std::int64_t page_size) {
  if (!page || *page <= 1) return 0;
  // Tested by division because the product itself could overflow, which is undefined for signed
  // integers. The largest offset stands for such a page and lies past the last row, so the page
  // comes back empty.
  if (*page - 1 > std::numeric_limits<std::int64_t>::max() / page_size) return std::numeric_limits<std::int64_t>::max();
  return (*page - 1) * page_size;
}

}  // namespace

// Counts all matching combos, then reads one page of them under the same read guard. The total
// does not depend on the page, so a page past the end gives an empty list beside the full total.
Result<ComboListPage> list_combos(const RequestCtx& ctx, db::Database& db, std::optional<std::string> search,
                                  std::optional<std::int64_t> page, std::optional<std::int64_t> per_page,
                                  std::optional<std::int64_t> impresora_id) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(combo_session_empresa_id(ctx, c));
  const std::int64_t page_size = per_page ? std::clamp<std::int64_t>(*per_page, 1, kLargestPageSize) : kDefaultPageSize;
  std::optional<std::string> pattern;
  if (search) {
    // A blank search leaves the pattern null, which the query takes as no filter; " cola " becomes
    // "%cola%" and may match anywhere in the name or the code.
    const std::string_view text = text::trim_unicode_space(*search);
    if (!text.empty()) pattern = "%" + std::string(text) + "%";
  }
  ComboListPage answer;
  const auto total = TRY(db::query_value<std::int64_t>(c, "Error contando combos", kCountCombosSql, empresa_id,
                                                       pattern, impresora_id));
  answer.total = total.value_or(0);
  auto stmt = c.prepare(kListCombosSql);
  if (!stmt.ok()) return db::db_error("Error preparando query", stmt.error());
  stmt->bind(1, empresa_id).bind(2, pattern).bind(3, impresora_id).bind(4, page_size);
  stmt->bind(5, combo_page_offset(page, page_size));
  auto rows = db::read_remaining_fitting_records<ComboListItem>(*stmt);
  if (!rows.ok()) return db::db_error("Error listando combos", rows.error());
  answer.combos = std::move(rows).value();
  return answer;
}

// Reads the combo's own row first, then its parts and its variants, all through one connection
// guard. An error in any of the three fails the whole answer, so a partial recipe is never
// returned.
Result<ComboDetail> get_combo(const RequestCtx& ctx, db::Database& db, std::int64_t remote_id) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(combo_session_empresa_id(ctx, c));
  // A deleted combo is still answered; only another company's or a product
  // that is no combo is not.
  auto header = db::read_record<ComboHeader>(
      c,
      "SELECT remote_id, name, code, category_id, tax_id, tax_percent, tax_method, unit_price AS price, cost, "
      "image_url, impresora_logica_id FROM products_local WHERE remote_id = ?1 AND empresa_id = ?2 "
      "AND type_product IN ('combo','7','ComboProducto')",
      {remote_id, empresa_id});
  if (!header.ok()) return db::db_error("Error leyendo el combo", header.error());
  // The recipe reads below go by the combo's id alone, so this check must come before them: it is
  // what ties the recipe to the session's company.
  if (!*header) return Error{"Combo no encontrado", ErrorKind::NotFound};
  ComboDetail detail;
  // Fills only the header part that ComboDetail inherits; the parts and variants are set
  // separately below.
  static_cast<ComboHeader&>(detail) = std::move(**header);
  auto items = db::read_fitting_records<ComboItemDetail>(
      c,
      "SELECT ci.id AS id, ci.product_id AS product_id, COALESCE(p.name, 'Producto') AS product_name, "
      "ci.quantity AS quantity, ci.unit_id AS unit_id, p.unit_id AS base_unit_id, COALESCE(p.cost, 0) AS cost "
      "FROM combo_items_local ci LEFT JOIN products_local p ON p.remote_id = ci.product_id "
      "WHERE ci.combo_product_id = ?1 ORDER BY ci.id",
      {remote_id});
  // The page edits the recipe it is shown: a part that cannot be read fails
  // the detail rather than show, and save back, a combo without it.
  if (!items.ok()) return db::db_error("Error leyendo los componentes del combo", items.error());
  detail.items = std::move(items).value();
  detail.variants = TRY(load_combo_variants(c, remote_id));
  return detail;
}

// Shares its loader with get_combo, so a change to how variants are read shows in both the combo
// form and this answer.
Result<std::vector<ComboVariantDetail>> fetch_combo_variants(db::Database& db, std::int64_t combo_id) {
  auto g = TRY(db.read());
  return load_combo_variants(g.conn(), combo_id);
}

// Reads the combo's groups, then the options of each with a query of its own. A combo without
// groups gives an empty list, a group without options stays in the answer with none, and one
// failed read fails the whole answer.
Result<std::vector<ComboVariantGroup>> fetch_combo_variant_groups(db::Database& db, std::int64_t combo_id) {
  constexpr std::string_view kContext = "Error leyendo grupos de combo";
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  auto groups = db::read_records<ComboGroupRow>(
      c,
      "SELECT id, combo_product_id, nombre, orden, minimo, maximo, incluidas, imprimir_con_anterior, base_product_id, "
      "updated_at FROM combo_variant_groups_local WHERE combo_product_id = ?1 ORDER BY orden, id",
      {combo_id});
  if (!groups.ok()) return db::db_error(kContext, groups.error());
  std::vector<ComboVariantGroup> answer;
  answer.reserve(groups->size());
  for (ComboGroupRow& row : *groups) {
    // The left join keeps an option whose product is not found: it is named 'Producto' and has no
    // base unit.
    auto options = db::read_records<ComboGroupOption>(
        c,
        "SELECT o.id AS id, o.group_id AS group_id, o.combo_product_id AS combo_product_id, o.product_id AS product_id, "
        "COALESCE(p.name, 'Producto') AS product_name, o.quantity AS quantity, o.unit_id AS unit_id, "
        "p.unit_id AS base_unit_id, o.precio_exceso AS precio_exceso FROM combo_group_options_local o "
        "LEFT JOIN products_local p ON p.remote_id = o.product_id WHERE o.combo_product_id = ?1 AND o.group_id = ?2 "
        "ORDER BY o.id",
        {combo_id, row.id});
    if (!options.ok()) return db::db_error(kContext, options.error());
    ComboVariantGroup group;
    // The row is moved from here, so the options query that binds row.id has to run before this
    // line.
    static_cast<ComboGroupRow&>(group) = std::move(row);
    group.options = std::move(options).value();
    answer.push_back(std::move(group));
  }
  return answer;
}

}  // namespace mq::combos
