/*
 * Makes the raffle operations callable by name on two roads: the desktop page through the command
 * table, and LAN terminals through a second list of steps. Both roads run the same functions from
 * operations.hpp, so a rule changed in an operation holds for each. The strings beside a function
 * name its call arguments in the order of its parameters after the context and database, so a new
 * or moved parameter has to be followed in both lists.
 */
#include "commands/selling/raffles/operations.hpp"
#include "core/command/lan_step.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::raffles {
namespace {

// The session's company before the sale is looked at.
Result<void> raffle_company_first(const RequestCtx& ctx, db::Conn& c) {
  // Only the outcome counts here: the id is dropped, and a missing session ends the call with "Sin
  // sesion activa".
  TRY(raffle_company_id(ctx, c));
  return success();
}

}  // namespace

void register_raffles(command::CommandTable& t) {
  t.add(CMD("list_raffles",                 Read, list_raffles));
  t.add(CMD("get_raffle",                   Read, get_raffle,                   "localId"));
  t.add(CMD("get_active_raffle",            Read, get_active_raffle));
  t.add(CMD("create_raffle",                Sync, create_raffle,                "input"));
  t.add(CMD("update_raffle",                Sync, update_raffle,                "localId", "input"));
  t.add(CMD("toggle_raffle",                Sync, toggle_raffle,                "localId", "isActive"));
  t.add(CMD("delete_raffle",                Sync, delete_raffle,                "localId"));
  // The company step is attached to the two commands that take a sale id, this one and the voiding
  // below.
  t.add(CMD("issue_raffle_tickets",         Sync, issue_raffle_tickets,         "saleLocalId").names("saleLocalId", "sale")
                                              .first(raffle_company_first));
  t.add(CMD("list_raffle_tickets",          Read, list_raffle_tickets,          "raffleLocalId", "search", "limit",
            "offset"));
  t.add(CMD("void_raffle_tickets_for_sale", Sync, void_raffle_tickets_for_sale, "saleLocalId", "reason").names("saleLocalId", "sale")
                                              .first(raffle_company_first));
  t.add(CMD("build_raffle_ticket_html",     Read, build_raffle_ticket_html,     "ticketLocalId"));
  // The operation also takes a printer port, which is not a call argument and so is not named
  // here.
  t.add(CMD("print_raffle_tickets",         Read, print_raffle_tickets,         "ticketLocalIds"));
  // The paper width may be absent; the operation then lays the ticket out for 80 mm.
  t.add(CMD("render_raffle_tickets_escpos", Read, render_raffle_tickets_escpos, "ticketLocalIds", "paperWidthMm"));

  // A terminal's call runs the page's operation under the terminal user's
  // context; the terminal prints the ESC/POS bytes itself, so the server's
  // printing command is not offered.
  using command::lan_no_args_step;
  using command::lan_record_step;
  // A step takes its operation as a template argument, so a name paired with the wrong function
  // still compiles when the parameters fit.
  t.add_lan({"list_raffles",                 &lan_no_args_step<&list_raffles>});
  t.add_lan({"get_raffle",                   &lan_record_step<&get_raffle, "localId">});
  t.add_lan({"get_active_raffle",            &lan_no_args_step<&get_active_raffle>});
  t.add_lan({"create_raffle",                &lan_record_step<&create_raffle, "input">});
  t.add_lan({"update_raffle",                &lan_record_step<&update_raffle, "localId", "input">});
  t.add_lan({"toggle_raffle",                &lan_record_step<&toggle_raffle, "localId", "isActive">});
  t.add_lan({"delete_raffle",                &lan_record_step<&delete_raffle, "localId">});
  t.add_lan({"issue_raffle_tickets",         &lan_record_step<&issue_raffle_tickets, "saleLocalId">});
  t.add_lan({"list_raffle_tickets",          &lan_record_step<&list_raffle_tickets, "raffleLocalId", "search",
                                                              "limit", "offset">});
  t.add_lan({"void_raffle_tickets_for_sale", &lan_record_step<&void_raffle_tickets_for_sale, "saleLocalId",
                                                              "reason">});
  t.add_lan({"build_raffle_ticket_html",     &lan_record_step<&build_raffle_ticket_html, "ticketLocalId">});
  t.add_lan({"render_raffle_tickets_escpos", &lan_record_step<&render_raffle_tickets_escpos, "ticketLocalIds",
                                                              "paperWidthMm">});
}

}  // namespace mq::raffles
