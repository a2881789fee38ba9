// The fault sweep's set-ups of the receivables rows, over the sweep's fixture: the
// unit's rows and readers call them (tests/support/fault_sweep.hpp runs them).
#pragma once

#include "support/fault_sweep.hpp"

namespace mq::testing {

struct ReceivablesUnit;
template <>
struct SweepSetups<ReceivablesUnit> {
  // Sale "s-1" of 100 owing all of it, "s-2" of 50 owing 40; the card
  // method 34; "v-1" of 100 paid by "p-60" (card) and "p-40" (cash).
  static void owing_sales(FaultSweep& s) {
    s.add_method(34, "Tarjeta visa", "tarjeta");
    s.add_sale("s-1", FaultSweep::kUser, "2025-02-01T10:00:00+00:00", 100);
    s.add_sale("s-2", FaultSweep::kUser, "2025-02-01T11:00:00+00:00", 50);
    s.add_sale("v-1", FaultSweep::kUser, "2025-02-01T12:00:00+00:00", 100);
    s.exec("UPDATE sales SET paid_amount = 0, payment_statut = 'unpaid' WHERE local_id = 's-1'; "
           "UPDATE sales SET paid_amount = 10, payment_statut = 'partial' WHERE local_id = 's-2'; "
           "UPDATE sales SET paid_amount = 100, payment_statut = 'paid', sri_state = 'AUTORIZADO', remote_id = 800 "
           "WHERE local_id = 'v-1'");
    s.add_payment({"p-60", "v-1", 34, 60, nullptr, "2025-03-01T09:00:00+00:00", FaultSweep::kUser});
    s.add_payment({"p-40", "v-1", FaultSweep::kCash, 40, nullptr, "2025-03-01T09:30:00+00:00", FaultSweep::kUser});
    s.grant({"payment_sales_edit", "payment_sales_delete", "payment_sales_view", "payment_purchases_view"});
  }

  static Json receivable_payment(const char* sale, double amount) {
    return {{"sale_local_id", sale}, {"payment_method_id", FaultSweep::kCash}, {"amount", amount},
            {"change", 0},           {"date", "2025-03-01"},      {"device_id", "any"}};
  }
};
using ReceivablesSweep = SweepSetups<ReceivablesUnit>;

}  // namespace mq::testing
