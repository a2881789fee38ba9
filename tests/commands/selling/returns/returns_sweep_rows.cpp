// The fault sweep's rows of returns: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "support/fault_sweep.hpp"

MQ_FAULT_SWEEP_ROWS(returns) {
  return {
    {"create_sale_return", sale_return(), [this] { returned_sales(); }},
    // Refunded in cash: the refund is paid and taken off what the sale has
    // paid.
    {"create_sale_return",
     [] {
       Json args = sale_return();
       args["request"]["sale_return"]["refund_payment_method_id"] = kCash;
       return args;
     }(),
     [this] { returned_sales(); }},
    {"add_sale_return_payment",
     {{"request", {{"sale_return_local_id", "r1"}, {"amount", 10.0}, {"payment_method_id", kCash}}}},
     [this] { returned_sales(); }},
    {"delete_sale_return_payment", {{"paymentLocalId", "pc"}}, [this] { returned_sales(); }},
  };
}

// With cash control on, as the return tests open it: a refund is paid out of
// the user's open box.
MQ_SWEPT_FIXTURE(returns, cash_control, "create_sale_return", "add_sale_return_payment") { open_box("box-1"); }
