// The fault sweep's rows of purchases: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "support/fault_sweep.hpp"

MQ_FAULT_SWEEP_ROWS(purchases) {
  return {
    {"create_supplier", {{"request", {{"name", "Abc"}, {"dni", "1790012345001"}}}}},
    {"update_supplier", {{"request", {{"local_id", "sup-1"}, {"name", " Nuevo "}}}},
     [this] { store_supplier({.local_id = "sup-1", .name = "Viejo", .dni = "0102030405", .remote_id = 44}); }},
    {"create_purchase", purchase_request({purchase_line(10, 4, 1)}, {}, 4),
     [this] { add_purchase_catalogue(); }},
    {"delete_purchase", {{"localId", "p-1"}}, [this] { store_purchase({.local_id = "p-1"}); }},
    {"register_payable_payment", {{"request", purchases_payment("p-1", 10)}}, [this] { purchases_owing(); }},
    {"register_batch_payable_payments",
     {{"request",
       {{"payments", Json::array({purchases_payment("p-1", 60), purchases_payment("p-2", 40)})},
        {"device_id", "otro-equipo"}}}},
     [this] { purchases_owing(); }},
    {"bulk_import_purchases", purchase_import(),
     [this] {
       grant({"Purchases_add"});
       store_supplier({.local_id = "sup-1", .name = "Viejo", .dni = "0102030405", .remote_id = 44});
     }},
  };
}

// With cash control on, as the purchase tests open it: a payment is paid out
// of the user's open box.
MQ_SWEPT_FIXTURE(purchases, cash_control, "register_payable_payment", "register_batch_payable_payments") {
  open_box("box-1");
}
