// The fault sweep's rows of pull_orders: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/sync/pull_orders/pull_orders_sweep_fixture.hpp"

MQ_FAULT_SWEEP_ROWS(pull_orders) {
  // The alert names the scope it was shown under.
  const std::string alert_key = [this] {
    std::string key = PullOrdersSweep::alert(*this);
    restore(SweepRow("", Json::object()));
    return key;
  }();
  return {
    {"acknowledge_restaurant_order_alert",
     {{"remoteId", 1}, {"action", "delivered"}, {"expectedScope", alert_key}},
     [this] { PullOrdersSweep::alert(*this); }},
    // The inbox tables are made on first use.
    {"list_restaurant_order_alerts", Json::object(), [this] { PullOrdersSweep::alert(*this); }},
    {"select_restaurant_orders_warehouse", {{"warehouseId", kWarehouse}},
     [this] { grant({"pos_restaurante"}); }},
  };
}

// The commands of pull_orders that only read, each with the rows it answers on.
MQ_FAULT_SWEEP_READERS(pull_orders) {
  return {
    // orders_pull
    {"preview_restaurant_order_alert", {{"remoteId", 1}}, [this] { PullOrdersSweep::alert(*this); }},
  };
}
