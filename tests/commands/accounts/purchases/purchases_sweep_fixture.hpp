// The fault sweep's set-ups of the purchases rows, over the sweep's fixture: the
// unit's rows and readers call them (tests/support/fault_sweep.hpp runs them).
#pragma once

#include "support/fault_sweep.hpp"

namespace mq::testing {

struct PurchasesUnit;
template <>
struct SweepSetups<PurchasesUnit> {
  // Purchases "p-1" of 100 and "p-2" of 40 from supplier "sup-1", unpaid.
  static void owing(FaultSweep& s) {
    s.store_supplier({.local_id = "sup-1", .name = "Uno"});
    s.store_purchase({.local_id = "p-1", .supplier_local_id = "sup-1", .invoice_number = "F-1"});
    s.store_purchase({.local_id = "p-2", .supplier_local_id = "sup-1", .grand_total = 40});
  }

  static Json purchases_payment(const char* purchase, double amount) {
    return {{"purchase_local_id", purchase},
            {"amount", amount},
            {"date", "2025-03-05"},
            {"payment_method_id", FaultSweep::kCash}};
  }

  // Three purchases of suppliers found or made on the way: the first of a
  // supplier already kept, the others of new ones, two with a payment.
  static PerRowImport purchase_import() {
    return FaultSweep::fila_import(3, [](int i) {
      return Json{{"supplierName", i == 0 ? "Viejo" : "Proveedor " + std::to_string(i + 1)},
                  {"dni", i == 0 ? "0102030405" : "17900123" + std::to_string(i) + "5001"},
                  {"document", "D" + std::to_string(i + 1)},
                  {"total", 10 + i},
                  {"paid", i}};
    });
  }
};
using PurchasesSweep = SweepSetups<PurchasesUnit>;

}  // namespace mq::testing
