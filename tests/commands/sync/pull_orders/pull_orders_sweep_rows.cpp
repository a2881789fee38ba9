// The fault sweep's rows of pull_orders: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "support/fault_sweep.hpp"

MQ_FAULT_SWEEP_ROWS(pull_orders) {
  // The alert names the scope it was shown under.
  const std::string alert_key = [this] {
    std::string key = pull_orders_alert();
    restore(SweepRow("", Json::object()));
    return key;
  }();
  return {
    {"acknowledge_restaurant_order_alert",
     {{"remoteId", 1}, {"action", "delivered"}, {"expectedScope", alert_key}},
     [this] { pull_orders_alert(); }},
    // The inbox tables are made on first use.
    {"list_restaurant_order_alerts", Json::object(), [this] { pull_orders_alert(); }},
    {"select_restaurant_orders_warehouse", {{"warehouseId", kWarehouse}},
     [this] { grant({"pos_restaurante"}); }},
  };
}
