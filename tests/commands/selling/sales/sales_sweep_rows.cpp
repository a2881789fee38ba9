// The fault sweep's rows of sales: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "support/fault_sweep.hpp"

MQ_FAULT_SWEEP_ROWS(sales) {
  return {
    {"create_sale", sale_request("venta-1", {line("venta-1-d1", 10, 2, 3)}, {payment("venta-1-p1", kCash, 6)}),
     [this] { add_product({.id = 10, .name = "Arroz", .cost = 1.25, .stock = 100}); }},
    {"add_sale_payment", {{"saleLocalId", "s-1"}, {"paymentMethodId", kCash}, {"amount", 10}, {"change", 0}},
     [this] { owing_sales(); }},
    {"delete_sales", {{"localIds", Json::array({"v1", "v2"})}},
     [this] {
       grant({"Sales_delete"});
       store_sale({.local_id = "v1"});
       store_sale({.local_id = "v2", .sync_status = "synced", .remote_id = 77});
     }},
  };
}
