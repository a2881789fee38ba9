// The dining room: spaces holding tables, each table answered with the
// occupancy worked out from its orders. Every change is one statement, but
// the table's edit, which recounts it in the same transaction; rows of
// company 0 are listed to every company and changed by none.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/restaurant/restaurant/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/record.hpp"
#include "core/text/text_bound.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"

namespace mq::restaurant {

namespace {

// Seats count only when enabled, and never fewer than one.
std::int32_t stored_capacity(std::optional<std::int32_t> capacity, bool enabled) {
  // With counting on, 6 is stored as 6, while 1, 0, -3 or no number become 1. With counting off
  // the given number is dropped: 6 is stored as 1, so turning counting on later needs the seats
  // sent again.
  return enabled && capacity && *capacity >= 2 ? *capacity : 1;
}

// What both table commands store: the company, the trimmed name and the
// seats by the capacity rule.
struct TableForm {
  std::int64_t empresa_id = 0;
  std::string name;
  bool enabled = false;
  // Already passed through stored_capacity, so at least 1; both statements bind it as it is.
  std::int32_t seats = 1;
};
// The session is checked before the name, so a blank name without a session answers "Sin sesion
// activa". It writes nothing itself: the caller holds the lock and runs the statement.
Result<TableForm> table_form(db::Conn& c, const std::string& name, std::optional<std::int32_t> capacity,
                             std::optional<bool> capacity_enabled) {
  const std::int64_t empresa_id = TRY(room_company(c));
  std::string trimmed = TRY(required_name(name, "El nombre de la mesa es requerido"));
  // A flag left out means off, on an edit too: update_table called without it turns counting off
  // and puts the seats back to 1.
  const bool enabled = capacity_enabled.value_or(false);
  return TableForm{empresa_id, std::move(trimmed), enabled, stored_capacity(capacity, enabled)};
}

// The braces fill TableInfo by position, so this list must follow the order of its members.
// Neighbours of the same type, such as the two leading ids, would swap without a compile error.
// The label is worked out from the occupancy passed in, not read from the stored column.
TableInfo table_info(std::int64_t remote_id, std::int64_t empresa_id, std::string name,
                     std::optional<std::string> code, std::int64_t space_id, const TableOccupancy& o) {
  return TableInfo{remote_id,          empresa_id,        std::move(name), std::move(code),        space_id,
                   o.capacity,         o.capacity_enabled, o.active_orders_count, o.available_slots, o.is_full,
                   o.is_partially_occupied, occupancy_label(o)};
}

}  // namespace

// The typeof test makes a session row whose company is null or text count as no session, instead
// of letting such a value be read as a number. A failed statement keeps its own message, apart
// from "Sin sesion activa".
Result<std::int64_t> room_company(db::Conn& c) {
  const auto id = TRY(db::query_value<std::int64_t>(
      c, "Error leyendo la sesión", "SELECT empresa_id FROM auth_session WHERE id = 1 AND typeof(empresa_id) = 'integer'"));
  if (!id) return Error{"Sin sesion activa"};
  return *id;
}

// Trimming comes first, so a name of nothing but spaces is refused as empty and the length bound
// is measured on the text that will be stored. Callers must store and answer the returned name,
// not the one they were given.
Result<std::string> required_name(const std::string& given, const char* refusal) {
  const std::string name(text::trim_unicode_space(given));
  if (name.empty()) return Error{refusal};
  TRY(text::check_text_bounds({{"El nombre", name, text::kNameBound}}));
  return name;
}

// A space or a table missing any of its required columns is left out of the
// room.
struct SpaceColumns {
  // Optional so that a missing value can be told from 0 or an empty text; fetch_restaurant_tables
  // tests each one before it dereferences it.
  std::optional<std::int64_t> remote_id;
  std::optional<std::int64_t> empresa_id;
  std::optional<std::string> name;
  std::optional<std::int64_t> warehouse_id;
};
constexpr auto json_record(const SpaceColumns*) { return json::record_of<SpaceColumns>("SpaceColumns"); }

struct TableColumns {
  std::optional<std::int64_t> remote_id;
  std::optional<std::int64_t> empresa_id;
  std::optional<std::string> name;
  // The one column here that is not required: a table without a code is still listed.
  std::optional<std::string> code;
  std::optional<std::int64_t> space_id;
};
constexpr auto json_record(const TableColumns*) { return json::record_of<TableColumns>("TableColumns"); }

// Everything is read under one read guard: the spaces, then the tables of each space, then the
// occupancy of each table. An error at any step fails the whole answer, so the screen never gets
// part of a room as if it were all of it.
Result<std::vector<SpaceWithTables>> fetch_restaurant_tables(const RequestCtx& ctx, db::Database& db) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // Company 0 owns the shared rows, so 0 cannot stand for a signed-in company. Without this test
  // the query below would still list those shared spaces.
  if (empresa_id == 0) return Error{"Sin sesion activa"};
  std::vector<SpaceWithTables> room;
  {
    // The query sets no order, so the spaces come as the engine yields them. The enclosing block
    // ends this statement before the queries for the tables begin.
    auto st = c.prepare(
        "SELECT remote_id, empresa_id, name, warehouse_id FROM spaces_local WHERE empresa_id = ?1 OR empresa_id = 0");
    if (!st.ok()) return db::db_error("Error leyendo espacios", st.error());
    st->bind(1, empresa_id);
    // Resolved once, before the first step, so a problem with the columns is an error even when
    // there is no space to list.
    const auto columns = db::RecordColumns<SpaceColumns, db::ColumnKinds::Converted>::of(*st);
    if (!columns.ok()) return db::db_error("Error leyendo espacios", columns.error());
    while (true) {
      const auto row = st->step();
      if (!row.ok()) return db::db_error("Error leyendo espacios", row.error());
      if (!*row) break;
      auto space = columns->read(*st);
      if (!space.ok()) return db::db_error("Error leyendo espacios", space.error());
      // A space skipped here takes its tables with it, since tables are looked up for the listed
      // spaces alone.
      if (!space->remote_id || !space->empresa_id || !space->name || !space->warehouse_id) continue;
      room.push_back(
          {SpaceInfo{*space->remote_id, *space->empresa_id, std::move(*space->name), *space->warehouse_id}, {}});
    }
  }
  for (SpaceWithTables& s : room) {
    struct Row {
      std::int64_t remote_id, empresa_id, space_id;
      std::string name;
      std::optional<std::string> code;
    };
    // The rows are gathered first and their statement closed, because the occupancy of each one
    // runs further queries on the same connection.
    std::vector<Row> rows;
    {
      auto st = c.prepare(
          "SELECT remote_id, empresa_id, name, code, space_id FROM tables_local"
          " WHERE space_id = ?1 AND (empresa_id = ?2 OR empresa_id = 0)");
      if (!st.ok()) return db::db_error("Error leyendo mesas", st.error());
      // The company bound is the session's, not the space's: a shared space can hold the company's
      // own tables next to shared ones.
      st->bind(1, s.space.remote_id).bind(2, empresa_id);
      const auto columns = db::RecordColumns<TableColumns, db::ColumnKinds::Converted>::of(*st);
      if (!columns.ok()) return db::db_error("Error leyendo mesas", columns.error());
      while (true) {
        const auto row = st->step();
        if (!row.ok()) return db::db_error("Error leyendo mesas", row.error());
        if (!*row) break;
        auto table = columns->read(*st);
        if (!table.ok()) return db::db_error("Error leyendo mesas", table.error());
        if (!table->remote_id || !table->empresa_id || !table->name || !table->space_id) continue;
        rows.push_back({*table->remote_id, *table->empresa_id, *table->space_id, std::move(*table->name),
                        std::move(table->code)});
      }
    }
    for (Row& r : rows) {
      // Orders are counted for the session's company even at a shared table, while the answer
      // keeps the row's own empresa_id, which may be 0.
      s.tables.push_back(table_info(r.remote_id, r.empresa_id, std::move(r.name), std::move(r.code), r.space_id,
                                    TRY(read_table_occupancy(c, empresa_id, r.remote_id))));
    }
  }
  return room;
}

Result<SpaceInfo> create_space(const RequestCtx&, db::Database& db, std::string name,
                               std::optional<std::int64_t> warehouse_id) {
  const std::string now = time::now_rfc3339();
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(room_company(c));
  const std::string trimmed = TRY(required_name(name, "El nombre del espacio es requerido"));
  // The warehouse is the given one if positive, else that of a space the company already has, else
  // 1. Given 5, it is 5; given 0 or none with a space stored in warehouse 3, it is 3; with no
  // space stored, 1.
  std::int64_t warehouse = 1;
  if (warehouse_id && *warehouse_id > 0) {
    warehouse = *warehouse_id;
  } else {
    // Shared spaces are not consulted. With spaces in several warehouses, which one is taken is
    // not fixed, as the query sets no order.
    const auto other = TRY(db::query_value<std::int64_t>(
        c, "Error leyendo espacios", "SELECT warehouse_id FROM spaces_local WHERE empresa_id = ?1 LIMIT 1",
        empresa_id));
    if (other) warehouse = *other;
  }
  TRY(db::execute(c, "Error creando espacio",
                  "INSERT INTO spaces_local (empresa_id, name, warehouse_id, updated_at) VALUES (?1, ?2, ?3, ?4)",
                  empresa_id, trimmed, warehouse, now));
  // The insert names no remote_id; the answer takes the new rowid for it. It must be read before
  // the guard is released and before any other insert on this connection.
  return SpaceInfo{c.last_insert_rowid(), empresa_id, trimmed, warehouse};
}

Result<SpaceInfo> update_space(const RequestCtx&, db::Database& db, std::int64_t remote_id, std::string name) {
  const std::string now = time::now_rfc3339();
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(room_company(c));
  const std::string trimmed = TRY(required_name(name, "El nombre del espacio es requerido"));
  // Read before the change: a failed read refuses with the name unchanged.
  const auto warehouse = TRY(db::query_value<std::int64_t>(
      c, "Error leyendo espacio", "SELECT warehouse_id FROM spaces_local WHERE remote_id = ?1", remote_id));
  const int changed = TRY(db::execute(c, "Error actualizando espacio",
                                      "UPDATE spaces_local SET name = ?1, updated_at = ?2"
                                      " WHERE remote_id = ?3 AND empresa_id = ?4",
                                      trimmed, now, remote_id, empresa_id));
  // SQLite counts matched rows, so saving the same name again still gives 1. Zero means the id is
  // unknown or the row belongs to another company or to company 0.
  if (changed == 0) return Error{"Espacio no encontrado"};
  return SpaceInfo{remote_id, empresa_id, trimmed, warehouse.value_or(1)};
}

Result<void> delete_space(const RequestCtx&, db::Database& db, std::int64_t remote_id) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(room_company(c));
  // Counted under the same lock as the delete below, so no table can be added through this lock
  // between the two. Tables of other companies are not counted.
  const auto tables = TRY(db::query_value<std::int64_t>(
      c, "Error contando las mesas del espacio",
      "SELECT COUNT(*) FROM tables_local WHERE space_id = ?1 AND empresa_id = ?2", remote_id, empresa_id));
  if (tables.value_or(0) > 0) return Error{"Elimina primero las mesas de este espacio"};
  // The number of deleted rows is not looked at: an id that matches no space of the company ends
  // as success, unlike in update_space.
  TRY(db::execute(c, "Error eliminando espacio", "DELETE FROM spaces_local WHERE remote_id = ?1 AND empresa_id = ?2",
                  remote_id, empresa_id));
  return {};
}

Result<TableInfo> create_table(const RequestCtx&, db::Database& db, std::int64_t space_id, std::string name,
                               std::optional<std::int32_t> capacity, std::optional<bool> capacity_enabled) {
  const std::string now = time::now_rfc3339();
  auto g = db.lock();
  db::Conn& c = g.conn();
  const TableForm form = TRY(table_form(c, name, capacity, capacity_enabled));
  // These names refer into form, so it must live as long as they are used.
  const auto& [empresa_id, trimmed, enabled, seats] = form;
  TRY(db::execute(c, "Error creando mesa",
                  "INSERT INTO tables_local (empresa_id, name, code, space_id, capacity, capacity_enabled,"
                  " active_orders_count, is_full, is_partially_occupied, occupancy_label, updated_at)"
                  " VALUES (?1, ?2, NULL, ?3, ?4, ?5, 0, 0, 0, NULL, ?6)",
                  empresa_id, trimmed, space_id, static_cast<std::int64_t>(seats), enabled, now));
  // A new table has no orders, so its occupancy is filled in by hand, matching the zeros just
  // inserted, instead of being counted. Four seats with counting on give 4 free slots; with
  // counting off, capacity and slots are both 1.
  TableOccupancy empty;
  empty.capacity = seats;
  empty.capacity_enabled = enabled;
  empty.available_slots = enabled ? seats : 1;
  return table_info(c.last_insert_rowid(), empresa_id, trimmed, std::nullopt, space_id, empty);
}

Result<TableInfo> update_table(const RequestCtx&, db::Database& db, std::int64_t remote_id, std::string name,
                               std::optional<std::int32_t> capacity, std::optional<bool> capacity_enabled) {
  const std::string now = time::now_rfc3339();
  auto g = db.lock();
  db::Conn& c = g.conn();
  // The edit, the recount and the reads for the answer share this savepoint, and the commit is
  // reached after all of them succeed. A new step that can fail belongs before the commit.
  auto tx = TRY(g.savepoint("update_table"));
  const TableForm form = TRY(table_form(c, name, capacity, capacity_enabled));
  const auto& [empresa_id, trimmed, enabled, seats] = form;
  const int changed = TRY(db::execute(c, "Error actualizando mesa",
                                      "UPDATE tables_local SET name = ?1, capacity = ?2, capacity_enabled = ?3,"
                                      " updated_at = ?4 WHERE remote_id = ?5 AND empresa_id = ?6",
                                      trimmed, static_cast<std::int64_t>(seats), enabled, now, remote_id,
                                      empresa_id));
  if (changed == 0) return Error{"Mesa no encontrada"};
  // Must follow the UPDATE, since the recount depends on the new seats and flag. The occupancy is
  // then read back inside the savepoint, so the answer shows the edited table.
  TRY(store_table_occupancy(c, empresa_id, remote_id, now));
  const TableOccupancy occupancy = TRY(read_table_occupancy(c, empresa_id, remote_id));
  std::optional<TableInfo> info;
  {
    // The edit takes neither code nor space, so both are read back for the answer. The block
    // closes the statement before the commit; info is declared outside to outlive it.
    auto st = c.prepare("SELECT code, space_id FROM tables_local WHERE remote_id = ?1 AND empresa_id = ?2");
    if (!st.ok()) return db::db_error("Error leyendo mesa", st.error());
    st->bind(1, remote_id).bind(2, empresa_id);
    const auto row = st->step();
    if (!row.ok()) return db::db_error("Error leyendo mesa", row.error());
    if (!*row) return Error{"Mesa no encontrada"};
    info = table_info(remote_id, empresa_id, trimmed, st->opt_text(0), st->int64(1), occupancy);
  }
  TRY(tx.commit("Error guardando la mesa"));
  return *std::move(info);
}

Result<void> delete_table(const RequestCtx&, db::Database& db, std::int64_t remote_id) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(room_company(c));
  // A count that fails returns its error here, so a table is not deleted on an unknown number of
  // orders. Count and delete share one lock.
  if (TRY(count_active_table_orders(c, empresa_id, remote_id)) >= 1) return Error{"La mesa tiene órdenes activas"};
  TRY(db::execute(c, "Error eliminando mesa", "DELETE FROM tables_local WHERE remote_id = ?1 AND empresa_id = ?2",
                  remote_id, empresa_id));
  return {};
}

}  // namespace mq::restaurant
