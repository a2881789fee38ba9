// Costs carried over when a pulled sale replaces its stored lines: the cloud
// does not always send a line's cost, and a line rewritten without it would
// lose the margin it was sold with.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "commands/catalog/sale_line_cost/sale_line_cost.hpp"
#include "core/db/conn.hpp"
#include "core/db/query.hpp"
#include "core/json/json.hpp"
#include "core/json/record.hpp"
#include "core/text/unicode_space.hpp"
#include "db/queries/row_record.hpp"

namespace mq::sale_line_cost {
namespace {

// An absolute difference: 1.00005 matches a stored 1, 1.001 does not.
constexpr double kUnitCostTolerance = 0.0001;

// Reads whole JSON numbers only: a text or a number with a fraction part gives nothing, as a
// missing key does. An unsigned value above INT64_MAX also gives nothing, where a plain cast would
// turn it negative.
std::optional<std::int64_t> line_integer(const json::Json& line, const char* key) {
  const auto it = line.find(key);
  if (it == line.end()) return std::nullopt;
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
  if (it->is_number_unsigned() && it->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
    return static_cast<std::int64_t>(it->get<std::uint64_t>());
  }
  return std::nullopt;
}

// Texts are not read here, unlike for the line's cost. A quantity or price sent as text therefore
// counts as missing and rules out the match by quantity and price.
std::optional<double> line_number(const json::Json& line, const char* key) {
  const auto it = line.find(key);
  if (it == line.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// A JSON number, or a text that reads whole as one.
std::optional<double> number_or_text(const json::Json& value) {
  if (value.is_number()) return value.get<double>();
  if (!value.is_string()) return std::nullopt;
  const std::string_view text = text::trim_unicode_space(value.get_ref<const std::string&>());
  double parsed = 0;
  // from_chars stops at the first character that is no part of a number, so the test of `end` is
  // what refuses "12.5 kg" or "12,5". It does accept "inf" and "nan", which is why the callers
  // test for a finite value.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return parsed;
}

// Accepts a boolean, a number or a number in text: "1" and 2 are true, "0" and a missing or null
// value are false.
bool includes_tax_flag(const json::Json& line) {
  const auto it = line.find("line_cost_includes_tax");
  if (it == line.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  const auto number = number_or_text(*it);
  return number && std::isfinite(*number) && *number != 0;
}

struct PulledKeys {
  std::optional<std::int64_t> remote_id, product_id, sale_unit_id;
  std::optional<double> quantity, unit_price, unit_cost;
};

// A pulled line without a product matches nothing. The sale units are compared as optionals, so
// two absent units are equal, but an absent one differs from a given one.
bool same_product_unit(const StoredLineCost& e, const PulledKeys& k) {
  return k.product_id && e.product_id == *k.product_id && e.sale_unit_id == k.sale_unit_id;
}
// A line pulled without its unit cost is not held against a stored one; the other keys decide.
bool unit_cost_close(const StoredLineCost& e, const PulledKeys& k) {
  return !k.unit_cost || std::fabs(e.unit_cost - *k.unit_cost) <= kUnitCostTolerance;
}
// Exact comparison, with no tolerance: lines that pass are interchangeable as sources of a cost,
// whichever is picked.
bool same_cost_facts(const StoredLineCost& a, const StoredLineCost& b) {
  return a.unit_cost == b.unit_cost && a.line_cost == b.line_cost && a.line_cost_quantity == b.line_cost_quantity &&
         a.line_cost_includes_tax == b.line_cost_includes_tax;
}

// Returns point at a sale line by its local id, so they would be left pointing at the old line
// once it is replaced. The update is held to this sale, company and product. Where the returns
// table has no such column there is nothing to move, and the check keeps the UPDATE from failing.
Result<void> relink_returns(db::Conn& c, std::int64_t empresa_id, std::string_view sale_local_id,
                            std::string_view line_local_id, const StoredLineCost& old_line) {
  const bool linked = TRY(db::query_exists(
      c, "Error leyendo las columnas de las devoluciones",
      "SELECT 1 FROM pragma_table_info('sale_return_details_local') WHERE name='sale_detail_local_id'"));
  if (!linked) return {};
  TRY(db::execute(c, "Error actualizando las devoluciones de la línea",
                  "UPDATE sale_return_details_local SET sale_detail_local_id=?1 WHERE sale_detail_local_id=?2 AND "
                  "product_id=?3 AND sale_return_local_id IN (SELECT local_id FROM sale_returns_local WHERE "
                  "empresa_id=?4 AND sale_local_id=?5)",
                  line_local_id, old_line.local_id, old_line.product_id, empresa_id, sale_local_id));
  return {};
}

// The optional fields keep NULL apart from 0: a stored cost of 0 is carried over, a missing one is
// not.
struct LineCostColumns {
  std::optional<std::int64_t> remote_id;
  std::int64_t product_id = 0;
  std::optional<std::int64_t> sale_unit_id;
  double quantity = 0;
  double unit_price = 0;
  double unit_cost = 0;
  std::optional<double> line_cost;
  double line_cost_quantity = 0;
  std::optional<std::int64_t> line_cost_includes_tax;
  std::string local_id;
};
constexpr auto json_record(const LineCostColumns*) { return json::record_of<LineCostColumns>("LineCostColumns"); }

}  // namespace

// Takes the snapshot that apply_pulled_line_costs draws from, and writes nothing. It reads
// sale_details itself, so it has to run while the sale's old lines are still there. A table
// without the line_cost column gives an empty pool, and no cost is then carried over.
Result<std::vector<StoredLineCost>> backfill_sale_line_costs(db::Conn& c, std::int64_t empresa_id,
                                                             std::string_view sale_local_id) {
  std::vector<StoredLineCost> pool;
  const bool costed =
      TRY(db::query_exists(
          c, "Error leyendo las columnas del detalle de venta",
          "SELECT 1 FROM pragma_table_info('sale_details') WHERE name='line_cost'"));
  if (!costed) return pool;
  // A line with no recorded cost quantity is taken as costed for the quantity it was sold in.
  auto st = TRY(c.prepare(
      "SELECT remote_id,product_id,sale_unit_id,quantity,unit_price,unit_cost,line_cost,"
      "COALESCE(line_cost_quantity,quantity) AS line_cost_quantity,line_cost_includes_tax,local_id FROM sale_details "
      "WHERE sale_local_id=?1 AND empresa_id=?2"));
  st.bind(1, sale_local_id);
  st.bind(2, empresa_id);
  for (auto& row : TRY((db::read_remaining_records<LineCostColumns, db::ColumnKinds::Converted>(st)))) {
    StoredLineCost e;
    e.remote_id = row.remote_id;
    e.product_id = row.product_id;
    e.sale_unit_id = row.sale_unit_id;
    e.quantity = row.quantity;
    e.unit_price = row.unit_price;
    e.unit_cost = row.unit_cost;
    e.line_cost = row.line_cost;
    e.line_cost_quantity = row.line_cost_quantity;
    if (row.line_cost_includes_tax) e.line_cost_includes_tax = *row.line_cost_includes_tax != 0;
    e.local_id = std::move(row.local_id);
    pool.push_back(std::move(e));
  }
  return pool;
}

// Runs for one pulled line, after its new row is stored under `line_local_id`, since it only
// updates that row. The pool is shared by the calls for a sale: each stored line used is taken
// out, so two equal pulled lines cannot both draw on the same one. A pulled line that is not an
// object is passed over.
Result<void> apply_pulled_line_costs(std::vector<StoredLineCost>& pool, db::Conn& c, std::int64_t empresa_id,
                                     std::string_view sale_local_id, std::string_view line_local_id,
                                     const json::Json& pulled_line) {
  const json::Json& line = pulled_line;
  if (!line.is_object()) return {};
  PulledKeys k{line_integer(line, "remote_id"), line_integer(line, "product_id"),
               line_integer(line, "sale_unit_id"), line_number(line, "quantity"),
               line_number(line, "unit_price"), line_number(line, "unit_cost")};

  const bool by_remote = k.remote_id && !pool.empty();
  auto match = pool.end();
  // The remote id alone is not enough: if the product, the sale unit or the unit cost changed, the
  // stored cost no longer describes this line.
  if (by_remote) {
    match = std::find_if(pool.begin(), pool.end(), [&](const StoredLineCost& e) {
      return e.remote_id == k.remote_id && same_product_unit(e, k) && unit_cost_close(e, k);
    });
  }
  // Stored lines without a remote id can only be recognised by their content, so quantity and unit
  // price must be present in the pulled line and exactly equal.
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < pool.size(); ++i) {
    const StoredLineCost& e = pool[i];
    if (!e.remote_id && same_product_unit(e, k) && k.quantity && e.quantity == *k.quantity && k.unit_price &&
        e.unit_price == *k.unit_price && unit_cost_close(e, k)) {
      candidates.push_back(i);
    }
  }
  if (match == pool.end() && !candidates.empty()) {
    const StoredLineCost& first = pool[candidates.front()];
    // Several candidates are no obstacle while their costs are identical, and the first is taken.
    // If two differ, say line costs of 20 and 24, none is chosen, because nothing tells which one
    // belongs to this line.
    const bool alike = std::all_of(candidates.begin(), candidates.end(),
                                   [&](std::size_t i) { return same_cost_facts(pool[i], first); });
    if (alike) match = pool.begin() + static_cast<std::ptrdiff_t>(candidates.front());
  }

  // The returns need the line's identity, not its cost, so this search differs from the one above
  // in two ways. A changed unit cost does not matter when the remote id, product and unit agree,
  // but candidates by content must be exactly one, as lines alike in cost may still have different
  // returns.
  auto old_line = pool.end();
  if (by_remote) {
    old_line = std::find_if(pool.begin(), pool.end(), [&](const StoredLineCost& e) {
      return e.remote_id == k.remote_id && same_product_unit(e, k);
    });
  }
  if (old_line == pool.end() && candidates.size() == 1) {
    old_line = pool.begin() + static_cast<std::ptrdiff_t>(candidates.front());
  }
  // Done before the cost is settled, so returns are moved whether the cost is pulled, kept or
  // missing, and before an erase from the pool invalidates `old_line`.
  if (old_line != pool.end()) TRY(relink_returns(c, empresa_id, sale_local_id, line_local_id, *old_line));

  const auto cost_it = line.find("line_cost");
  const auto pulled_cost = cost_it == line.end() ? std::nullopt : number_or_text(*cost_it);
  // A finite cost from the cloud wins over the stored one and is taken to cover the new row's
  // quantity. The matched stored line still leaves the pool, or a later equal line could take its
  // cost.
  if (pulled_cost && std::isfinite(*pulled_cost)) {
    TRY(db::execute(c, "Error guardando el costo de la línea",
                    "UPDATE sale_details SET line_cost=?1,line_cost_quantity=quantity,line_cost_includes_tax=?2 "
                    "WHERE local_id=?3 AND sale_local_id=?4 AND empresa_id=?5",
                    *pulled_cost, includes_tax_flag(line), line_local_id, sale_local_id, empresa_id));
    if (match != pool.end()) pool.erase(match);
    return {};
  }
  if (match == pool.end()) return {};
  // Copied because the erase destroys or shifts the element that `match` points to.
  const StoredLineCost kept = *match;
  pool.erase(match);
  // The stored line had no cost to keep; it is used up all the same and the new row stays as it
  // was written.
  if (!kept.line_cost) return {};
  // The cost goes back together with the quantity it was made for, since a match by remote id does
  // not compare quantities. A line stored as 3 units costing 30 and pulled back with 2 keeps 30
  // and 3, so the cost per unit can still be told as 10.
  TRY(db::execute(c, "Error conservando el costo de la línea",
                  "UPDATE sale_details SET unit_cost=?1,line_cost=?2,line_cost_quantity=?3,line_cost_includes_tax=?4 "
                  "WHERE local_id=?5 AND sale_local_id=?6 AND empresa_id=?7",
                  kept.unit_cost, kept.line_cost, kept.line_cost_quantity, kept.line_cost_includes_tax,
                  line_local_id, sale_local_id, empresa_id));
  return {};
}

}  // namespace mq::sale_line_cost
