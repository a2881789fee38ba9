// The fault sweep's set-ups of the pending_accounts rows, over the sweep's fixture: the
// unit's rows and readers call them (tests/support/fault_sweep.hpp runs them).
#pragma once

#include <string>

#include "support/fault_sweep.hpp"

namespace mq::testing {

struct PendingAccountsUnit;
template <>
struct SweepSetups<PendingAccountsUnit> {
  // Three debts of parties "Cuenta 1" to "Cuenta 3", owing 11 to 13 with 1
  // paid.
  static PerRowImport debt_import(const char* name_key) {
    return FaultSweep::fila_import(3, [name_key](int i) {
      return Json{{name_key, "Cuenta " + std::to_string(i + 1)}, {"amount", 11 + i}, {"paid", 1}};
    });
  }
};
using PendingAccountsSweep = SweepSetups<PendingAccountsUnit>;

}  // namespace mq::testing
