/*
 * Keeps each company's list of work order statuses, including the protected one that marks an
 * order as billed. The list starts with seven defaults, seeded when a company with no live status
 * lists its statuses or creates an order. Billing finds its status by the protected flag rather
 * than by name, and a missing one is added on demand. Edits never touch that flag, and deletion
 * only stamps the row, after refusing a protected status or one that live orders use. Listing and
 * saving do their writes and read-back in one savepoint, so a failure keeps neither.
 */
#include "commands/selling/workshop/operations.hpp"
#include "commands/selling/workshop/workshop.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/text_bound.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"
#include "sync_outbox/local_id.hpp"

namespace mq::workshop {

// Both reads are strict: a failed look-up must not create a second
// protected status, nor a failed position a status at an invented place.
Result<std::string> ensure_billed_status(db::Conn& c, std::int64_t empresa_id, std::string_view now) {
  constexpr std::string_view kBilledContext = "Error creando estado Facturado";
  // Matching on the flag still finds the status after someone renames it.
  const auto found = TRY(db::query_value<std::string>(
      c, kBilledContext,
      "SELECT local_id FROM work_order_statuses_local "
      "WHERE empresa_id = ?1 AND is_protected = 1 AND deleted_at IS NULL LIMIT 1",
      empresa_id));
  if (found) return *found;
  // Deleted statuses count towards the maximum as well. A company with no rows gets 0 + 1 = 1; one
  // whose highest position is 6 gets 7.
  const auto position = TRY(db::query_value<std::int64_t>(
      c, kBilledContext, "SELECT COALESCE(MAX(position), 0) + 1 FROM work_order_statuses_local WHERE empresa_id = ?1",
      empresa_id));
  std::string local_id = sync_outbox::new_local_id();
  TRY(db::execute(c, kBilledContext,
                  "INSERT INTO work_order_statuses_local (local_id, empresa_id, name, color, position, is_default, "
                  "is_protected, created_at, updated_at) VALUES (?1, ?2, 'Facturado', '#059669', ?3, 0, 1, ?4, ?4)",
                  local_id, empresa_id, position.value_or(1), now));
  return local_id;
}

}  // namespace mq::workshop

namespace mq::workshop {

namespace {

// One row of the seed table; its position is not stored, since it comes from its place in the
// array.
struct DefaultStatus {
  const char* name;
  const char* color;
  bool is_default;
  bool is_protected;
};
// The order matters: it becomes positions 0 to 6. Just one entry is the default, which
// create_work_order picks for new orders, and just one is protected, which ensure_billed_status
// looks for.
constexpr DefaultStatus kDefaultStatuses[] = {
    {"Pendiente / Recepción", "#6b7280", true, false},
    {"En diagnóstico", "#3b82f6", false, false},
    {"Esperando aprobación / repuestos", "#f59e0b", false, false},
    {"En proceso / reparación", "#8b5cf6", false, false},
    {"Finalizado", "#10b981", false, false},
    {"Facturado", "#059669", false, true},
    {"Entregado / Cerrado", "#374151", false, false},
};

// The flags are turned into 0 or 1 whatever nonzero number is stored. in_use counts live orders
// only, the same count that delete_work_order_status checks.
constexpr std::string_view kStatusSelect =
    "SELECT s.local_id, s.name, s.color, s.position, (s.is_default <> 0) AS is_default, "
    "(s.is_protected <> 0) AS is_protected, "
    "(SELECT COUNT(*) FROM work_orders_local w WHERE w.status_local_id = s.local_id AND w.deleted_at IS NULL) "
    "AS in_use FROM work_order_statuses_local s ";

// `rest` follows the FROM clause directly, so it starts at WHERE and names columns through the
// alias s.
std::string status_sql(std::string_view rest) { return std::string(kStatusSelect) + std::string(rest); }

constexpr std::string_view kSeedContext = "Error creando los estados de OT";
constexpr std::string_view kStatusesReadContext = "Error leyendo los estados de OT";
constexpr std::string_view kStatusReadContext = "Error leyendo el estado de OT";

// All seven go in or none do: an early return at any insert leaves the savepoint uncommitted. It
// nests inside the savepoint that the list or the order creation has already opened.
Result<void> insert_default_statuses(db::Conn& c, std::int64_t empresa_id) {
  const std::string now = time::now_rfc3339();
  auto tx = db::savepoint_in(c, "seed_work_order_statuses");
  if (!tx.ok()) return db::db_error(kSeedContext, tx.error());
  std::int64_t position = 0;
  for (const DefaultStatus& s : kDefaultStatuses) {
    // The position is raised after use, so the first status gets 0. All rows share one timestamp,
    // which leaves position alone to order them.
    TRY(db::execute(c, kSeedContext,
                    "INSERT INTO work_order_statuses_local (local_id, empresa_id, name, color, position, "
                    "is_default, is_protected, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)",
                    sync_outbox::new_local_id(), empresa_id, s.name, s.color, position++, s.is_default ? 1 : 0,
                    s.is_protected ? 1 : 0, now));
  }
  TRY(tx->commit(kSeedContext));
  return success();
}

}  // namespace

// A seed that fails leaves no status and fails the read: a status made by
// hand meanwhile would stop the next read from seeding the seven.
Result<void> seed_work_order_statuses(db::Conn& c, std::int64_t empresa_id) {
  // Deleted statuses do not count. A company seeded here is not seeded again through deletions,
  // because its protected status cannot be deleted.
  auto live = TRY(db::query_value<std::int64_t>(
      c, kStatusesReadContext,
      "SELECT COUNT(*) FROM work_order_statuses_local WHERE empresa_id = ?1 AND deleted_at IS NULL", empresa_id));
  if (live.value_or(0) > 0) return {};
  return insert_default_statuses(c, empresa_id);
}

Result<std::vector<WorkOrderStatus>> fetch_work_order_statuses(const RequestCtx& ctx, db::Database& db) {
  // Takes the write lock although it answers a read, since the first call may insert the defaults.
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(enter_workshop(ctx, c, "work_orders_view"));
  // The first list seeds the statuses; the list is read inside the seed's
  // savepoint, so a failed read refuses with nothing seeded.
  auto tx = g.savepoint("fetch_work_order_statuses");
  if (!tx.ok()) return db::db_error("Error preparando los estados de la orden de trabajo", tx.error());
  TRY(seed_work_order_statuses(c, empresa_id));
  // Statuses sharing a position are listed oldest first.
  auto statuses = db::read_fitting_records<WorkOrderStatus>(
      c, status_sql("WHERE s.empresa_id = ?1 AND s.deleted_at IS NULL ORDER BY s.position, s.created_at"),
      {empresa_id});
  if (!statuses.ok()) return db::db_error(kStatusesReadContext, statuses.error());
  TRY(tx->commit("Error preparando los estados de la orden de trabajo"));
  return statuses;
}

// A request without a local id creates a status under a fresh one; with an id it edits that
// status. The answer is read back from the table, so it carries the in_use count too.
Result<WorkOrderStatus> save_work_order_status(const RequestCtx& ctx, db::Database& db,
                                               SaveWorkOrderStatusRequest r) {
  TRY(text::check_text_bounds({{"El identificador del estado", text::bounded_view(r.local_id), text::kIdBound},
                               {"El nombre del estado", r.name, text::kNameBound},
                               {"El color del estado", text::bounded_view(r.color), text::kColorBound}}));
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(enter_workshop(ctx, c, "work_orders_status_manage"));
  const std::string now = time::now_rfc3339();
  // Trimmed before the emptiness check, so a name of spaces alone is refused.
  const std::string name(text::trim_unicode_space(r.name));
  if (name.empty()) return Error{"El nombre del estado es obligatorio."};
  const std::string local_id = r.local_id ? *r.local_id : sync_outbox::new_local_id();
  auto tx = g.savepoint("save_work_order_status");
  if (!tx.ok()) return db::db_error("Error guardando estado", tx.error());
  // Clearing comes before the write below, which then sets the flag on this status alone; the
  // other way round would wipe the new default. Saving the current default with the flag off
  // leaves the company without one, and create_work_order then falls back to the lowest position.
  if (r.is_default) {
    TRY(db::execute(c, "Error guardando estado",
                    "UPDATE work_order_statuses_local SET is_default = 0, updated_at = ?1 WHERE empresa_id = ?2", now,
                    empresa_id));
  }
  // A status made by hand is stored unprotected.
  if (!r.local_id) {
    TRY(db::execute(c, "Error creando estado",
                    "INSERT INTO work_order_statuses_local (local_id, empresa_id, name, color, position, is_default, "
                    "is_protected, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, ?7, ?7)",
                    local_id, empresa_id, name, r.color, r.position, r.is_default ? 1 : 0, now));
  } else {
    // is_protected is left out of the update, so the billed status can be renamed, recoloured or
    // moved and still be found by billing.
    TRY(db::execute(c, "Error actualizando estado",
                    "UPDATE work_order_statuses_local SET name = ?1, color = ?2, position = ?3, is_default = ?4, "
                    "updated_at = ?5 WHERE local_id = ?6 AND empresa_id = ?7",
                    name, r.color, r.position, r.is_default ? 1 : 0, now, local_id, empresa_id));
  }
  // Read before the commit, so a failure here also undoes the cleared defaults.
  auto saved = db::read_record<WorkOrderStatus>(c, status_sql("WHERE s.local_id = ?1"), {local_id});
  if (!saved.ok()) return db::db_error("Error leyendo el estado de OT guardado", saved.error());
  // An unknown id reads no row; its write changed nothing, so keep none.
  if (!*saved) return Error{"Error: Estado no encontrado."};
  TRY(tx->commit("Error guardando el estado de la orden de trabajo"));
  return std::move(**saved);
}

// The row is kept with a deletion date: load_work_order reads a status name without checking that
// date, so a reference to it still shows its name.
Result<void> delete_work_order_status(const RequestCtx& ctx, db::Database& db, std::string local_id) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  TRY(enter_workshop(ctx, c, "work_orders_status_manage"));
  // One statement fetches the flag and the count of live orders; orders already deleted do not
  // hold a status back.
  auto st = c.prepare(
      "SELECT s.is_protected, (SELECT COUNT(*) FROM work_orders_local w WHERE w.status_local_id = s.local_id "
      "AND w.deleted_at IS NULL) FROM work_order_statuses_local s WHERE s.local_id = ?1");
  if (!st.ok()) return db::db_error(kStatusReadContext, st.error());
  st->bind(1, local_id);
  auto row = st->step();
  if (!row.ok()) return db::db_error(kStatusReadContext, row.error());
  if (!*row) return Error{"Estado no encontrado."};
  const bool is_protected = st->int64(0) != 0;
  const std::int64_t in_use = st->int64(1);
  // Checked before the count, so a protected status is refused even when no order uses it.
  if (is_protected) return Error{"El estado 'Facturado' no se puede eliminar."};
  if (in_use > 0) return Error{"No se puede eliminar: hay órdenes de trabajo en este estado."};
  TRY(db::execute(c, "Error eliminando estado",
                  "UPDATE work_order_statuses_local SET deleted_at = ?1, updated_at = ?1 WHERE local_id = ?2",
                  time::now_rfc3339(), local_id));
  return success();
}

}  // namespace mq::workshop
