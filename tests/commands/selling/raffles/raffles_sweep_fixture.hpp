// The fault sweep's set-ups of the raffles rows, over the sweep's fixture: the
// unit's rows and readers call them (tests/support/fault_sweep.hpp runs them).
#pragma once

#include "support/fault_sweep.hpp"

namespace mq::testing {

struct RafflesUnit;
template <>
struct SweepSetups<RafflesUnit> {
  // Raffle "r" (active, a ticket per 10) and sale "s1" of 35; `issued`: its
  // three tickets, the first "t-1".
  static void on_sale(FaultSweep& s, bool issued) {
    s.exec("INSERT INTO raffles_local (local_id, empresa_id, name, award_mode, amount_per_ticket, is_active, "
           "created_at, updated_at) VALUES ('r', 1, 'Navidad', 'per_amount', 10, 1, '2025-01-01T00:00:00+00:00', 'x')");
    s.store_sale({.local_id = "s1", .grand_total = 35});
    if (!issued) return;
    s.ok("issue_raffle_tickets", {{"saleLocalId", "s1"}});
    s.exec("UPDATE raffle_tickets_local SET local_id = 't-1' WHERE ticket_number = 1");
  }

  static Json input(const char* name = "Navidad") {
    return {{"name", name}, {"award_mode", "per_amount"}, {"amount_per_ticket", 10}};
  }
};
using RafflesSweep = SweepSetups<RafflesUnit>;

}  // namespace mq::testing
