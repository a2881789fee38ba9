// The fault sweep's set-ups of the remote_prebill rows, over the sweep's fixture: the
// unit's rows and readers call them (tests/support/fault_sweep.hpp runs them).
#pragma once

#include <string>

#include "commands/printing/printer/printer_sweep_fixture.hpp"
#include "support/fault_sweep.hpp"

namespace mq::testing {

struct RemotePrebillUnit;
template <>
struct SweepSetups<RemotePrebillUnit> {
  // This desktop as the active print station of warehouse 2, its cash-desk
  // mapping on "Caja".
  static void station(FaultSweep& s) {
    PrinterSweep::caja(s);
    s.exec("INSERT INTO station_profiles_local (empresa_id, warehouse_id, device_id, is_active) VALUES "
           "(1, 2, '0f0e0d0c-0b0a-4000-8000-000000000001', 1);"
           "INSERT INTO logical_printers_local (remote_id, empresa_id, name, updated_at) VALUES (11, 1, 'Caja', 'x');"
           "INSERT INTO printer_mappings_local (logical_printer_id, os_printer_name, paper_width_mm, "
           "content_width_mm, tipo_impresora, warehouse_id, updated_at) VALUES (11, 'Caja', 80, 0, "
           "'tickets_venta', NULL, 'x')");
  }

  static Json job(const char* document) {
    const Json item{{"name", "Café"}, {"quantity", 1}, {"price", 2.5}, {"total", 2.5}};
    Json ticket{{"sale_id", 42}, {"ref", "Pedido #42"}, {"table", "Mesa 4"}, {"customer", "Luis"},
                {"items", Json::array({item})}, {"subtotal", 2.5}, {"tax", 0}, {"discount", 0}, {"shipping", 0},
                {"total", 2.5}, {"paid_amount", 0}, {"due", 2.5}};
    if (std::string(document) == "recibo") {
      ticket["paid_amount"] = 2.5;
      ticket["due"] = 0;
      ticket["payments"] = Json::array({{{"method", "Efectivo"}, {"amount", 2.5}}});
      ticket["change"] = 0;
    }
    return {{"request",
             {{"empresa_id", 1}, {"warehouse_id", 2}, {"sale_id", 42}, {"event_id", "ev-1"},
              {"device_id", "0F0E0D0C-0B0A-4000-8000-000000000001"}, {"printer_id", "Caja"},
              {"tipo", "tickets_venta"}, {"documentType", document}, {"ticket_data", ticket}}}};
  }
};
using RemotePrebillSweep = SweepSetups<RemotePrebillUnit>;

}  // namespace mq::testing
