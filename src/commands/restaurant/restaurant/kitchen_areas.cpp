// Kitchen areas (logical printers): named destinations of kitchen tickets.
// The list is the whole table; the changes touch the desktop's signed-in
// company's rows only and write no outbox event.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/restaurant/restaurant/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/text_bound.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"

namespace mq::restaurant {

namespace {

constexpr const char* kAreaNameRequired = "El nombre del área es requerido";
constexpr const char* kAreaNotFound = "Área no encontrada";

// Both changes run this after the name check and before their SQL, so an overlong colour leaves
// the table as it was, and a blank name is the refusal reported when both are wrong.
Result<void> area_color_bound(const std::optional<std::string>& color) {
  return text::check_text_bounds({{"El color del área", text::bounded_view(color), text::kColorBound}});
}

}  // namespace

// Takes no session context and filters by nothing, so an area of another company shows here even
// though an update or a delete of it answers that it was not found.
Result<std::vector<LogicalPrinterInfo>> fetch_logical_printers(db::Database& db) {
  auto g = TRY(db.read());
  auto rows = db::read_fitting_records<LogicalPrinterInfo>(
      g.conn(), "SELECT remote_id, name, color FROM logical_printers_local ORDER BY name", {});
  if (!rows.ok()) return db::db_error("Error leyendo áreas de cocina", rows.error());
  return std::move(*rows);
}

// The company is resolved before the name is looked at, so with nobody signed in the refusal is
// about the session even when the name is blank too.
Result<LogicalPrinterInfo> create_logical_printer(db::Database& db, std::string name,
                                                  std::optional<std::string> color) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::string now = time::now_rfc3339();
  const std::int64_t empresa_id = TRY(room_company(c));
  std::string trimmed = TRY(required_name(name, kAreaNameRequired));
  TRY(area_color_bound(color));
  TRY(db::execute(c, "Error creando área",
                  "INSERT INTO logical_printers_local (empresa_id, name, color, updated_at) VALUES (?1, ?2, ?3, ?4)",
                  empresa_id, trimmed, color, now));
  // The rowid is read while the lock is still held, so no other insert made under it can come
  // between. It is answered as the id that the update and the delete match as remote_id.
  return LogicalPrinterInfo{c.last_insert_rowid(), std::move(trimmed), std::move(color)};
}

Result<void> update_logical_printer(db::Database& db, std::int64_t remote_id, std::string name,
                                    std::optional<std::string> color) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::string now = time::now_rfc3339();
  const std::int64_t empresa_id = TRY(room_company(c));
  const std::string trimmed = TRY(required_name(name, kAreaNameRequired));
  TRY(area_color_bound(color));
  const int changed = TRY(db::execute(c, "Error actualizando área",
                                      "UPDATE logical_printers_local SET name = ?1, color = ?2, updated_at = ?3 "
                                      "WHERE remote_id = ?4 AND empresa_id = ?5",
                                      trimmed, color, now, remote_id, empresa_id));
  // An unknown id and another company's area give the same answer. SQLite counts matched rows, not
  // altered values, so saving an area with its old name and colour still succeeds.
  if (changed == 0) return Error{kAreaNotFound};
  return {};
}

// The mappings go with the area in one transaction, and only when the area
// is the company's: an unknown or foreign id leaves every mapping alone.
Result<void> delete_logical_printer(db::Database& db, std::int64_t remote_id) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(room_company(c));
  auto tx = TRY(g.savepoint("delete_logical_printer"));
  // Counted inside the savepoint, before anything is deleted. A product that is itself
  // soft-deleted does not hold the area, even if it still names it.
  const auto in_use = TRY(db::query_value<std::int64_t>(
      c, "Error eliminando área",
      "SELECT COUNT(*) FROM products_local WHERE impresora_logica_id = ?1 AND empresa_id = ?2 AND deleted_at IS NULL",
      remote_id, empresa_id));
  if (in_use.value_or(0) > 0) {
    return Error{"Hay productos o combos usando esta área. Reasígnalos antes de eliminarla."};
  }
  const int deleted = TRY(db::execute(c, "Error eliminando área",
                                      "DELETE FROM logical_printers_local WHERE remote_id = ?1 AND empresa_id = ?2",
                                      remote_id, empresa_id));
  // This is the ownership check for the mappings too: the next statement filters by area id alone,
  // so running it first would remove the mappings of an area that is not the company's.
  if (deleted == 0) return Error{kAreaNotFound};
  TRY(db::execute(c, "Error eliminando área", "DELETE FROM printer_mappings_local WHERE logical_printer_id = ?1",
                  remote_id));
  TRY(tx.commit("Error eliminando la impresora de cocina"));
  return {};
}

}  // namespace mq::restaurant
