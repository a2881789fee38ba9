// The fault sweep's rows of raffles: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "support/fault_sweep.hpp"

MQ_FAULT_SWEEP_ROWS(raffles) {
  return {
    {"create_raffle", {{"input", raffles_input()}}},
    {"update_raffle", {{"localId", "r"}, {"input", raffles_input("Año nuevo")}},
     [this] { raffles_on_sale(false); }},
    // Switching one on pauses the other.
    {"toggle_raffle", {{"localId", "r2"}, {"isActive", true}},
     [this] {
       raffles_on_sale(false);
       exec("INSERT INTO raffles_local (local_id, empresa_id, name, award_mode, amount_per_ticket, "
            "is_active, created_at, updated_at) VALUES ('r2', 1, 'Otra', 'per_amount', 5, 0, 'x', 'x')");
     }},
    {"delete_raffle", {{"localId", "r"}}, [this] { raffles_on_sale(true); }},
    {"issue_raffle_tickets", {{"saleLocalId", "s1"}}, [this] { raffles_on_sale(false); }},
    {"void_raffle_tickets_for_sale", {{"saleLocalId", "s1"}, {"reason", "anulada"}},
     [this] { raffles_on_sale(true); }},
  };
}
