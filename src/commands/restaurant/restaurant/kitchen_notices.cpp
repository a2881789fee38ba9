// What the kitchen must be told of an order edit: for each line whose
// quantity changes, or that is removed or re-chosen, one notice shaped as a
// kitchen-ticket line, from the line as stored before the edit.
#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "commands/catalog/combos/combos.hpp"
#include "commands/restaurant/restaurant/operations.hpp"
#include "core/db/query.hpp"
#include "core/json/encode.hpp"
#include "core/json/record.hpp"
#include "core/log/log.hpp"
#include "core/text/unicode_space.hpp"
#include "db/queries/row_record.hpp"

namespace mq::restaurant {

namespace {

constexpr std::string_view kRestaurantLogTarget = "app_lib::commands::restaurant";

// A line as stored before the edit, its combo choices already parsed; a line without choices keeps
// the vector empty.
struct LinePhoto {
  std::int64_t product_id = 0;
  double quantity = 0;
  std::optional<std::string> product_name;
  std::optional<std::string> nota_res;
  std::vector<json::Json> choices;
};

// The same line as the row holds it, with the choices still JSON text. The fields are named as the
// columns of the SELECT in read_line_photo, so a rename has to touch both.
struct LinePhotoColumns {
  std::int64_t product_id = 0;
  double quantity = 0;
  std::optional<std::string> product_name;
  std::optional<std::string> nota_res;
  std::optional<std::string> combo_selections_json;
};
constexpr auto json_record(const LinePhotoColumns*) { return json::record_of<LinePhotoColumns>("LinePhotoColumns"); }

// Reads one line by its id, its order and its company together: an id from another order or
// company is refused as NotFound, just like a line that is gone.
Result<LinePhoto> read_line_photo(db::Conn& c, const std::string& id, std::string_view order, std::int64_t empresa_id) {
  constexpr std::string_view kContext = "Error leyendo el plato de la orden";
  auto prepared = c.prepare("SELECT product_id,quantity,product_name,nota_res,combo_selections_json FROM sale_details"
                            " WHERE local_id=?1 AND sale_local_id=?2 AND empresa_id=?3");
  if (!prepared.ok()) return db::db_error(kContext, prepared.error());
  auto& st = *prepared;
  st.bind(1, id).bind(2, order).bind(3, empresa_id);
  const auto columns = TRY((db::RecordColumns<LinePhotoColumns, db::ColumnKinds::Converted>::of(st)));
  const auto row = st.step();
  if (!row.ok()) return db::db_error(kContext, row.error());
  if (!*row) return Error{"El plato ya no está en la orden.", ErrorKind::NotFound};
  auto line = TRY(columns.read(st));
  LinePhoto photo{line.product_id, line.quantity, std::move(line.product_name), std::move(line.nota_res), {}};
  const auto choices = TRY(combos::parse_combo_selections(line.combo_selections_json));
  if (choices) photo.choices = *choices;
  return photo;
}

// The name stored on the line wins and is answered untrimmed; when it is missing or only
// whitespace, the catalogue's is used, and "Producto" when the catalogue has none. The product id
// is tried both as the remote id and, as text, as the local id.
Result<std::string> line_name(db::Conn& c, const LinePhoto& photo) {
  if (photo.product_name && !text::trim_unicode_space(*photo.product_name).empty()) return *photo.product_name;
  const auto name = TRY(db::query_value<std::string>(
      c, "Error leyendo producto", "SELECT name FROM products_local WHERE remote_id = ?1 OR local_id = CAST(?1 AS TEXT) LIMIT 1",
      photo.product_id));
  return name.value_or("Producto");
}

// Serves lists whose value is a bare quantity and lists whose value is a record with one. The
// first entry for an id wins: with a at 2 and then a at 5 it answers 2. The pointer leads into the
// list, so it must not outlive it; null means the id is not listed.
template <class List>
const double* first_quantity_of(const List& list, const std::string& id) {
  for (const auto& [key, value] : list) {
    if (key != id) continue;
    if constexpr (std::is_same_v<std::decay_t<decltype(value)>, double>) {
      return &value;
    } else {
      return &value.quantity;
    }
  }
  return nullptr;
}

}  // namespace

// Has to run before the edit is written, because the old quantity, note and choices are read from
// sale_details. Lines are gathered as removed, re-chosen, kept, then edited, and the notices in
// each result list follow that order.
Result<KitchenNotices> build_kitchen_change_notices(db::Conn& c, const UpdateOrderLinesRequest& r,
                                                    std::int64_t empresa_id) {
  std::vector<std::string> affected;
  std::set<std::string> seen, cancelled;
  // An id named in several lists, or twice in one, is noted once, so the kitchen gets one notice
  // for it.
  const auto note = [&](const std::string& id) {
    if (seen.insert(id).second) affected.push_back(id);
  };
  for (const std::string& id : r.removed_detail_ids) {
    note(id);
    cancelled.insert(id);
  }
  // A re-chosen combo is announced as cancelled at its full old quantity, since what the kitchen
  // was making no longer matches; no notice for the new choice is built here.
  for (const auto& edit : r.combo_edits) {
    note(edit.first);
    cancelled.insert(edit.first);
  }
  for (const auto& kept : r.keep_quantities) note(kept.first);
  for (const auto& edit : r.line_edits) note(edit.first);

  KitchenNotices notices;
  for (const std::string& id : affected) {
    const bool cancel = cancelled.contains(id);
    auto photo = read_line_photo(c, id, r.sale_local_id, empresa_id);
    if (!photo.ok()) {
      // A cancellation the kitchen would not hear of stops the whole edit, while a line with only
      // a quantity change is logged and goes without a notice.
      if (cancel) return std::move(photo).error();
      log::warn(kRestaurantLogTarget, "No se pudo leer la foto de comanda de {}: {}", id, photo.error().message);
      continue;
    }
    const double old_quantity = photo->quantity;
    double new_quantity = old_quantity;
    // An edited quantity takes precedence over a kept one. A line in neither list, such as one
    // only removed, keeps its old quantity.
    if (const double* q = first_quantity_of(r.line_edits, id)) {
      new_quantity = *q;
    } else if (const double* kept = first_quantity_of(r.keep_quantities, id)) {
      new_quantity = *kept;
    }
    // Differences under 0.0001 are floating-point noise: 2 against 2.00005 gives no notice. A
    // cancelled line passes even with its quantity unchanged.
    if (!cancel && std::fabs(new_quantity - old_quantity) < 0.0001) continue;

    const auto modifier = TRY(db::query_value<std::string>(
        c, "Error leyendo el plato", "SELECT modifier_product FROM sale_details WHERE local_id=?1 AND sale_local_id=?2",
        id, r.sale_local_id));
    // Products of company 0 are accepted beside the company's own. Without an area the notice is
    // still made, with a null logical_printer_id.
    const auto area = TRY(db::query_value<std::int64_t>(
        c, "Error leyendo el área de cocina",
        "SELECT impresora_logica_id FROM products_local WHERE (remote_id=?1 OR local_id=CAST(?1 AS TEXT))"
        " AND empresa_id IN (0,?2)",
        photo->product_id, empresa_id));
    const bool removed = cancel || new_quantity <= 0;
    const std::optional<std::string> kitchen_note = combos::join_combo_selection_labels(photo->nota_res, photo->choices);

    // Keys in byte order, as every free-form object is written.
    json::Json producto = json::Json::object();
    producto["adicionales"] = json::Json::array();
    // The cancel flag is needed beside the comparison: a removed line usually has equal old and
    // new quantities here, which alone would read as not voided.
    producto["anulado"] = cancel || old_quantity > new_quantity;
    // The kitchen is told the difference, or the whole old quantity when the line goes. From 3 to
    // 1 gives 2 voided, from 1 to 3 gives 2 more, and from 3 to 0, or cancelled at 3, gives 3
    // voided.
    producto["cantidad"] = removed ? old_quantity : std::fabs(new_quantity - old_quantity);
    producto["modificador"] = modifier ? json::Json(*modifier) : json::Json(nullptr);
    producto["nombre"] = TRY(line_name(c, *photo));
    producto["nota"] = kitchen_note ? json::Json(*kitchen_note) : json::Json(nullptr);
    producto["variantes"] = json::encode(combos::expand_combo_selections(photo->choices));
    json::Json notice = json::Json::object();
    notice["local_id"] = id;
    notice["logical_printer_id"] = area ? json::Json(*area) : json::Json(nullptr);
    notice["producto"] = std::move(producto);

    // Tested first, because a line lowered to zero also has an old quantity above the new one and
    // would otherwise land among the decreased.
    if (removed) {
      notices.removed.push_back(std::move(notice));
    } else if (old_quantity > new_quantity) {
      notices.decreased.push_back(std::move(notice));
    } else {
      notices.increased.push_back(std::move(notice));
    }
  }
  return notices;
}

}  // namespace mq::restaurant
