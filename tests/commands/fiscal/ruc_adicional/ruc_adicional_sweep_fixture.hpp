// The fault sweep's set-ups of the ruc_adicional rows, over the sweep's fixture: the
// unit's rows and readers call them (tests/support/fault_sweep.hpp runs them).
#pragma once

#include "support/fault_sweep.hpp"

namespace mq::testing {

struct RucAdicionalUnit;
template <>
struct SweepSetups<RucAdicionalUnit> {
  // Additional RUC 12 of the company beside its own issuer 1.
  static void issuers(FaultSweep& s) {
    s.exec("INSERT INTO issuers_local (remote_id, issuer_type, ruc, legal_name, is_default, is_active, sync_state, "
           "updated_at) VALUES (1, 'sridata', '1790012345001', 'Andes', 1, 1, 'synced', 'x'), "
           "(12, 'rucadicional', '0990000000001', 'Filial', 0, 1, 'synced', 'x')");
  }

  static Json form() {
    return {{"ruc", "0990000000001"},   {"legalName", "Filial SA"},  {"claveFirma", "frase"},
            {"claveSri", "portal"},      {"codigoEstablecimiento", "2"}, {"codigoPtoEmision", "3"},
            {"dirMatriz", "Quito"},      {"p12Data", "UDEyLWJ5dGVz"}, {"logoData", "aGVsbG8="},
            {"logoName", "marca.jpg"}};
  }
};
using RucAdicionalSweep = SweepSetups<RucAdicionalUnit>;

}  // namespace mq::testing
