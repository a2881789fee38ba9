// Whether this device prints the job, and on which cash-desk printer.
#include "commands/restaurant/remote_prebill/operations.hpp"
#include "core/db/conn.hpp"

namespace mq::remote_prebill {
namespace {

// A column of the mapping row as the geometry needs it: an integer, or a
// number of either kind.
Result<std::int64_t> mapping_integer(const db::Stmt& st, int col, std::string_view name) {
  // SQLite lets a column hold a value of another type than declared and would convert text to a
  // number silently, so the stored type is checked before reading. NULL is refused as well.
  if (st.column_type(col) != db::ColType::Integer) return Error{"columna " + std::string(name) + " no es entera"};
  return st.int64(col);
}
// Takes both kinds because SQLite may store a whole width such as 72 as an integer and 72.5 as a
// float.
Result<double> mapping_number(const db::Stmt& st, int col, std::string_view name) {
  const auto type = st.column_type(col);
  if (type != db::ColType::Integer && type != db::ColType::Float) {
    return Error{"columna " + std::string(name) + " no es numérica"};
  }
  return st.real(col);
}

// The column numbers follow the SELECT list in resolve_remote_cash_printer; a column added or
// moved there must be changed here too. The first bad column ends the mapping with an error that
// names it.
Result<RemoteCashPrinter> map_cash_printer_row(const db::Stmt& st) {
  if (st.column_type(0) != db::ColType::Text) return Error{"columna os_printer_name no es texto"};
  RemoteCashPrinter out;
  out.name = st.text(0);
  const std::int64_t paper = TRY(mapping_integer(st, 1, "paper_width_mm"));
  const double content = TRY(mapping_number(st, 2, "content_width_mm"));
  const double left = TRY(mapping_number(st, 3, "margin_left_mm"));
  const double top = TRY(mapping_number(st, 4, "margin_top_mm"));
  const double bottom = TRY(mapping_number(st, 5, "margin_bottom_mm"));
  const std::int64_t scale = TRY(mapping_integer(st, 6, "scale_percent"));
  out.geometry = escpos::compute_print_geometry(paper, content, left, top, bottom, scale);
  return out;
}

}  // namespace

// The joins tie four things together: the signed-in session, a warehouse of its company, an active
// station profile for that warehouse, and the device id stored in app_meta. The requested device
// id must equal the profile's and this device's own, so a job meant for another station gives
// false. A failed query is an error, distinct from false.
Result<bool> validate_print_station(db::Conn& c, std::int64_t empresa_id, std::int64_t warehouse_id,
                                    std::string_view device_id) {
  auto st = c.prepare(
      "SELECT EXISTS(SELECT 1 FROM auth_session s "
      "JOIN warehouses w ON w.empresa_id = s.empresa_id AND w.remote_id = ?2 "
      "JOIN station_profiles_local p ON p.empresa_id = s.empresa_id AND p.warehouse_id = w.remote_id "
      "AND p.is_active = 1 AND LOWER(p.device_id) = LOWER(?3) "
      "JOIN app_meta m ON m.key = 'device_id' AND LOWER(m.value) = LOWER(p.device_id) "
      "WHERE s.id = 1 AND s.user_id > 0 AND s.empresa_id = ?1)");
  if (!st.ok()) return Error{"No se pudo validar la estación: " + st.error().message};
  st->bind(1, empresa_id).bind(2, warehouse_id).bind(3, device_id);
  const auto row = st->step();
  if (!row.ok()) return Error{"No se pudo validar la estación: " + row.error().message};
  // EXISTS yields one row holding 0 or 1, so the value decides; the row test comes first so that
  // no column is read without a row.
  return *row && st->int64(0) != 0;
}

// A mapping whose warehouse is NULL or 0 serves all the company's warehouses and competes equally
// with one set for this warehouse: if both match, two rows come back. LIMIT 2 is enough for the
// caller to tell one match from several. The condition on the logical printer drops out when ?4 is
// NULL.
Result<std::vector<RemoteCashPrinter>> resolve_remote_cash_printer(db::Conn& c, std::int64_t empresa_id,
                                                                   std::int64_t warehouse_id,
                                                                   std::string_view printer_id,
                                                                   std::optional<std::int64_t> logical_printer_id) {
  auto st = c.prepare(
      "SELECT pm.os_printer_name, pm.paper_width_mm, pm.content_width_mm, pm.margin_left_mm, pm.margin_top_mm, "
      "pm.margin_bottom_mm, pm.scale_percent FROM printer_mappings_local pm "
      "JOIN logical_printers_local lp ON lp.remote_id = pm.logical_printer_id AND lp.empresa_id = ?1 "
      "WHERE pm.tipo_impresora = 'tickets_venta' "
      "AND (pm.warehouse_id IS NULL OR pm.warehouse_id = 0 OR pm.warehouse_id = ?2) "
      "AND TRIM(LOWER(pm.os_printer_name)) = TRIM(LOWER(?3)) "
      "AND (?4 IS NULL OR pm.logical_printer_id = ?4) LIMIT 2");
  if (!st.ok()) return Error{"No se pudo leer la configuración de caja: " + st.error().message};
  st->bind(1, empresa_id).bind(2, warehouse_id).bind(3, printer_id).bind(4, logical_printer_id);
  std::vector<RemoteCashPrinter> rows;
  while (true) {
    const auto row = st->step();
    if (!row.ok()) return Error{"Configuración de caja inválida: " + row.error().message};
    if (!*row) break;
    auto mapped = map_cash_printer_row(*st);
    // One unreadable row fails the whole look-up. Skipping it would make two matches look like one
    // and hide the ambiguity from resolve_job.
    if (!mapped.ok()) return Error{"Configuración de caja inválida: " + mapped.error().message};
    rows.push_back(std::move(mapped).value());
  }
  // Refused here so that a successful result holds one or two rows, which resolve_job relies on.
  if (rows.empty()) return Error{"La impresora de caja indicada no está configurada para esta sucursal y área"};
  return rows;
}

}  // namespace mq::remote_prebill
