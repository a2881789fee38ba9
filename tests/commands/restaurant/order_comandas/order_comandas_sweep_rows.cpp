// The fault sweep's rows of order_comandas: each command with the rows and
// arguments that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/restaurant/order_comandas/order_comandas_sweep_fixture.hpp"

MQ_FAULT_SWEEP_ROWS(order_comandas) {
  return {
    // Every printer refuses its job: the comandas are queued for the page to
    // deliver.
    {"print_order_commands", {{"saleLocalId", "ord-1"}},
     [this] {
       OrderComandasSweep::order(*this);
       OrderComandasSweep::jobs(*this).refuse_from = 0;
     }},
  };
}

// The commands of order_comandas that only read, each with the rows it answers on.
MQ_FAULT_SWEEP_READERS(order_comandas) {
  return {
    // order_comandas
    {"print_comanda_lines",
     {{"saleLocalId", "ord-1"},
      {"titulo", "Nuevo"},
      {"lines", Json::array({{{"logical_printer_id", 4}, {"producto", {{"cantidad", 1}, {"nombre", "Sopa"}}}}})}},
     [this] { OrderComandasSweep::order(*this); }},
  };
}
