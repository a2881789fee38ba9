// The fault sweep's rows of raffles: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/selling/raffles/raffles_sweep_fixture.hpp"
#include "commands/printing/printer/printer_sweep_fixture.hpp"

MQ_FAULT_SWEEP_ROWS(raffles) {
  return {
    {"create_raffle", {{"input", RafflesSweep::input()}}},
    {"update_raffle", {{"localId", "r"}, {"input", RafflesSweep::input("Año nuevo")}},
     [this] { RafflesSweep::on_sale(*this, false); }},
    // Switching one on pauses the other.
    {"toggle_raffle", {{"localId", "r2"}, {"isActive", true}},
     [this] {
       RafflesSweep::on_sale(*this, false);
       exec("INSERT INTO raffles_local (local_id, empresa_id, name, award_mode, amount_per_ticket, "
            "is_active, created_at, updated_at) VALUES ('r2', 1, 'Otra', 'per_amount', 5, 0, 'x', 'x')");
     }},
    {"delete_raffle", {{"localId", "r"}}, [this] { RafflesSweep::on_sale(*this, true); }},
    {"issue_raffle_tickets", {{"saleLocalId", "s1"}}, [this] { RafflesSweep::on_sale(*this, false); }},
    {"void_raffle_tickets_for_sale", {{"saleLocalId", "s1"}, {"reason", "anulada"}},
     [this] { RafflesSweep::on_sale(*this, true); }},
  };
}

// The commands of raffles that only read, each with the rows it answers on.
MQ_FAULT_SWEEP_READERS(raffles) {
  return {
    // raffles
    {"list_raffles", Json::object(), [this] { RafflesSweep::on_sale(*this, true); }},
    {"get_raffle", {{"localId", "r"}}, [this] { RafflesSweep::on_sale(*this, true); }},
    {"get_active_raffle", Json::object(), [this] { RafflesSweep::on_sale(*this, true); }},
    {"list_raffle_tickets", {{"raffleLocalId", "r"}, {"search", "0000"}, {"limit", 10}},
     [this] { RafflesSweep::on_sale(*this, true); }},
    {"build_raffle_ticket_html", {{"ticketLocalId", "t-1"}}, [this] { RafflesSweep::on_sale(*this, true); }},
    {"render_raffle_tickets_escpos", {{"ticketLocalIds", Json::array({"t-1"})}, {"paperWidthMm", 80}},
     [this] { RafflesSweep::on_sale(*this, true); }},
    // raffles
    {"print_raffle_tickets", {{"ticketLocalIds", Json::array({"t-1"})}},
     [this] {
       RafflesSweep::on_sale(*this, true);
       PrinterSweep::caja(*this);
     }},
  };
}
