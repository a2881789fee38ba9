// The fault sweep's set-ups of the fe_sequences rows, over the sweep's fixture: the
// unit's rows and readers call them (tests/support/fault_sweep.hpp runs them).
#pragma once

#include "support/fault_sweep.hpp"

namespace mq::testing {

struct FeSequencesUnit;
template <>
struct SweepSetups<FeSequencesUnit> {
  // The company's default issuer 2 and additional RUC 7, with e-invoicing on.
  static void issuers(FaultSweep& s) {
    s.exec("INSERT INTO issuers_local (remote_id, issuer_type, ruc, legal_name, invoice_environment, is_default, "
           "is_active, updated_at) VALUES (2, 'sridata', '0990000000001', 'Comercial Uno', 2, 1, 1, 'x'), "
           "(7, 'rucadicional', '0990000000002', 'Sucursal', 2, 0, 1, 'x')");
    s.exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('fe_enabled', '1', 'x')");
  }
};
using FeSequencesSweep = SweepSetups<FeSequencesUnit>;

}  // namespace mq::testing
