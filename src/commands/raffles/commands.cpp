/*
 * Registers the raffle commands in the command table, from managing raffles to issuing, voiding
 * and printing their tickets, each tied to the handler of the same name.
 */
#include "commands/raffles/operations.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::raffles {

// The strings after a handler are its argument names, in order; commands without arguments have
// none. Callers use the command and argument names as text, so renaming either here breaks them
// without a compile error. Raffles, sales and tickets are addressed by separate local id
// arguments.
void register_raffles(command::CommandTable& t) {
  t.add(CMD("list_raffles",                 Sync, list_raffles));
  t.add(CMD("get_raffle",                   Sync, get_raffle,                   "localId"));
  t.add(CMD("get_active_raffle",            Sync, get_active_raffle));
  t.add(CMD("create_raffle",                Sync, create_raffle,                "input"));
  t.add(CMD("update_raffle",                Sync, update_raffle,                "localId", "input"));
  t.add(CMD("toggle_raffle",                Sync, toggle_raffle,                "localId", "isActive"));
  t.add(CMD("delete_raffle",                Sync, delete_raffle,                "localId"));
  t.add(CMD("issue_raffle_tickets",         Sync, issue_raffle_tickets,         "saleLocalId"));
  t.add(CMD("list_raffle_tickets",          Sync, list_raffle_tickets,          "raffleLocalId", "search", "limit",
            "offset"));
  t.add(CMD("void_raffle_tickets_for_sale", Sync, void_raffle_tickets_for_sale, "saleLocalId", "reason"));
  t.add(CMD("build_raffle_ticket_html",     Sync, build_raffle_ticket_html,     "ticketLocalId"));
  t.add(CMD("print_raffle_tickets",         Sync, print_raffle_tickets,         "ticketLocalIds"));
  t.add(CMD("render_raffle_tickets_escpos", Sync, render_raffle_tickets_escpos, "ticketLocalIds", "paperWidthMm"));
}

}  // namespace mq::raffles
