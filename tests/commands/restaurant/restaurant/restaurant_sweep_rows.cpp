// The fault sweep's rows of restaurant: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/restaurant/restaurant/restaurant_sweep_fixture.hpp"

MQ_FAULT_SWEEP_ROWS(restaurant) {
  return {
    {"create_restaurant_order", {{"request", testing::RestaurantFixture::order_request()}},
     [this] { RestaurantSweep::room(*this, false); }},
    {"create_space", {{"name", "Terraza"}}},
    {"create_table", {{"spaceId", 1}, {"name", "Mesa 9"}}, [this] { RestaurantSweep::room(*this, false); }},
    {"delete_table", {{"remoteId", 5}}, [this] { RestaurantSweep::room(*this, false); }},
    {"delete_space", {{"remoteId", 3}}, [this] { RestaurantSweep::room(*this, false); }},
    {"update_space", {{"remoteId", 1}, {"name", "Terraza"}}, [this] { RestaurantSweep::room(*this, false); }},
    {"update_table", {{"remoteId", 5}, {"name", "Mesa 2"}, {"capacity", 3}},
     [this] { RestaurantSweep::room(*this, false); }},
    {"mark_kitchen_order_ready", {{"saleLocalId", "o-1"}}, [this] { RestaurantSweep::room(*this, true); }},
    {"toggle_kitchen_item", {{"request", {{"detail_local_id", "d-1"}, {"completed", true}}}},
     [this] { RestaurantSweep::room(*this, true); }},
    {"append_restaurant_order_items",
     testing::RestaurantFixture::append_args("o-1", {testing::RestaurantFixture::dish(2)}),
     [this] { RestaurantSweep::room(*this, true); }},
    {"update_restaurant_order_lines",
     testing::RestaurantFixture::edit_args(
         "o-1", {{"removed_detail_ids", Json::array({"d-1"})},
                 {"new_details", Json::array({testing::RestaurantFixture::dish(3)})}}),
     [this] { RestaurantSweep::room(*this, true); }},
    {"pay_restaurant_order",
     {{"request",
       {{"sale_local_id", "o-1"}, {"device_id", ""}, {"payments", Json::array({payment("p-1", kCash, 11.5)})}}}},
     [this] { RestaurantSweep::room(*this, true); }},
    {"cancel_restaurant_order", {{"saleLocalId", "o-1"}}, [this] { RestaurantSweep::room(*this, true); }},
    {"move_restaurant_order_table", {{"saleLocalId", "o-1"}, {"tableId", 6}},
     [this] {
       RestaurantSweep::room(*this, true);
       exec("INSERT INTO tables_local (remote_id, empresa_id, name, space_id, capacity, capacity_enabled, "
            "updated_at) VALUES (6, 1, 'Mesa 6', 1, 8, 1, 'x')");
     }},
    {"reduce_order_after_split",
     {{"request", {{"sale_local_id", "o-1"}, {"removed_detail_ids", Json::array({"d-1"})},
                   {"keep_quantities", Json::array()}}}},
     [this] {
       RestaurantSweep::room(*this, true);
       ok("append_restaurant_order_items",
          testing::RestaurantFixture::append_args("o-1", {testing::RestaurantFixture::dish(1)}));
     }},
    {"create_logical_printer", {{"name", "Cocina"}, {"color", "#ef4444"}}},
    {"update_logical_printer", {{"remoteId", 1}, {"name", "Bar"}, {"color", nullptr}},
     [this] {
       exec("INSERT INTO logical_printers_local (remote_id, empresa_id, name, updated_at) "
            "VALUES (1, 1, 'Cocina', 'x')");
     }},
    {"delete_logical_printer", {{"remoteId", 1}},
     [this] {
       exec("INSERT INTO logical_printers_local (remote_id, empresa_id, name, updated_at) "
            "VALUES (1, 1, 'Cocina', 'x')");
     }},
    {"save_delivery_platform",
     {{"remoteId", nullptr}, {"name", "Didi"}, {"commissionPercentage", 10}, {"isActive", true},
      {"logoPath", nullptr}},
     [this] { ok("fetch_delivery_platforms"); }},
    {"update_delivery_platform_status", {{"remoteId", 1}, {"isActive", true}, {"commissionPercentage", 5}},
     [this] { ok("fetch_delivery_platforms"); }},
    {"delete_delivery_platform", {{"remoteId", 1}}, [this] { ok("fetch_delivery_platforms"); }},
    // The first listing stores the built-in platforms switched off:
    // rows only shown, and a failed one (its count or its insert) is
    // stored by the next listing. The list is read from what is stored.
    {"fetch_delivery_platforms", Json::object(), {},
     BestEffort{"INSERT INTO delivery_platforms_local (empresa_id",
      "SELECT COUNT(*) FROM delivery_platforms_local WHERE empresa_id = ?1 AND platform_key = ?2"}},
  };
}

// Every order paid before it is served, as the kitchen tests make them: the
// last dish done or the order marked ready lets it leave the kitchen and frees
// its table.
MQ_SWEPT_FIXTURE(restaurant, paid_prepaid_orders, "toggle_kitchen_item", "mark_kitchen_order_ready") {
  exec(testing::RestaurantFixture::kPaidPrepaidOrders);
}
// With cash control on: an order is paid into the user's open box.
MQ_SWEPT_FIXTURE(restaurant, cash_control, "pay_restaurant_order") { open_box(); }
// A terminal's payment of an order, as the terminal tests pay one under cash
// control: the LAN server's road, with the session's user and device.
MQ_SWEPT_TERMINAL_FIXTURE(restaurant, terminal, (testing::RestaurantFixture::terminal_session()),
                          "pay_restaurant_order") {
  open_box();
}

// The commands of restaurant that only read, each with the rows it answers on.
MQ_FAULT_SWEEP_READERS(restaurant) {
  return {
    {"fetch_active_orders", Json::object(), [this] { RestaurantSweep::room(*this, true); }},
    {"fetch_kitchen_orders", Json::object(), [this] { RestaurantSweep::room(*this, true); }},
    {"fetch_restaurant_tables", Json::object(), [this] { RestaurantSweep::room(*this, true); }},
    {"load_restaurant_order", {{"saleLocalId", "o-1"}}, [this] { RestaurantSweep::room(*this, true); }},
    {"prevalidate_restaurant_split",
     {{"accounts", Json::array({{{"account_name", "Cuenta 1"}, {"warehouse_id", 2}, {"grand_total", 10},
                                 {"receipt_type", "00"}, {"rucadicional_id", nullptr},
                                 {"client_local_id", nullptr},
                                 {"payments", Json::array({payment("c", kCash, 10)})}}})}},
     [this] { RestaurantSweep::room(*this, true); }},
  };
}
