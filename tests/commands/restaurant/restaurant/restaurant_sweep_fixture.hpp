// The fault sweep's set-ups of the restaurant rows, over the sweep's fixture: the
// unit's rows and readers call them (tests/support/fault_sweep.hpp runs them).
#pragma once

#include <string>

#include "commands/restaurant/restaurant/restaurant_fixture.hpp"
#include "support/fault_sweep.hpp"

namespace mq::testing {

struct RestaurantUnit;
template <>
struct SweepSetups<RestaurantUnit> {
  // A room with table 5 (four seats, counted) and the burger of the
  // restaurant tests; `seated`: an order at the table, its dishes in the
  // kitchen, as order "o-1" with first line "d-1".
  static void room(FaultSweep& s, bool seated) {
    s.add_product({101, "Hamburguesa", "1", std::nullopt, 2.5, 10.0});
    s.exec("INSERT INTO spaces_local (remote_id, empresa_id, name, warehouse_id, updated_at) VALUES "
           "(1, 1, 'Salon', 2, 'x'), (3, 1, 'Vacio', 2, 'x')");
    s.exec("INSERT INTO tables_local (remote_id, empresa_id, name, space_id, capacity, capacity_enabled, updated_at) "
           "VALUES (5, 1, 'Mesa 5', 1, 4, 1, 'x')");
    if (!seated) return;
    const Json order = s.ok("create_restaurant_order", {{"request", testing::RestaurantFixture::order_request()}});
    const std::string id = order.is_string() ? order.get<std::string>() : "";
    s.exec("PRAGMA foreign_keys = OFF; UPDATE sale_details SET sale_local_id = 'o-1' WHERE sale_local_id = '" + id +
           "'; UPDATE sales SET local_id = 'o-1' WHERE local_id = '" + id +
           "'; UPDATE sale_details SET local_id = 'd-1' WHERE rowid = (SELECT min(rowid) FROM sale_details); "
           "PRAGMA foreign_keys = ON");
  }
};
using RestaurantSweep = SweepSetups<RestaurantUnit>;

}  // namespace mq::testing
