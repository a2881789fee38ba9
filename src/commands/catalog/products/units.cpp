// Units and sub-units. A sub-unit is q × factor ("*") or q ÷ factor ("/")
// of its base unit. Renaming and deletion leave an outbox event in the same
// transaction; creation leaves none.
#include <fmt/format.h>

#include <cmath>

#include "commands/catalog/products/catalog_events.hpp"
#include "commands/catalog/products/operations.hpp"
#include "commands/catalog/products/products.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/text_bound.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"

namespace mq::products {

namespace {

// The unit columns, and the rows they can be read from: a row whose id or
// name is not stored as such is left out.
constexpr std::string_view kUnitColumns = "remote_id AS id, name, short_name, base_unit, operator, operator_value";
// SQLite lets a stored value's type differ from its column's declared type, so the type is asked
// of each row.
constexpr std::string_view kReadableUnit = "typeof(remote_id) = 'integer' AND typeof(name) = 'text'";

// Expects a statement that selects kUnitColumns with its parameters already bound, and steps it to
// the end. An error on any row discards the units read so far.
Result<std::vector<UnitEntry>> read_units(db::Stmt& stmt) {
  const auto columns = db::RecordColumns<UnitEntry, db::ColumnKinds::Converted>::of(stmt);
  if (!columns.ok()) return db::db_error("Error", columns.error());
  std::vector<UnitEntry> units;
  for (;;) {
    auto row = stmt.step();
    if (!row.ok()) return db::db_error("Error", row.error());
    if (!*row) return units;
    UnitEntry unit = TRY(columns->read(stmt));
    // JSON has no form for infinity or NaN, so such a factor is sent as absent while the unit
    // stays in the list.
    if (unit.operator_value && !std::isfinite(*unit.operator_value)) unit.operator_value.reset();
    units.push_back(std::move(unit));
  }
}

// Makes blank and absent the same: "  " gives none, and " kg " gives "kg".
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = text::trim_unicode_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Renaming has no operator to measure and leaves `op` at its default.
Result<void> unit_text_bounds(std::string_view name, const std::optional<std::string>& short_name,
                              const std::optional<std::string>& op = std::nullopt) {
  return text::check_text_bounds({{"El nombre de la unidad", name, text::kNameBound},
                                  {"La abreviatura de la unidad", text::bounded_view(short_name),
                                   text::kShortNameBound},
                                  {"El operador de la unidad", text::bounded_view(op), text::kLabelBound}});
}

}  // namespace

Result<std::vector<UnitEntry>> get_units(const RequestCtx& ctx, db::Database& db) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // Only the two constants above are formatted into the text; the company is bound as a parameter.
  auto stmt = c.prepare(fmt::format("SELECT {} FROM units_local WHERE empresa_id = ?1 AND deleted_at IS NULL AND {} "
                                    "ORDER BY name",
                                    kUnitColumns, kReadableUnit));
  if (!stmt.ok()) return db::db_error("Error", stmt.error());
  stmt->bind(1, empresa_id);
  return read_units(*stmt);
}

Result<std::vector<UnitEntry>> get_sub_units(db::Database& db, std::int64_t unit_id) {
  // Zero stands for no unit and is answered with an empty list, before the database is opened for
  // reading.
  if (unit_id == 0) return std::vector<UnitEntry>{};
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  // The family's base: the unit's own base, or the unit itself; an unknown
  // id stands for itself. Company and deletion do not matter here.
  std::int64_t base = unit_id;
  {
    constexpr std::string_view kContext = "Error leyendo la unidad";
    // Climbs one level only. If unit 7 has base 2, asking for 7 or for 2 gives base 2, so both
    // return the same family.
    auto stmt = c.prepare("SELECT COALESCE(base_unit, remote_id) FROM units_local WHERE remote_id = ?1");
    if (!stmt.ok()) return db::db_error(kContext, stmt.error());
    stmt->bind(1, unit_id);
    auto row = stmt->step();
    if (!row.ok()) return db::db_error(kContext, row.error());
    if (*row && stmt->column_type(0) == db::ColType::Integer) base = stmt->int64(0);
  }
  // `base_unit IS NOT NULL` is 0 for the base and 1 for its sub-units, so the base comes first and
  // the others follow by name.
  auto stmt = c.prepare(fmt::format("SELECT {} FROM units_local WHERE deleted_at IS NULL "
                                    "AND (remote_id = ?1 OR base_unit = ?1) AND {} ORDER BY base_unit IS NOT NULL, name",
                                    kUnitColumns, kReadableUnit));
  if (!stmt.ok()) return db::db_error("Error", stmt.error());
  stmt->bind(1, base);
  return read_units(*stmt);
}

Result<CatalogEntry> create_unit(const RequestCtx& ctx, db::Database& db, std::string name,
                                 std::optional<std::string> short_name, std::optional<std::int64_t> base_unit,
                                 std::optional<std::string> op, std::optional<double> operator_value) {
  // The guard is held to the end of the function, so the session, the right and the insert are all
  // handled under one lock.
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // An id of 0 or less means no company is in session; stopping here keeps rows from being written
  // under it.
  if (empresa_id <= 0) return Error{"No hay sesión activa"};
  TRY(require_product_right(ctx, c, ProductRight::Add));
  const std::string trimmed(text::trim_unicode_space(name));
  if (trimmed.empty()) return Error{"El nombre no puede estar vacío"};
  // Name and short name are trimmed before they are measured, so the bounds apply to what is
  // stored; the operator is measured as received.
  const std::optional<std::string> short_text = trimmed_or_none(short_name);
  TRY(unit_text_bounds(trimmed, short_text, op));
  // A base unit ignores operator and factor, whatever they hold.
  const std::string unit_operator = base_unit && op && *op == "/" ? "/" : "*";
  // A base unit keeps "*" and 1, which leave a quantity unchanged. For a sub-unit, only an exact
  // "/" divides; any other operator is stored as "*".
  double factor = 1;
  if (base_unit) {
    if (operator_value) factor = *operator_value;
    // Written as a negated comparison so that NaN is refused as well, since `factor <= 0` would be
    // false for it. A sub-unit sent without a factor keeps 1 and passes.
    if (!(factor > 0)) return Error{"La equivalencia debe ser un número mayor a cero"};
  }
  const std::string now = time::now_rfc3339();
  auto tx = TRY(g.savepoint("create_unit"));
  // Taken after all the checks, so a refused request uses up no id.
  const std::int64_t id = TRY(take_provisional_id(c, CatalogTable::Units, now));
  auto insert = TRY(c.prepare(
      "INSERT INTO units_local (remote_id, empresa_id, name, short_name, base_unit, operator, operator_value, "
      "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"));
  insert.bind(1, id)
      .bind(2, empresa_id)
      .bind(3, trimmed)
      .bind(4, short_text)
      .bind(5, base_unit)
      .bind(6, unit_operator)
      .bind(7, factor)
      .bind(8, now);
  auto inserted = insert.run();
  if (!inserted.ok()) return db::db_error("Error al crear unidad", inserted.error());
  TRY(tx.commit("Error guardando la unidad"));
  // The answer carries the trimmed name, as stored, not the one received.
  return CatalogEntry{id, trimmed};
}

// Base unit, operator and factor are not parameters here, so a rename does not alter how
// quantities convert.
Result<CatalogEntry> update_unit(const RequestCtx& ctx, db::Database& db, std::int64_t id, std::string name,
                                 std::optional<std::string> short_name) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  if (empresa_id <= 0) return Error{"No hay sesión activa"};
  TRY(require_product_right(ctx, c, ProductRight::Edit));
  const std::string trimmed(text::trim_unicode_space(name));
  if (trimmed.empty()) return Error{"El nombre no puede estar vacío"};
  // Absent or blank clears the stored short name.
  const std::optional<std::string> short_text = trimmed_or_none(short_name);
  TRY(unit_text_bounds(trimmed, short_text));
  const std::string now = time::now_rfc3339();
  // The row and its outbox event share this savepoint: any return before the commit drops both, so
  // neither is kept without the other.
  auto tx = TRY(g.savepoint("update_unit"));
  auto update = TRY(c.prepare(
      "UPDATE units_local SET name = ?1, short_name = ?2, updated_at = ?3, " MQ_HELD_OVER_CLOUD_VERSION " "
      "WHERE remote_id = ?4 AND empresa_id = ?5 AND deleted_at IS NULL"));
  update.bind(1, trimmed).bind(2, short_text).bind(3, now).bind(4, id).bind(5, empresa_id);
  auto updated = update.run();
  if (!updated.ok()) return db::db_error("Error al actualizar unidad", updated.error());
  // Covers an unknown id, a unit of another company and a deleted one alike. SQLite counts matched
  // rows, so saving an unchanged name is no error. The count belongs to the latest write, so it
  // must be read before the event is stored.
  if (c.changes() == 0) return Error{"Unidad no encontrada o ya eliminada"};
  json::Json payload = json::Json::object();
  payload["name"] = trimmed;
  payload["remote_id"] = id;
  // A cleared short name is sent as an explicit null, so the key is present in every update event.
  payload["short_name"] = short_text ? json::Json(*short_text) : json::Json(nullptr);
  TRY(detail::enqueue_catalog_event(c, empresa_id, detail::kUnitUpdated, payload));
  TRY(tx.commit("Error guardando la unidad"));
  return CatalogEntry{id, trimmed};
}

// Marks the row as deleted instead of removing it, which is why the unit lists filter on
// `deleted_at`.
Result<void> delete_unit(const RequestCtx& ctx, db::Database& db, std::int64_t id) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  if (empresa_id <= 0) return Error{"No hay sesión activa"};
  TRY(require_product_right(ctx, c, ProductRight::Delete));
  // Only live sub-units of the same company block the deletion. If unit 2 is the base of unit 7,
  // it is refused until 7 has been deleted. The lock is held from this check to the commit, so the
  // answer still holds when the row is marked.
  const bool has_sub_units = TRY(db::query_exists(
      c, "Error consultando subunidades",
      "SELECT 1 FROM units_local WHERE empresa_id = ?1 AND base_unit = ?2 AND deleted_at IS NULL", empresa_id, id));
  if (has_sub_units) return Error{"No se puede eliminar: la unidad tiene subunidades relacionadas."};
  const std::string now = time::now_rfc3339();
  auto tx = TRY(g.savepoint("delete_unit"));
  auto update = TRY(c.prepare(
      "UPDATE units_local SET deleted_at = ?1, " MQ_HELD_OVER_CLOUD_VERSION
      " WHERE remote_id = ?2 AND empresa_id = ?3 AND deleted_at IS NULL"));
  update.bind(1, now).bind(2, id).bind(3, empresa_id);
  auto updated = update.run();
  if (!updated.ok()) return db::db_error("Error al eliminar unidad", updated.error());
  // Deleting the same unit again matches no row, so it ends here and leaves no second event.
  if (c.changes() == 0) return Error{"Unidad no encontrada o ya eliminada"};
  json::Json payload = json::Json::object();
  payload["remote_id"] = id;
  // Must come before the commit, so that a failure to store the event also undoes the deletion.
  TRY(detail::enqueue_catalog_event(c, empresa_id, detail::kUnitDeleted, payload));
  TRY(tx.commit("Error eliminando la unidad"));
  return success();
}

}  // namespace mq::products
