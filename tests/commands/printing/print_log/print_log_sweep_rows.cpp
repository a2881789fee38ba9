// The fault sweep's rows of print_log: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "support/fault_sweep.hpp"

MQ_FAULT_SWEEP_ROWS(print_log) {
  return {
    // The print log is only shown on the printing screen: a print
    // that happened is not refused because its line was not kept,
    // so every write of it may fail (every statement holds "").
    {"record_print_event",
     {{"event", {{"event_id", "ev-1"}, {"origen", "cloud"}, {"os_printer_name", "Cocina"}, {"titulo", "Mesa 3"},
                 {"status", "failed"}, {"items_count", 2}, {"error", "sin papel"}, {"detalle", "reintento"}}}},
     {}, ""},
  };
}
