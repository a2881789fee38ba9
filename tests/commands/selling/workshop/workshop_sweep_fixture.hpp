// The fault sweep's set-ups of the workshop rows, over the sweep's fixture: the
// unit's rows and readers call them (tests/support/fault_sweep.hpp runs them).
#pragma once

#include <string>

#include "support/fault_sweep.hpp"

namespace mq::testing {

struct WorkshopUnit;
template <>
struct SweepSetups<WorkshopUnit> {
  // A garage with vehicle "veh-1" of client Ana and its default statuses,
  // status "st-x" unused; `ordered`: order "wo-1" of two litres of oil
  // (product 5, ten in stock), with its photo "img-1".
  static void garage(FaultSweep& s, bool ordered) {
    s.exec("UPDATE auth_session SET type_company_json = '[\"general\",\"TALLERES\"]' WHERE id = 1");
    s.grant({"vehicles_view", "vehicles_manage", "work_orders_view", "work_orders_add", "work_orders_edit",
           "work_orders_delete", "work_orders_status_manage"});
    s.add_client("cl-ana", 40, "Ana", "0102030405");
    s.add_product({.id = 5, .name = "Aceite", .cost = 2, .stock = 10});
    s.exec("INSERT INTO vehicles_local (local_id, empresa_id, client_id, client_local_id, plate, brand, created_at, "
           "updated_at) VALUES ('veh-1', 1, 40, 'cl-ana', 'ABC123', 'Kia', 't', 't')");
    s.ok("fetch_work_order_statuses");
    s.exec("INSERT INTO work_order_statuses_local (local_id, empresa_id, name, position, created_at, updated_at) "
           "VALUES ('st-x', 1, 'Lavado', 50, 't', 't')");
    if (!ordered) return;
    const Json order = s.ok("create_work_order", work_order());
    const std::string id = order.contains("local_id") ? order["local_id"].get<std::string>() : "";
    s.exec("PRAGMA foreign_keys = OFF; UPDATE work_order_details_local SET work_order_local_id = 'wo-1' WHERE "
           "work_order_local_id = '" + id + "'; UPDATE work_orders_local SET local_id = 'wo-1' WHERE local_id = '" +
           id + "'; PRAGMA foreign_keys = ON");
    s.ok("add_work_order_image",
         {{"workOrderLocalId", "wo-1"}, {"imageData", "data:image/png;base64,AQID"}, {"caption", "frente"}});
    s.exec("UPDATE work_order_images_local SET local_id = 'img-1' WHERE work_order_local_id = 'wo-1'");
  }

  static Json work_order(const char* local_id = nullptr) {
    Json line{{"product_id", 5}, {"type_product", "1"}, {"product_name", "Aceite"}, {"quantity", 2},
              {"unit_price", 4}, {"unit_cost", 2}, {"total", 8}};
    Json request{{"vehicle_local_id", "veh-1"}, {"client_id", 40},       {"client_local_id", "cl-ana"},
                 {"warehouse_id", FaultSweep::kWarehouse},  {"sub_total", 8},        {"tax_net", 0},
                 {"discount", 0},               {"grand_total", 8},      {"lines", Json::array({line})}};
    if (local_id != nullptr) request["local_id"] = local_id;
    return {{"request", request}};
  }
};
using WorkshopSweep = SweepSetups<WorkshopUnit>;

}  // namespace mq::testing
