// An order's lines read into the product lines of its comandas, one group per
// kitchen area.
#include <algorithm>

#include "commands/catalog/combos/combos.hpp"
#include "commands/restaurant/order_comandas/operations.hpp"
#include "commands/selling/ticket/ticket.hpp"
#include "core/db/query.hpp"
#include "core/text/unicode_space.hpp"
#include "db/queries/row_record.hpp"

namespace mq::order_comandas {
namespace {

constexpr std::string_view kLinesContext = "Error leyendo las líneas de la orden";

// The query's column aliases repeat these field names, so a field and its alias have to be renamed
// together.
struct PlainComandaLineRow {
  double quantity = 0;
  std::string nombre;
  std::optional<std::string> nota_res;
  std::optional<std::string> modifier_product;
  // None when no product matches the line or when the product has no kitchen area; both cases end
  // up in the same group.
  std::optional<std::int64_t> impresora_logica_id;
  std::optional<std::string> combo_selections_json;
};
// The pointer parameter has no name and isn't read: its type alone selects the overload for this
// row.
constexpr auto json_record(const PlainComandaLineRow*) {
  return json::record_of<PlainComandaLineRow>("PlainComandaLineRow");
}

// Carries the line's own ids, which the plain row does without: the remote ids tie extras to their
// main line, and `local_id` is checked against the selection in code instead of in SQL.
struct LinkedComandaLineRow {
  std::string local_id;
  std::optional<std::int64_t> remote_id;
  std::optional<std::int64_t> parent_remote_id;
  double quantity = 0;
  std::string nombre;
  std::optional<std::string> nota_res;
  std::optional<std::string> modifier_product;
  std::optional<std::int64_t> impresora_logica_id;
};
constexpr auto json_record(const LinkedComandaLineRow*) {
  return json::record_of<LinkedComandaLineRow>("LinkedComandaLineRow");
}

struct PedidosyaComandaLineRow {
  std::string local_id;
  std::optional<std::int64_t> remote_id;
  std::optional<std::int64_t> parent_remote_id;
  double quantity = 0;
  std::string nombre;
  std::optional<std::int64_t> impresora_logica_id;
  // None means no product of the company matches the line, which is how an unregistered product is
  // told from one without an area.
  std::optional<std::string> product_local_id;
  std::optional<std::string> area_name;
};
constexpr auto json_record(const PedidosyaComandaLineRow*) {
  return json::record_of<PedidosyaComandaLineRow>("PedidosyaComandaLineRow");
}

// The selection as one JSON parameter: a long one never meets SQLite's limit
// on bound variables.
std::string selection_parameter(const std::vector<std::string>& ids) {
  // Two ids become ["a","b"]; an empty selection becomes [], which matches no line.
  json::Json list = json::Json::array();
  for (const auto& id : ids) list.push_back(id);
  return list.dump();
}

// No selection at all means every line, while an empty selection means none.
bool selected(const std::optional<std::vector<std::string>>& ids, const std::string& local_id) {
  return !ids || std::find(ids->begin(), ids->end(), local_id) != ids->end();
}

// Main lines with their attached lines: a line is attached when its parent's
// line has a quantity above zero.
template <class Row>
std::vector<ticket::TicketLineGroup> linked_groups(const std::vector<Row>& rows) {
  // Both vectors follow the order of the rows, so the `top` and `children` indexes that come back
  // can be used directly on `rows`.
  std::vector<ticket::TicketLineLink> links;
  std::vector<double> quantities;
  for (const auto& r : rows) {
    links.push_back({r.remote_id, r.parent_remote_id});
    quantities.push_back(r.quantity);
  }
  return ticket::collect_ticket_lines_with_quantities(links, quantities);
}

// An attached line's name without the platform's "+ " in front.
std::string extra_name(std::string_view name) {
  // Trims again after the cut, so "+  Queso" with two blanks gives "Queso". A plus with no blank
  // after it, as in "+Queso", stays in the name.
  auto trimmed = text::trim_unicode_space(name);
  if (trimmed.substr(0, 2) == "+ ") trimmed = text::trim_unicode_space(trimmed.substr(2));
  return std::string(trimmed);
}

// Reads all lines of the order and applies the selection afterwards, because a selected extra
// needs its main line even when that line wasn't selected.
Result<std::vector<ComandaAreaGroup>> linked_comanda_lines(
    db::Conn& c, std::string_view sale_local_id, const std::optional<std::vector<std::string>>& detail_local_ids) {
  const auto read = db::read_records<LinkedComandaLineRow>(
      c,
      "SELECT sd.local_id AS local_id, sd.remote_id AS remote_id, sd.parent_remote_id AS parent_remote_id, "
      "sd.quantity AS quantity, COALESCE(NULLIF(TRIM(sd.product_name),''),NULLIF(TRIM(p.name),''),'Producto') "
      "AS nombre, sd.nota_res AS nota_res, sd.modifier_product AS modifier_product, "
      "p.impresora_logica_id AS impresora_logica_id FROM sale_details sd JOIN sales s ON s.local_id=sd.sale_local_id "
      "LEFT JOIN products_local p ON (sd.product_id=p.remote_id OR p.local_id=CAST(sd.product_id AS TEXT)) "
      "AND p.empresa_id=s.empresa_id WHERE sd.sale_local_id=?1 AND sd.empresa_id=s.empresa_id ORDER BY sd.rowid",
      {std::string(sale_local_id)});
  if (!read.ok()) return db::db_error(kLinesContext, read.error());
  const auto& rows = *read;
  auto groups = linked_groups(rows);
  // Stable, so groups in one area keep the `rowid` order from the query. The area order matches
  // the plain reader's ORDER BY, where SQLite also puts NULL first.
  std::stable_sort(groups.begin(), groups.end(), [&rows](const auto& a, const auto& b) {
    return rows[a.top].impresora_logica_id < rows[b.top].impresora_logica_id;  // none first
  });
  std::vector<ComandaAreaGroup> out;
  for (const auto& g : groups) {
    const auto& main = rows[g.top];
    const bool main_selected = selected(detail_local_ids, main.local_id);
    printer::ComandaProducto product{main.quantity, main.nombre, main.nota_res, main.modifier_product, {}, {}, false};
    for (std::size_t i : g.children) {
      // A selected main line brings all its extras. Otherwise only the selected extras stay: if
      // just the second of two extras is chosen, the dish prints with that one, and with none
      // chosen the dish is skipped below.
      if (!main_selected && !selected(detail_local_ids, rows[i].local_id)) continue;
      combos::ComandaExtra extra;
      extra.opcion = true;
      extra.nombre = extra_name(rows[i].nombre);
      // The extra's quantity per unit of the dish: 4 extras on 2 dishes give 2 each. The divisor
      // is above zero because lines are attached only to a parent with such a quantity.
      extra.cantidad = rows[i].quantity / main.quantity;
      product.adicionales.push_back(std::move(extra));
    }
    if (!main_selected && product.adicionales.empty()) continue;
    add_to_area(out, main.impresora_logica_id, std::move(product));
  }
  return out;
}

Result<std::vector<ComandaAreaGroup>> plain_comanda_lines(
    db::Conn& c, std::string_view sale_local_id, const std::optional<std::vector<std::string>>& detail_local_ids) {
  // The company has to match only on the platform's orders; for any other origin both OR
  // conditions are already true. COALESCE turns a missing origin into '', since comparing NULL
  // would give NULL instead of true.
  std::string sql =
      "SELECT sd.quantity AS quantity, COALESCE(NULLIF(TRIM(sd.product_name), ''), NULLIF(TRIM(p.name), ''), "
      "'Producto') AS nombre, sd.nota_res AS nota_res, sd.modifier_product AS modifier_product, "
      "p.impresora_logica_id AS impresora_logica_id, sd.combo_selections_json AS combo_selections_json "
      "FROM sale_details sd JOIN sales s ON s.local_id=sd.sale_local_id LEFT JOIN products_local p "
      "ON (sd.product_id = p.remote_id OR p.local_id = CAST(sd.product_id AS TEXT)) "
      "AND (lower(trim(COALESCE(s.origin,'')))<>'pedidosya' OR p.empresa_id=s.empresa_id) "
      "WHERE sd.sale_local_id = ?1 AND (lower(trim(COALESCE(s.origin,'')))<>'pedidosya' OR sd.empresa_id=s.empresa_id)";
  std::vector<db::SqlValue> values{std::string(sale_local_id)};
  // The condition and its value are added together, so ?2 is in the text exactly when there is a
  // second value to bind.
  if (detail_local_ids) {
    sql += " AND sd.local_id IN (SELECT value FROM json_each(?2))";
    values.emplace_back(selection_parameter(*detail_local_ids));
  }
  // The line order breaks ties within an area, so a reprint lists as before.
  sql += " ORDER BY p.impresora_logica_id, sd.rowid";
  auto rows = db::read_records<PlainComandaLineRow>(c, sql, values);
  if (!rows.ok()) return db::db_error(kLinesContext, rows.error());
  std::vector<ComandaAreaGroup> out;
  for (auto& r : *rows) {
    auto choices = combos::parse_combo_selections(r.combo_selections_json);
    // One unreadable combo selection fails the whole read, so no comanda goes out with a dish that
    // lacks its choices.
    if (!choices.ok()) return Error{"Error: " + choices.error().message};
    printer::ComandaProducto product{r.quantity, std::move(r.nombre), std::move(r.nota_res),
                                     std::move(r.modifier_product), {}, {}, false};
    // The choices reach the product in two forms: expanded as variants, and as labels joined to
    // whatever note the line already had.
    if (*choices) {
      product.variantes = combos::expand_combo_selections(**choices);
      product.nota = combos::join_combo_selection_labels(std::move(product.nota), **choices);
    }
    add_to_area(out, r.impresora_logica_id, std::move(product));
  }
  return out;
}

}  // namespace

// Groups stay in the order in which their area first appears. Two empty optionals compare equal,
// so products without an area share one group.
void add_to_area(std::vector<ComandaAreaGroup>& groups, std::optional<std::int64_t> area,
                 printer::ComandaProducto product) {
  auto found = std::find_if(groups.begin(), groups.end(),
                            [&area](const ComandaAreaGroup& g) { return g.logical_printer_id == area; });
  // `insert` returns an iterator to the new group, which stays usable even if the vector had to
  // reallocate; the old end iterator would not.
  if (found == groups.end()) found = groups.insert(groups.end(), ComandaAreaGroup{area, {}});
  found->productos.push_back(std::move(product));
}

// A single line with a parent is enough to read the platform order as main lines with extras. A
// platform order without any goes through the plain reader, like orders of other origins.
Result<std::vector<ComandaAreaGroup>> load_comanda_lines(db::Conn& c, std::string_view sale_local_id,
                                                         const std::optional<std::vector<std::string>>& detail_local_ids) {
  const bool linked = TRY(db::query_exists(
      c, "Error leyendo las líneas de la plataforma",
      "SELECT 1 FROM sales s JOIN sale_details sd ON sd.sale_local_id=s.local_id AND sd.empresa_id=s.empresa_id "
      "WHERE s.local_id=?1 AND lower(trim(s.origin))='pedidosya' AND sd.parent_remote_id IS NOT NULL",
      std::string(sale_local_id)));
  return linked ? linked_comanda_lines(c, sale_local_id, detail_local_ids)
                : plain_comanda_lines(c, sale_local_id, detail_local_ids);
}

// Lists the main lines of one area with the reason each has no printer. An empty `area` asks for
// the products that have none.
Result<std::vector<printer::UnroutedProduct>> load_pedidosya_comanda_lines(
    db::Conn& c, std::string_view sale_local_id, std::optional<std::int64_t> area,
    const std::optional<std::vector<std::string>>& detail_local_ids) {
  const auto read = db::read_records<PedidosyaComandaLineRow>(
      c,
      "SELECT sd.local_id AS local_id, sd.remote_id AS remote_id, sd.parent_remote_id AS parent_remote_id, "
      "sd.quantity AS quantity, COALESCE(NULLIF(TRIM(sd.product_name), ''), 'un producto de PedidosYa') AS nombre, "
      "p.impresora_logica_id AS impresora_logica_id, p.local_id AS product_local_id, lp.name AS area_name "
      "FROM sale_details sd JOIN sales s ON s.local_id = sd.sale_local_id "
      "LEFT JOIN products_local p ON (sd.product_id = p.remote_id OR p.local_id = CAST(sd.product_id AS TEXT)) "
      "AND p.empresa_id = s.empresa_id LEFT JOIN logical_printers_local lp "
      "ON lp.remote_id = p.impresora_logica_id AND lp.empresa_id = s.empresa_id "
      "WHERE s.local_id = ?1 AND sd.empresa_id = s.empresa_id ORDER BY sd.rowid",
      {std::string(sale_local_id)});
  if (!read.ok()) return db::db_error("Error leyendo las líneas de la plataforma", read.error());
  const auto& rows = *read;
  std::vector<printer::UnroutedProduct> out;
  for (const auto& g : linked_groups(rows)) {
    const auto& main = rows[g.top];
    if (main.impresora_logica_id != area) continue;
    bool touched = selected(detail_local_ids, main.local_id);
    // A dish counts as selected when it or any of its extras is, and it is listed once under the
    // main line's name.
    for (std::size_t i : g.children) touched = touched || selected(detail_local_ids, rows[i].local_id);
    if (!touched) continue;
    // The area id comes from the joined product, so the product is tested first: without one the
    // area is empty too. No product gives "not_registered", a product with an area
    // "area_not_here", and a product without one "no_printer".
    const char* reason =
        !main.product_local_id ? "not_registered" : (main.impresora_logica_id ? "area_not_here" : "no_printer");
    out.push_back({main.nombre, reason, main.area_name});
  }
  return out;
}

}  // namespace mq::order_comandas
