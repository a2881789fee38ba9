// The fault sweep's rows of receivables: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "support/fault_sweep.hpp"

MQ_FAULT_SWEEP_ROWS(receivables) {
  return {
    {"register_receivable_payment", {{"request", receivable_payment("s-1", 25)}}, [this] { owing_sales(); }},
    {"register_batch_payments",
     {{"request",
       {{"payments", Json::array({receivable_payment("s-2", 10), receivable_payment("s-1", 30)})},
        {"device_id", "any"}}}},
     [this] { owing_sales(); }},
  };
}

// With cash control on: the payments go into the user's open box.
MQ_SWEPT_FIXTURE(receivables, cash_control, "register_receivable_payment", "register_batch_payments") {
  open_box();
}
