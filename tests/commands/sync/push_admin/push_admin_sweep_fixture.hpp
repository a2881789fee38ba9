// The fault sweep's set-ups of the push_admin rows, over the sweep's fixture: the
// unit's rows and readers call them (tests/support/fault_sweep.hpp runs them).
#pragma once

#include "support/fault_sweep.hpp"

namespace mq::testing {

struct PushAdminUnit;
template <>
struct SweepSetups<PushAdminUnit> {
  // Event "e-1", a client's creation the cloud refused.
  static void failed_event(FaultSweep& s) {
    s.exec("INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, "
           "payload_hash, payload_json, status, attempts, error_message, created_at, updated_at) VALUES "
           "('e-1', 1, 'd', 'c1', 'client.created', 'x', 'h', '{}', 'failed', 3, 'rechazado', 'x', 'x')");
  }
};
using PushAdminSweep = SweepSetups<PushAdminUnit>;

}  // namespace mq::testing
