// The printer mappings: where each area prints, per warehouse and use.
#include <algorithm>

#include "commands/printing/printer/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/text_bound.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"

namespace mq::printer {
namespace {

// Only the exact words name another use; anything else is a comanda mapping.
std::string normalised_use(const std::optional<std::string>& use) {
  // The comparison ignores surrounding spaces but not case: " precuenta " becomes "precuenta",
  // while "Precuenta" becomes "comandas". The result is part of the key a mapping is saved under,
  // so it decides which row is replaced.
  if (!use) return "comandas";
  const std::string_view trimmed = text::trim_unicode_space(*use);
  if (trimmed == "precuenta" || trimmed == "tickets_venta") return std::string(trimmed);
  return "comandas";
}

}  // namespace

// The left joins keep a mapping whose warehouse or area is not in the local tables; its names are
// then simply absent. A NULL warehouse is read as 0, so mappings for every warehouse come first.
Result<std::vector<PrinterMappingData>> get_printer_mappings(const RequestCtx&, db::Database& db) {
  auto guard = TRY(db.read());
  // A row that cannot be read is left out; a failing step fails the list.
  auto rows = db::read_fitting_records<PrinterMappingData>(
      guard.conn(),
      "SELECT pm.id, pm.logical_printer_id, pm.os_printer_name, pm.paper_width_mm, pm.content_width_mm, "
      "pm.margin_top_mm, pm.margin_right_mm, pm.margin_bottom_mm, pm.margin_left_mm, pm.scale_percent, "
      "COALESCE(pm.warehouse_id, 0) AS warehouse_id, COALESCE(pm.tipo_impresora, 'comandas') AS tipo_impresora, "
      "w.name AS warehouse_name, lp.name AS logical_printer_name, "
      "COALESCE(pm.impresion_directa, 1) AS impresion_directa, COALESCE(pm.copies, 1) AS copies "
      "FROM printer_mappings_local pm "
      "LEFT JOIN warehouses w ON w.remote_id = pm.warehouse_id "
      "LEFT JOIN logical_printers_local lp ON lp.remote_id = pm.logical_printer_id "
      "ORDER BY COALESCE(pm.warehouse_id, 0), lp.name, pm.id",
      {});
  if (!rows.ok()) return Error{"Error: " + rows.error().message};
  // Copies are limited on reading as well as on saving, so a row holding 0 is shown as 1 and one
  // holding 9 as 5.
  for (auto& mapping : *rows) mapping.copies = std::clamp<std::int64_t>(mapping.copies, 1, 5);
  return std::move(rows).value();
}

Result<void> save_printer_mapping(const RequestCtx&, db::Database& db, PrinterMappingData mapping) {
  // Overlong texts are refused before the lock is taken, so nothing has been written when this
  // fails.
  TRY(text::check_text_bounds(
      {{"El nombre de la impresora del sistema", mapping.os_printer_name, text::kNameBound},
       {"El tipo de impresora", text::bounded_view(mapping.tipo_impresora), text::kLabelBound}}));
  auto guard = db.lock();
  // A mapping is identified by area, warehouse and use, not by its id: the same three update the
  // existing row, and a change to one of them addresses a different row. A missing warehouse is
  // bound as 0 because NULLs count as distinct in a unique index, so the conflict would not be
  // found and duplicates would pile up. The values are bound by position, with updated_at before
  // copies as in the column list.
  TRY(db::execute(
      guard.conn(), "Error guardando la configuración",
      "INSERT INTO printer_mappings_local (logical_printer_id, os_printer_name, paper_width_mm, content_width_mm, "
      "margin_top_mm, margin_right_mm, margin_bottom_mm, margin_left_mm, scale_percent, warehouse_id, "
      "tipo_impresora, impresion_directa, updated_at, copies) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
      "?11, ?12, ?13, ?14) ON CONFLICT(logical_printer_id, warehouse_id, tipo_impresora) DO UPDATE SET "
      "os_printer_name = excluded.os_printer_name, paper_width_mm = excluded.paper_width_mm, content_width_mm = "
      "excluded.content_width_mm, margin_top_mm = excluded.margin_top_mm, margin_right_mm = "
      "excluded.margin_right_mm, margin_bottom_mm = excluded.margin_bottom_mm, margin_left_mm = "
      "excluded.margin_left_mm, scale_percent = excluded.scale_percent, impresion_directa = "
      "excluded.impresion_directa, copies = excluded.copies, updated_at = excluded.updated_at",
      mapping.logical_printer_id, mapping.os_printer_name, mapping.paper_width_mm, mapping.content_width_mm,
      mapping.margin_top_mm, mapping.margin_right_mm, mapping.margin_bottom_mm, mapping.margin_left_mm,
      mapping.scale_percent, mapping.warehouse_id.value_or(0), normalised_use(mapping.tipo_impresora),
      mapping.impresion_directa.value_or(true), time::now_rfc3339(),
      std::clamp<std::int64_t>(mapping.copies, 1, 5)));
  return success();
}

// Deletes by row id alone. An id that matches nothing still succeeds, so repeating a deletion does
// no harm.
Result<void> delete_printer_mapping(const RequestCtx&, db::Database& db, std::int64_t id) {
  auto guard = db.lock();
  TRY(db::execute(guard.conn(), "Error eliminando la configuración",
                  "DELETE FROM printer_mappings_local WHERE id = ?1", id));
  return success();
}

}  // namespace mq::printer
