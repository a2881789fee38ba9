// Vehicles of the company's clients: one live vehicle per plate, a deleted
// one revived by a new save of its plate.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "commands/selling/workshop/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/text_bound.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"
#include "sync_outbox/local_id.hpp"

namespace mq::workshop {

namespace {

// The client's name is looked up by client_local_id when the vehicle has one, and by the remote id
// only when it has none and client_id is positive; without a match it is null. open_work_orders
// leaves out deleted and billed orders, so it can be 0 for a vehicle that delete_vehicle still
// refuses.
constexpr std::string_view kVehicleSelect =
    "SELECT v.local_id, v.client_id, v.client_local_id, "
    "(SELECT cl.name FROM clients_local cl WHERE (v.client_local_id IS NOT NULL AND cl.local_id = v.client_local_id) "
    "OR (v.client_local_id IS NULL AND v.client_id > 0 AND cl.remote_id = v.client_id) LIMIT 1) AS client_name, "
    "v.plate, v.brand, v.model, v.year, v.color, v.vin, v.engine_number, v.mileage, v.notes, "
    "(SELECT COUNT(*) FROM work_orders_local w WHERE w.vehicle_local_id = v.local_id AND w.deleted_at IS NULL "
    "AND w.sale_local_id IS NULL) AS open_work_orders, v.created_at "
    "FROM vehicles_local v WHERE v.local_id = ?1 AND v.deleted_at IS NULL";

// Compares the plate exactly, so callers must pass what normalize_plate returned, the form in
// which save_vehicle stores it.
constexpr std::string_view kLiveVehicleByPlate =
    "SELECT local_id FROM vehicles_local WHERE empresa_id = ?1 AND plate = ?2 AND deleted_at IS NULL LIMIT 1";

// A failed look-up is an error: read as no vehicle, the plate would be taken twice.
Result<std::optional<std::string>> live_vehicle_with_plate(db::Conn& c, std::int64_t empresa_id,
                                                           std::string_view plate) {
  return db::query_value<std::string>(c, "Error consultando vehículos", kLiveVehicleByPlate, empresa_id, plate);
}

// Measures the request as it was sent, before the connection is locked. The plate is therefore
// checked with its separators still in it, not in its normalized form.
Result<void> vehicle_text_bounds(const SaveVehicleRequest& r) {
  using text::bounded_view;
  return text::check_text_bounds({
      {"El identificador del vehículo", bounded_view(r.local_id), text::kIdBound},
      {"El identificador del cliente", bounded_view(r.client_local_id), text::kIdBound},
      {"La placa", r.plate, text::kPlateBound},
      {"La marca del vehículo", bounded_view(r.brand), text::kNameBound},
      {"El modelo del vehículo", bounded_view(r.model), text::kNameBound},
      {"El color del vehículo", bounded_view(r.color), text::kColorBound},
      {"El VIN del vehículo", bounded_view(r.vin), text::kCodeBound},
      {"El número de motor", bounded_view(r.engine_number), text::kCodeBound},
      {"Las notas del vehículo", bounded_view(r.notes), text::kNoteBound},
  });
}

}  // namespace

// Tells a missing or deleted vehicle (an empty optional) from a read that failed (an error).
// fetch_vehicles relies on the difference: it skips the first and gives up on the second.
Result<std::optional<Vehicle>> load_vehicle(db::Conn& c, std::string_view local_id) {
  auto vehicles = db::read_fitting_records<Vehicle>(c, kVehicleSelect, {std::string(local_id)});
  if (!vehicles.ok()) return db::db_error("Error leyendo el vehículo", vehicles.error());
  if (vehicles->empty()) return std::optional<Vehicle>{};
  Vehicle v = std::move(vehicles->front());
  // JSON has no number for infinity or NaN, so such a mileage is answered as null.
  if (v.mileage && !std::isfinite(*v.mileage)) v.mileage.reset();
  return std::optional<Vehicle>{std::move(v)};
}

// Several deleted rows can share a plate: delete the vehicle with plate X, change another one's
// plate to X, then delete that too. delete_vehicle stamps updated_at along with deleted_at, so
// taking the latest updated_at prefers the one deleted last.
Result<std::optional<std::string>> find_deleted_vehicle_by_plate(db::Conn& c, std::int64_t empresa_id,
                                                                 std::string_view plate) {
  return db::query_value<std::string>(
      c, "Error consultando vehículos",
      "SELECT local_id FROM vehicles_local WHERE empresa_id = ?1 AND plate = ?2 AND deleted_at IS NOT NULL "
      "ORDER BY updated_at DESC LIMIT 1",
      empresa_id, plate);
}

// Without a local_id the plate decides: a live vehicle refuses the save, a deleted one is revived,
// and otherwise a row is inserted. With a local_id that row is rewritten, provided no other live
// vehicle of the company has the plate. All paths meet at the read-back and the commit; a return
// before the commit leaves the stored data unchanged.
Result<Vehicle> save_vehicle(const RequestCtx& ctx, db::Database& db, SaveVehicleRequest r) {
  TRY(vehicle_text_bounds(r));
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(enter_workshop(ctx, c, "vehicles_manage"));
  const std::string now = time::now_rfc3339();
  const std::string plate = normalize_plate(r.plate);
  // Tested after normalizing, since a plate such as "- -" is not empty as sent but has nothing
  // left to store.
  if (plate.empty()) return Error{"La placa es obligatoria."};
  // The answer's read is inside the save's transaction: a failed read
  // refuses with the vehicle as it was.
  auto tx = g.begin_immediate();
  // An immediate transaction takes SQLite's write lock at the start, so no other connection can
  // write between the plate checks below and the write that depends on them.
  if (!tx.ok()) return db::db_error("Error guardando vehículo", tx.error());
  std::string saved_id;
  if (!r.local_id) {
    // Must come before the search for a deleted row: the same plate can have both, and reviving
    // the deleted one would then leave two live vehicles with it.
    if (TRY(live_vehicle_with_plate(c, empresa_id, plate))) {
      return Error{"Ya existe un vehículo activo con la placa " + plate + "."};
    }
    if (auto deleted = TRY(find_deleted_vehicle_by_plate(c, empresa_id, plate))) {
      // The revived row keeps its local_id and created_at, and its plate already matches. The
      // other details come from the request, so a field left off becomes null rather than bringing
      // back the value from before the deletion.
      TRY(db::execute(c, "Error reactivando vehículo",
                      "UPDATE vehicles_local SET client_id = ?1, client_local_id = ?2, brand = ?3, model = ?4, "
                      "year = ?5, color = ?6, vin = ?7, engine_number = ?8, mileage = ?9, notes = ?10, "
                      "deleted_at = NULL, updated_at = ?11 WHERE local_id = ?12",
                      r.client_id, r.client_local_id, r.brand, r.model, r.year, r.color, r.vin, r.engine_number,
                      r.mileage, r.notes, now, *deleted));
      saved_id = *deleted;
    } else {
      saved_id = sync_outbox::new_local_id();
      // ?14 is bound once and fills both created_at and updated_at, so a new row starts with the
      // two equal.
      TRY(db::execute(c, "Error creando vehículo",
                      "INSERT INTO vehicles_local (local_id, empresa_id, client_id, client_local_id, plate, brand, "
                      "model, year, color, vin, engine_number, mileage, notes, sync_status, created_at, updated_at) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, 'local', ?14, ?14)",
                      saved_id, empresa_id, r.client_id, r.client_local_id, plate, r.brand, r.model, r.year, r.color,
                      r.vin, r.engine_number, r.mileage, r.notes, now));
    }
  } else {
    saved_id = *r.local_id;
    // The vehicle itself is left out of the count; otherwise saving it with its plate unchanged
    // would be refused as a duplicate.
    const auto others = TRY(db::query_value<std::int64_t>(
        c, "Error consultando vehículos",
        "SELECT COUNT(*) FROM vehicles_local WHERE empresa_id = ?1 AND plate = ?2 AND deleted_at IS NULL "
        "AND local_id != ?3",
        empresa_id, plate, saved_id));
    if (others.value_or(0) > 0) {
      return Error{"Ya existe otro vehículo activo con la placa " + plate + "."};
    }
    // Replaces the whole record: an optional field missing from the request is stored as null, not
    // kept. The statement does not test deleted_at, but load_vehicle below reads live rows only,
    // so saving a deleted vehicle by its id is refused and the change is not committed.
    TRY(db::execute(c, "Error actualizando vehículo",
                    "UPDATE vehicles_local SET client_id = ?1, client_local_id = ?2, plate = ?3, brand = ?4, "
                    "model = ?5, year = ?6, color = ?7, vin = ?8, engine_number = ?9, mileage = ?10, notes = ?11, "
                    "updated_at = ?12 WHERE local_id = ?13 AND empresa_id = ?14",
                    r.client_id, r.client_local_id, plate, r.brand, r.model, r.year, r.color, r.vin,
                    r.engine_number, r.mileage, r.notes, now, saved_id, empresa_id));
  }
  // Refused alike whether the row is gone or its read failed.
  auto saved = load_vehicle(c, saved_id);
  if (!saved.ok() || !*saved) return Error{"No se pudo cargar el vehículo guardado."};
  TRY(tx->commit("Error guardando vehículo"));
  // The outer dereference is the optional's and the inner one the Result's; both were checked
  // before the commit.
  return std::move(**saved);
}

// Normalizes the plate like the save does, so "abc 123" finds the vehicle stored as "ABC123". A
// plate with nothing left after that answers no vehicle without a query, where save_vehicle would
// refuse it.
Result<std::optional<Vehicle>> find_vehicle_by_plate(const RequestCtx& ctx, db::Database& db, std::string plate) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(enter_workshop(ctx, c, "vehicles_view"));
  const std::string normalized = normalize_plate(plate);
  if (normalized.empty()) return std::optional<Vehicle>{};
  const auto found = TRY(live_vehicle_with_plate(c, empresa_id, normalized));
  if (!found) return std::optional<Vehicle>{};
  return load_vehicle(c, *found);
}

// Picks the page's ids first and then reads each vehicle through load_vehicle, so the rows have
// the same shape as a single look-up, at the cost of one more query per row.
Result<VehiclePage> fetch_vehicles(const RequestCtx& ctx, db::Database& db, std::optional<std::string> search,
                                   std::int64_t page, std::int64_t per_page) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(enter_workshop(ctx, c, "vehicles_view"));
  // The lower limit also keeps the divisions by size below from dividing by zero. A per_page of 0
  // becomes 1 and 500 becomes 100.
  const std::int64_t size = std::clamp<std::int64_t>(per_page, 1, 100);
  // Pages count from 1, so 0 and negative numbers read the first page. Page 3 of size 25 starts at
  // offset 50.
  const std::int64_t number = std::max<std::int64_t>(page, 1);
  // A page number past the int64 range of the offset reads nothing.
  const std::int64_t offset =
      number - 1 > INT64_MAX / size ? INT64_MAX : (number - 1) * size;
  const std::string_view trimmed = search ? text::trim_unicode_space(*search) : std::string_view{};
  std::string plate_pattern = "%", text_pattern = "%";
  if (!trimmed.empty()) {
    // Plates are searched in their stored form, brand and model as typed: "abc-1" gives "%ABC1%"
    // for the plate and "%abc-1%" for the other two. With no search text both patterns stay "%",
    // which lets every plate through.
    plate_pattern = "%" + normalize_plate(trimmed) + "%";
    text_pattern = "%" + std::string(trimmed) + "%";
  }
  // Shared by the count and the page query so that the total describes the same rows being paged.
  // Both bind ?1 to ?3 alike; the page query adds ?4 and ?5 after them.
  constexpr std::string_view kMatching =
      "FROM vehicles_local v WHERE v.empresa_id = ?1 AND v.deleted_at IS NULL AND (v.plate LIKE ?2 "
      "OR COALESCE(v.brand,'') LIKE ?3 OR COALESCE(v.model,'') LIKE ?3)";
  VehiclePage out;
  const auto total = TRY(db::query_value<std::int64_t>(c, "Error contando vehículos",
                                                       "SELECT COUNT(*) " + std::string(kMatching), empresa_id,
                                                       plate_pattern, text_pattern));
  out.total = total.value_or(0);
  auto ids = db::query_column<std::string>(
      c, "Error leyendo los vehículos",
      "SELECT v.local_id " + std::string(kMatching) + " ORDER BY v.updated_at DESC LIMIT ?4 OFFSET ?5",
      empresa_id, plate_pattern, text_pattern, size, offset);
  if (!ids.ok()) return std::move(ids).error();
  for (const std::string& id : *ids) {
    // Appending in the order of the ids keeps the latest updated first. An id that no longer loads
    // is passed over, so a page may hold fewer rows than its size.
    if (auto v = TRY(load_vehicle(c, id))) out.vehicles.push_back(std::move(*v));
  }
  out.current_page = number;
  // Rounds up: 51 vehicles at 25 a page give 75 / 25 = 3 pages, and none give 24 / 25 = 0.
  // current_page is not lowered to this, so it can exceed total_pages.
  out.total_pages = (out.total + size - 1) / size;
  return out;
}

Result<void> delete_vehicle(const RequestCtx& ctx, db::Database& db, std::string local_id) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  TRY(enter_workshop(ctx, c, "vehicles_manage"));
  // Counts every live order, billed ones included, because an order reads its vehicle through this
  // id and load_vehicle would no longer find it.
  const auto orders = TRY(db::query_value<std::int64_t>(
      c, "Error contando las órdenes de trabajo del vehículo",
      "SELECT COUNT(*) FROM work_orders_local WHERE vehicle_local_id = ?1 AND deleted_at IS NULL", local_id));
  if (orders.value_or(0) > 0) {
    return Error{"No se puede eliminar: el vehículo tiene órdenes de trabajo asociadas."};
  }
  // The row is only marked, which is what lets a later save of the same plate revive it. Both
  // columns get the same time, and find_deleted_vehicle_by_plate sorts by updated_at.
  TRY(db::execute(c, "Error eliminando vehículo",
                  "UPDATE vehicles_local SET deleted_at = ?1, updated_at = ?1 WHERE local_id = ?2",
                  time::now_rfc3339(), local_id));
  return success();
}

}  // namespace mq::workshop
