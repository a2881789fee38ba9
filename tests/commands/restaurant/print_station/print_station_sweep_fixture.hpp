// The fault sweep's set-ups of the print_station rows, over the sweep's fixture: the
// unit's rows and readers call them (tests/support/fault_sweep.hpp runs them).
#pragma once

#include "support/fault_sweep.hpp"

namespace mq::testing {

struct PrintStationUnit;
template <>
struct SweepSetups<PrintStationUnit> {
  // The print-station profile of warehouse 2 on this desktop.
  static void profile(FaultSweep& s) {
    s.exec("INSERT INTO station_profiles_local (empresa_id, warehouse_id, device_id, codigo_estacion, auth_token, "
           "is_active, last_published_at, updated_at) VALUES (1, 2, '0f0e0d0c-0b0a-4000-8000-000000000001', 'EST-1', "
           "'x', 1, NULL, 'x')");
  }

  // A signed-in station of warehouse 2 whose every request the fake cloud
  // accepts; the registration answers station "EST-9".
  static void cloud(FaultSweep& s) {
    s.point_at_fake_cloud();
    profile(s);
    s.exec("INSERT OR REPLACE INTO client_printer_config_local (id, empresa_id, warehouse_id, device_id, "
           "codigo_estacion, auth_token, updated_at) VALUES (1, 1, 2, '0f0e0d0c-0b0a-4000-8000-000000000001', "
           "'EST-1', 'x', 'x')");
    s.exec("INSERT OR IGNORE INTO logical_printers_local (remote_id, empresa_id, name, updated_at) "
           "VALUES (11, 1, 'Cocina', 'x')");
    s.exec("INSERT INTO printer_mappings_local (logical_printer_id, os_printer_name, warehouse_id, tipo_impresora, "
           "updated_at) VALUES (11, 'Cocina', 2, 'comandas', 'x')");
    s.m_scripted_cloud.script("POST", "/station/register",
                        testing::FakeReply::json(201, {{"estacion", {{"codigo_estacion", "EST-9"},
                                                                     {"auth_token", "st-secret"},
                                                                     {"empresa_id", 1}}}}));
    for (const char* path : {"/station/printers", "/station/offline", "/station/realtime-ready",
                             "/station/print-ack"}) {
      s.m_scripted_cloud.script("POST", path, testing::FakeReply::status(204));
    }
    s.m_scripted_cloud.script("GET", "/status",
                              testing::FakeReply::json(200, {{"reverb", {{"key", "k1"}, {"port", 6001}}}}));
    s.m_scripted_cloud.script("POST", "/broadcasting/reverb-auth",
                        testing::FakeReply::text(200, R"({"auth":"key:sig"})", "application/json"));
  }
};
using PrintStationSweep = SweepSetups<PrintStationUnit>;

}  // namespace mq::testing
