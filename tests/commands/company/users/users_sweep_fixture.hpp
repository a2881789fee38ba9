// The fault sweep's set-ups of the users rows, over the sweep's fixture: the
// unit's rows and readers call them (tests/support/fault_sweep.hpp runs them).
#pragma once

#include "support/fault_sweep.hpp"

namespace mq::testing {

struct UsersUnit;
template <>
struct SweepSetups<UsersUnit> {
  // Cashier 1002 of the company, as the users screen manages them.
  static void desk_user(FaultSweep& s) {
    s.grant({"users_manage"});
    s.exec("INSERT INTO desktop_users (remote_id, empresa_id, name, pin_hash, pin_lookup, role, is_active, sync_state, "
           "synced_at, updated_at) VALUES (1002, 1, 'Caja', 'hash-sembrado', 'l-1002', 'cashier', 1, 'synced', 'x', "
           "'x')");
  }
};
using UsersSweep = SweepSetups<UsersUnit>;

}  // namespace mq::testing
