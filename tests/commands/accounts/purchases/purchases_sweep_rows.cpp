// The fault sweep's rows of purchases: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/accounts/purchases/purchases_sweep_fixture.hpp"

MQ_FAULT_SWEEP_ROWS(purchases) {
  return {
    {"create_supplier", {{"request", {{"name", "Abc"}, {"dni", "1790012345001"}}}}},
    {"update_supplier", {{"request", {{"local_id", "sup-1"}, {"name", " Nuevo "}}}},
     [this] { store_supplier({.local_id = "sup-1", .name = "Viejo", .dni = "0102030405", .remote_id = 44}); }},
    {"create_purchase", purchase_request({purchase_line(10, 4, 1)}, {}, 4),
     [this] { add_purchase_catalogue(); }},
    {"delete_purchase", {{"localId", "p-1"}}, [this] { store_purchase({.local_id = "p-1"}); }},
    {"register_payable_payment", {{"request", PurchasesSweep::purchases_payment("p-1", 10)}},
     [this] { PurchasesSweep::owing(*this); }},
    {"register_batch_payable_payments",
     {{"request",
       {{"payments",
         Json::array({PurchasesSweep::purchases_payment("p-1", 60), PurchasesSweep::purchases_payment("p-2", 40)})},
        {"device_id", "otro-equipo"}}}},
     [this] { PurchasesSweep::owing(*this); }},
    {"bulk_import_purchases", PurchasesSweep::purchase_import(),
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

// The commands of purchases that only read, each with the rows it answers on.
MQ_FAULT_SWEEP_READERS(purchases) {
  return {
    // purchases
    {"get_payables", {{"search", "Uno"}, {"page", 1}, {"perPage", 10}}, [this] { PurchasesSweep::owing(*this); }},
    {"get_payables_by_supplier", {{"supplierLocalId", "sup-1"}}, [this] { PurchasesSweep::owing(*this); }},
    {"get_purchase_detail", {{"localId", "p-1"}}, [this] { PurchasesSweep::owing(*this); }},
    {"get_purchase_payments", {{"localId", "p-1"}},
     [this] {
       PurchasesSweep::owing(*this);
       ok("register_payable_payment", {{"request", PurchasesSweep::purchases_payment("p-1", 10)}});
     }},
    {"search_suppliers", {{"query", "un"}}, [this] { PurchasesSweep::owing(*this); }},
  };
}
