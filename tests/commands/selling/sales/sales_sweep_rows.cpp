// The fault sweep's rows of sales: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/accounts/receivables/receivables_sweep_fixture.hpp"
#include "commands/selling/sales/sale_fixture.hpp"

MQ_FAULT_SWEEP_ROWS(sales) {
  return {
    {"create_sale", sale_request("venta-1", {line("venta-1-d1", 10, 2, 3)}, {payment("venta-1-p1", kCash, 6)}),
     [this] { add_product({.id = 10, .name = "Arroz", .cost = 1.25, .stock = 100}); }},
    // Two of six paid by a client with credit: the sale stays owing.
    {"create_sale",
     [] {
       Json args = sale_request("venta-2", {line("venta-2-d1", 10, 2, 3)}, {payment("venta-2-p1", kCash, 2)});
       args["request"]["sale"]["client_local_id"] = "cli-credito";
       args["request"]["sale"]["client_id"] = 602;
       return args;
     }(),
     [this] {
       add_product({.id = 10, .name = "Arroz", .cost = 1.25, .stock = 100});
       add_client("cli-credito", 602, "Rosa Ruiz", "0102030406", 1);
     }},
    // Billing a work order, as the sale tests bill one: no stock is taken and
    // the order is billed.
    {"create_sale",
     [] {
       Json args = sale_request("venta-3", {line("venta-3-d1", 10, 2, 3)}, {payment("venta-3-p1", kCash, 6)});
       args["request"]["sale"]["work_order_local_id"] = "orden-1";
       return args;
     }(),
     [this] {
       add_product({.id = 10, .name = "Arroz", .cost = 1.25, .stock = 100});
       add_work_order("orden-1");
     }},
    {"add_sale_payment", {{"saleLocalId", "s-1"}, {"paymentMethodId", kCash}, {"amount", 10}, {"change", 0}},
     [this] { ReceivablesSweep::owing_sales(*this); }},
    {"delete_sales", {{"localIds", Json::array({"v1", "v2"})}},
     [this] {
       grant({"Sales_delete"});
       store_sale({.local_id = "v1"});
       store_sale({.local_id = "v2", .sync_status = "synced", .remote_id = 77});
     }},
  };
}

// With cash control on, as the sale tests open it: the payments go into the
// user's open box (its cloud id in the events).
MQ_SWEPT_FIXTURE(sales, cash_control, "create_sale", "add_sale_payment") { open_box("box-ana", 20, 77); }
// A terminal's sales and payments, as the LAN server takes them under its
// session: the session's user and device are stored.
MQ_SWEPT_TERMINAL_FIXTURE(sales, terminal, (testing::SaleFixture::terminal_session()), "create_sale",
                          "add_sale_payment") {}
