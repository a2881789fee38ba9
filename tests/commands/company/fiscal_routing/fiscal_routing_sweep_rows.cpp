// The fault sweep's rows of fiscal_routing: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/fiscal/fe_sequences/fe_sequences_sweep_fixture.hpp"

MQ_FAULT_SWEEP_ROWS(fiscal_routing) {
  return {
    // The stale route of warehouse 5 goes with the save.
    {"save_fiscal_emission_configuration",
     {{"config",
       {{"invoiceEmissionMode", "warehouse"},
        {"warehouseRoutes", Json::array({{{"warehouseId", kWarehouse}, {"emisorType", "rucadicional"},
                                          {"emisorId", 7}, {"establecimientoCode", "2"},
                                          {"ptoEmisionCode", "3"}}})}}}},
     [this] {
       FeSequencesSweep::issuers(*this);
       exec("INSERT INTO fiscal_warehouse_routing_local (warehouse_id, empresa_id, emisor_type, emisor_id, "
            "establecimiento_code, pto_emision_code, updated_at) VALUES (5, 1, 'sridata', 2, '001', '001', "
            "'x')");
     }},
  };
}
