// The fault sweep's rows of advances: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "support/fault_sweep.hpp"

MQ_FAULT_SWEEP_ROWS(advances) {
  return {
    {"add_advance",
     {{"request",
       {{"entity_type", "client"},
        {"entity_local_id", "cl-1"},
        {"payment_method_id", kCash},
        {"amount", 12.5},
        {"notes", "anticipo"}}}},
     [this] { add_client("cl-1", std::nullopt, "Ana", "0102030405"); }},
  };
}

// With cash control on: a deposit in cash goes into the user's open box.
MQ_SWEPT_FIXTURE(advances, cash_control, "add_advance") { open_box(); }
