// The fault sweep's set-ups of the order_comandas rows, over the sweep's fixture: the
// unit's rows and readers call them (tests/support/fault_sweep.hpp runs them).
#pragma once

#include <cstdint>
#include <memory>

#include "commands/printing/printer/receipt_test_support.hpp"
#include "support/fault_sweep.hpp"

namespace mq::testing {

struct OrderComandasUnit;
template <>
struct SweepSetups<OrderComandasUnit> {
  // The jobs the order's printers took.
  struct Jobs {
    std::shared_ptr<printer_tests::RecordedJobs> jobs = std::make_shared<printer_tests::RecordedJobs>();
  };
  static printer_tests::RecordedJobs& jobs(FaultSweep& s) { return *s.kept<Jobs>().jobs; }

  // Order "ord-1" of warehouse 2 with soup (line "d1", kitchen area 4 on
  // printer "Cocina1") and bread (line "d2", no area); the printers keep
  // their jobs.
  static void order(FaultSweep& s) {
    jobs(s).installed = {"Caja", "Cocina1"};
    jobs(s).refuse_from = SIZE_MAX;
    s.app().states.find<printer::PrinterPort>()->for_test_use(
          std::make_unique<printer_tests::RecordingPrinters>(s.kept<Jobs>().jobs));
    s.exec("INSERT INTO logical_printers_local (remote_id, empresa_id, name, updated_at) VALUES (4, 1, 'Cocina', 't');"
           "INSERT INTO products_local (remote_id, empresa_id, name, local_id, impresora_logica_id, updated_at) VALUES "
           "(101, 1, 'Sopa', 'p-101', 4, 't'), (103, 1, 'Pan', 'p-103', NULL, 't');"
           "INSERT INTO printer_mappings_local (logical_printer_id, os_printer_name, warehouse_id, tipo_impresora, "
           "impresion_directa, copies, updated_at) VALUES (4, 'Cocina1', 2, 'comandas', 1, 1, 't');"
           "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, table_id, order_time, statut, "
           "date, created_at, updated_at) VALUES ('ord-1', 1, 7, 2, 0, NULL, '2025-03-01T13:30:00Z', 'Ordenado', 't', "
           "'t', 't');"
           "INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, quantity, unit_price, total, "
           "total_price, created_at, updated_at) VALUES ('d1', 'ord-1', 1, 101, 2, 1, 2, 2, 't', 't'), "
           "('d2', 'ord-1', 1, 103, 1, 1, 1, 1, 't', 't')");
  }
};
using OrderComandasSweep = SweepSetups<OrderComandasUnit>;

}  // namespace mq::testing
