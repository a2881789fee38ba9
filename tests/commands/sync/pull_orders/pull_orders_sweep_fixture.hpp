// The fault sweep's set-ups of the pull_orders rows, over the sweep's fixture: the
// unit's rows and readers call them (tests/support/fault_sweep.hpp runs them).
#pragma once

#include <string>

#include "commands/sync/pull_orders/operations.hpp"
#include "support/fault_sweep.hpp"

namespace mq::testing {

struct PullOrdersUnit;
template <>
struct SweepSetups<PullOrdersUnit> {
  // Restaurant order "remote-order-1" of 12.5 from warehouse 2 in the alert
  // inbox the user may see; answers the inbox's scope.
  static std::string alert(FaultSweep& s) {
    s.grant({"pos_restaurante"});
    std::string key;
    {
      auto guard = s.database().lock();
      auto scope = pull_orders::load_orders_pull_scope(guard.conn());
      EXPECT_TRUE(scope.ok()) << scope.error().message;
      if (scope.ok()) key = scope->scope_key;
    }
    s.exec("INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, grand_total, date, statut, "
           "created_at, updated_at) VALUES ('remote-order-1', 1, 7, 2, 1, 12.5, 'x', 'Ordenado', 'x', 'x')");
    s.exec("INSERT INTO restaurant_order_inbox VALUES ('" + key + "', 1, 'remote-order-1', 2, 12.5, 0, 'x')");
    return key;
  }
};
using PullOrdersSweep = SweepSetups<PullOrdersUnit>;

}  // namespace mq::testing
