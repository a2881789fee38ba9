#include "commands/workshop/operations.hpp"
#include "commands/workshop/workshop.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::workshop {

void register_workshop(command::CommandTable& t) {
  t.add(CMD("save_vehicle",              Sync, save_vehicle,              "request"));
  t.add(CMD("find_vehicle_by_plate",     Sync, find_vehicle_by_plate,     "plate"));
  t.add(CMD("fetch_vehicles",            Sync, fetch_vehicles,            "search", "page", "perPage"));
  t.add(CMD("delete_vehicle",            Sync, delete_vehicle,            "localId"));
  t.add(CMD("fetch_work_order_statuses", Sync, fetch_work_order_statuses));
  t.add(CMD("save_work_order_status",    Sync, save_work_order_status,    "request"));
  t.add(CMD("delete_work_order_status",  Sync, delete_work_order_status,  "localId"));
  t.add(CMD("change_work_order_status",  Sync, change_work_order_status,  "localId", "statusLocalId"));
}

}  // namespace mq::workshop
