/*
 * Registers the commands of quotations and sale returns, and supplies the steps that let a
 * terminal run some of them over the LAN. A LAN step reads its arguments, finds the database,
 * takes a read guard or the lock, and hands that connection to an operation ending in "_on", whose
 * outcome lan_value turns into JSON. The guard is a local of the step, so it covers the operation
 * and is released when the step returns. A name registered on both routes must be spelled the same
 * in both, and so must its arguments. A deletion also carries a step of its own that asks for the
 * session and the permission.
 */
#include "commands/selling/quotation_return_screens/operations.hpp"
#include "commands/selling/quotation_return_screens/quotation_return_screens.hpp"
#include "core/command/lan_step.hpp"
#include "core/command/session.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "platform/printers.hpp"

namespace mq::quotation_return_screens {
namespace {

// The same bodies for a terminal, inside its session, each hold for the body
// alone.
Result<ListQuery> read_lan_listing(const command::LanCall& call) {
  // Shared by the two listings. The keys are the ones their CMD entries declare below, so a
  // renamed argument has to change in both places. The first argument that cannot be read ends the
  // call with its error.
  ListQuery out;
  out.page = TRY(command::lan_read_arg<std::int32_t>(call, "page"));
  out.per_page = TRY(command::lan_read_arg<std::int32_t>(call, "perPage"));
  out.search = TRY(command::lan_read_arg<std::string>(call, "search"));
  out.date_from = TRY(command::lan_read_arg<std::optional<std::string>>(call, "dateFrom"));
  out.date_to = TRY(command::lan_read_arg<std::optional<std::string>>(call, "dateTo"));
  return out;
}

// The arguments are read before a connection is taken, so a malformed request fails without
// occupying one. The other steps here keep the same order.
Result<json::Json> lan_get_quotations(const command::LanCall& call) {
  const ListQuery query = TRY(read_lan_listing(call));
  auto* db = TRY(command::lan_database(call));
  auto guard = TRY(db->read());
  return command::lan_value(quotations_page_on(call.ctx, guard.conn(), query));
}

Result<json::Json> lan_get_quotation_detail(const command::LanCall& call) {
  // An id that lan_required_text refuses is answered with this message, before the database is
  // touched.
  const std::string local_id = TRY(command::lan_required_text(call, "localId", "localId requerido"));
  auto* db = TRY(command::lan_database(call));
  auto guard = TRY(db->read());
  return command::lan_value(quotation_detail_on(call.ctx, guard.conn(), local_id));
}

Result<json::Json> lan_delete_quotation(const command::LanCall& call) {
  const auto local_id = TRY(command::lan_read_arg<std::string>(call, "localId"));
  auto* db = TRY(command::lan_database(call));
  // This step and the one for billing change data, so they take the database's lock where the
  // queries take a read guard. The lock is held until the operation's result has been converted.
  auto guard = db->lock();
  return command::lan_value(delete_quotation_on(call.ctx, guard.conn(), local_id));
}

Result<json::Json> lan_mark_quotation_billed(const command::LanCall& call) {
  const auto quotation = TRY(command::lan_read_arg<std::string>(call, "quotationLocalId"));
  // The sale is optional and goes on as nullopt when there is none; the quotation's id is read as
  // a plain string and has no such form.
  const auto sale = TRY(command::lan_read_arg<std::optional<std::string>>(call, "saleLocalId"));
  auto* db = TRY(command::lan_database(call));
  auto guard = db->lock();
  return command::lan_value(mark_quotation_billed_on(call.ctx, guard.conn(), quotation, sale));
}

Result<json::Json> lan_get_sale_returns(const command::LanCall& call) {
  const ListQuery query = TRY(read_lan_listing(call));
  auto* db = TRY(command::lan_database(call));
  auto guard = TRY(db->read());
  return command::lan_value(sale_returns_page_on(call.ctx, guard.conn(), query));
}

Result<json::Json> lan_get_sale_return_detail(const command::LanCall& call) {
  const std::string local_id = TRY(command::lan_required_text(call, "localId", "localId requerido"));
  auto* db = TRY(command::lan_database(call));
  auto guard = TRY(db->read());
  return command::lan_value(sale_return_detail_on(call.ctx, guard.conn(), local_id));
}

// The session and the right a removal asks before its quotation is looked at.
Result<void> quotation_delete_first(const RequestCtx& ctx, db::Conn& c) {
  // An id below 1 counts as no session. This is asked before the permission, so a caller without a
  // session gets that answer and not a refusal about quotations.
  if (TRY(read_current_empresa_id(ctx, c)) < 1 || TRY(read_current_user_id(ctx, c)) < 1) {
    return Error{"Sin sesión activa."};
  }
  if (!TRY(has_permission(ctx, c, "quotations_delete"))) return Error{"No tienes permiso para eliminar cotizaciones."};
  return success();
}

}  // namespace

void register_quotation_return_screens(command::CommandTable& t) {
  t.add(CMD("get_quotations",        Read, get_quotations,        "page", "perPage", "search", "dateFrom", "dateTo"));
  t.add(CMD("get_quotation_detail",  Read, get_quotation_detail,  "localId").names("localId", "quotation"));
  t.add(CMD("delete_quotation",      Sync, delete_quotation,      "localId")
                                     .names("localId", "quotation").first(quotation_delete_first));
  t.add(CMD("mark_quotation_billed", Sync, mark_quotation_billed, "quotationLocalId", "saleLocalId")
                                     .names("quotationLocalId", "quotation").names("saleLocalId", "sale"));
  t.add(CMD("get_sale_returns",       Read, get_sale_returns,       "page", "perPage", "search", "dateFrom",
            "dateTo"));
  t.add(CMD("get_sale_return_detail", Read, get_sale_return_detail, "localId").names("localId", "return"));
  t.add(CMD("print_quotation_ticket",        Read, print_quotation_ticket,        "localId").names("localId", "quotation"));
  t.add(CMD("print_sale_return_ticket",      Read, print_sale_return_ticket,      "localId").names("localId", "return"));
  t.add(CMD("build_quotation_ticket_html",   Read, build_quotation_ticket_html,   "localId").names("localId", "quotation"));
  t.add(CMD("build_sale_return_ticket_html", Read, build_sale_return_ticket_html, "localId").names("localId", "return"));
  t.add(CMD("build_quotation_a4_html",       Read, build_quotation_a4_html,       "localId").names("localId", "quotation"));
  t.add(CMD("build_sale_return_a4_html",     Read, build_sale_return_a4_html,     "localId").names("localId", "return"));
  t.add(CMD("open_pdf_base64",               Read, open_pdf_base64,               "base64", "fileName"));

  // Printing, the ticket HTML and open_pdf_base64 have no entry in this list; the listings,
  // details, changes and A4 pages do.
  t.add_lan({"get_quotations",         &lan_get_quotations});
  t.add_lan({"get_quotation_detail",   &lan_get_quotation_detail});
  t.add_lan({"delete_quotation",       &lan_delete_quotation});
  t.add_lan({"mark_quotation_billed",  &lan_mark_quotation_billed});
  t.add_lan({"get_sale_returns",       &lan_get_sale_returns});
  t.add_lan({"get_sale_return_detail", &lan_get_sale_return_detail});
  // The A4 builders take just one id, so the template makes their step from the operation and the
  // argument's name, and no function is written by hand.
  t.add_lan({"build_quotation_a4_html",   &command::lan_record_step<&build_quotation_a4_html, "localId">});
  t.add_lan({"build_sale_return_a4_html", &command::lan_record_step<&build_sale_return_a4_html, "localId">});
}

}  // namespace mq::quotation_return_screens
