// The fault sweep's set-ups of the returns rows, over the sweep's fixture: the
// unit's rows and readers call them (tests/support/fault_sweep.hpp runs them).
#pragma once

#include "support/fault_sweep.hpp"

namespace mq::testing {

// Serves as a tag: it is declared without a body, and naming it selects the specialisation below.
struct ReturnsUnit;
template <>
struct SweepSetups<ReturnsUnit> {
  // Sale "v1" of 100 half paid, its return "r1" refunded 40 by "pc"; sale
  // "v2" of five waters (product 9) at 10, paid, its line "d1".
  static void returned_sales(FaultSweep& s) {
    // Product 9 must exist with stock, as the line of "v2" sells it and the return request below
    // brings some of it back.
    s.add_product({.id = 9, .name = "Agua", .stock = 100.0});
    s.store_sale({.local_id = "v1", .grand_total = 100, .paid_amount = 50, .payment_statut = "partial"});
    // Written as plain SQL with the state 'partial', where ReturnFixture::store_return would write
    // 'unpaid'. Its 40 paid must match the amount of "pc" below.
    s.exec("INSERT INTO sale_returns_local (local_id, empresa_id, user_id, warehouse_id, sale_local_id, client_id, "
           "date, ref, grand_total, paid_amount, payment_statut, created_at, updated_at) VALUES ('r1', 1, 7, 2, 'v1', "
           "0, '2025-03-01', NULL, 100, 40, 'partial', 'x', 'x')");
    s.exec("INSERT INTO payment_sale_returns_local (local_id, sale_return_local_id, empresa_id, user_id, warehouse_id, "
           "date, ref, payment_method_id, montant, created_at, updated_at) VALUES ('pc', 'r1', 1, 7, 2, "
           "'2025-03-01T10:00:00+00:00', 'PAG-DR-000001', 31, 40, '2025-03-01T10:00:00+00:00', "
           "'2025-03-01T10:00:00+00:00')");
    s.store_sale({.local_id = "v2", .created_at = "2025-03-01T15:00:00+00:00", .grand_total = 50, .paid_amount = 50});
    s.store_line("v2", "d1", 9, 5);
    // The price and totals are set by hand so that the line, 5 at 10, adds up to the 50 of its
    // sale.
    s.exec("UPDATE sale_details SET unit_price = 10, total = 50, total_price = 50 WHERE local_id = 'd1'");
  }

  // The request to return part of "v2". It names that sale and its line "d1", so returned_sales
  // has to run first on the same database.
  static Json sale_return() {
    const Json header{{"local_id", "r2"},      {"date", "2025-03-02"},  {"warehouse_id", FaultSweep::kWarehouse},
                      {"sale_local_id", "v2"}, {"client_id", 0},        {"receipt_type", "00"},
                      {"doc_mod_kind", "x"},   {"sub_total", 20.0},     {"tax_net", 0.0},
                      {"grand_total", 20.0},   {"tax_rate", 0.0},       {"discount", 0.0},
                      {"shipping", 0.0},       {"statut", "x"},         {"type_return", "x"}};
    // Two of the five waters at 10 make 20, the same as the header's total. Three stay sold, which
    // is why is_total is false.
    const Json returned{{"local_id", "rd1"},   {"sale_detail_local_id", "d1"}, {"product_id", 9},
                        {"sale_unit_id", nullptr}, {"quantity", 2.0},     {"unit_price", 10.0},
                        {"total", 20.0},       {"tax_net", 0.0},          {"tax_method", "1"},
                        {"discount", 0.0},     {"discount_method", "2"}};
    return {{"request", {{"sale_return", header}, {"details", Json::array({returned})}, {"is_total", false},
                         {"device_id", "x"}}}};
  }
};
using ReturnsSweep = SweepSetups<ReturnsUnit>;

}  // namespace mq::testing
