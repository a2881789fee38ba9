// The fault sweep's rows of payment_methods: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "support/fault_sweep.hpp"

MQ_FAULT_SWEEP_ROWS(payment_methods) {
  return {
    {"create_payment_method",
     {{"name", "Otro"}, {"tipoPago", "otro"}, {"billingMethodCode", "01"}, {"requiresBankAccount", false}}},
    {"update_payment_method",
     {{"id", kCard},
      {"name", "Tarjeta 2"},
      {"tipoPago", "tarjeta"},
      {"billingMethodCode", "19"},
      {"requiresBankAccount", false}}},
    {"set_payment_method_active", {{"id", kCard}, {"active", false}}},
  };
}
