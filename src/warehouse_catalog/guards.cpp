// The warehouse guards of document writers. They open no transaction.
#include "warehouse_catalog/warehouse_catalog.hpp"

#include "core/db/query.hpp"
#include "warehouse_catalog/transactional_check.hpp"

namespace mq::warehouse_catalog {

namespace detail {

Result<bool> is_transactional_warehouse(db::Conn& c, std::int64_t empresa_id, std::int64_t warehouse_id) {
  return db::query_exists(c, "Error leyendo el almacén",
                          "SELECT 1 FROM warehouses WHERE remote_id=?1 AND empresa_id=?2 AND is_transactional=1",
                          warehouse_id, empresa_id);
}

}  // namespace detail

Result<void> ensure_transactional_warehouse(db::Conn& c, std::int64_t empresa_id, std::int64_t user_id,
                                            std::int64_t warehouse_id) {
  if (empresa_id <= 0 || user_id <= 0 || warehouse_id <= 0) return Error{"Selecciona un almacén válido."};
  if (!TRY(detail::is_transactional_warehouse(c, empresa_id, warehouse_id))) {
    return Error{"El almacén no está disponible para esta empresa."};
  }
  return success();
}

namespace {

struct BoxWarehouses {
  std::int64_t box = 0;
  std::int64_t reservation = 0;
};

// Both warehouses as integers, or nothing when the box is not open with an
// active reservation of this device or a value is no integer. A failed read
// is the database's error.
Result<std::optional<BoxWarehouses>> read_box_warehouses(db::Conn& c, std::string_view box_local_id,
                                                         std::int64_t empresa_id) {
  constexpr std::string_view kContext = "Error leyendo el almacén del turno activo";
  auto stmt = c.prepare(
      "SELECT b.warehouse_id,json_extract(r.reservation_json,'$.warehouse_id') FROM boxes_local b "
      "JOIN cash_cycle_reservations r ON r.local_box_id=b.local_id AND r.empresa_id=b.empresa_id "
      "AND r.state='active' WHERE b.local_id=?1 AND b.empresa_id=?2 AND b.status=0 "
      "AND r.device_id=(SELECT value FROM app_meta WHERE key='device_id')");
  if (!stmt.ok()) return db::db_error(kContext, stmt.error());
  stmt->bind(1, box_local_id).bind(2, empresa_id);
  auto row = stmt->step();
  if (!row.ok()) return db::db_error(kContext, row.error());
  if (!*row || stmt->column_type(0) != db::ColType::Integer || stmt->column_type(1) != db::ColType::Integer) {
    return std::optional<BoxWarehouses>{};
  }
  return std::optional<BoxWarehouses>{BoxWarehouses{stmt->int64(0), stmt->int64(1)}};
}

}  // namespace

Result<std::int64_t> ensure_expense_box(db::Conn& c, std::int64_t empresa_id, std::int64_t user_id,
                                        std::int64_t warehouse_id, std::optional<std::string_view> box_local_id,
                                        BoxRequirement requirement) {
  if (requirement == BoxRequirement::PaidFromOpenBox) {
    if (!box_local_id) return Error{"No hay caja abierta para registrar el gasto."};
    const auto box = TRY(read_box_warehouses(c, *box_local_id, empresa_id));
    if (!box) return Error{"No se pudo comprobar el almacén del turno activo. Sincroniza la caja."};
    if (warehouse_id != box->box || box->box <= 0 || box->reservation != box->box) {
      return Error{"El almacén del gasto debe coincidir con el turno activo."};
    }
  }
  TRY(ensure_transactional_warehouse(c, empresa_id, user_id, warehouse_id));
  return warehouse_id;
}

}  // namespace mq::warehouse_catalog
