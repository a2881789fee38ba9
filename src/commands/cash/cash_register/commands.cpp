/*
 * Registers the cash box commands twice, once for the page and once for LAN terminals, under the
 * same names. The LAN steps written out here decode their arguments, take the database lock and
 * call the operation, and lan_cash_answer turns the outcome into JSON. Most of them call a `_for`
 * body, handing over the guard and the terminal's acting user, while the summary finds its user
 * through the call's context. The remaining LAN commands go through the generic lan_record_step,
 * which is given the operation and its argument names. The two record kinds registered first, with
 * their view checks, are what the `names` and `lists` entries refer to.
 */
#include "commands/cash/cash_cycle/records.hpp"
#include "commands/cash/cash_register/operations.hpp"
#include "commands/printing/a4/a4.hpp"
#include "core/command/lan_args.hpp"
#include "core/command/lan_step.hpp"
#include "core/command/session.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "core/json/decode.hpp"
#include "core/json/encode.hpp"

namespace mq::cash_register {
namespace {

// --- The LAN steps: the same bodies for a terminal's user, answered as JSON
// values. The acting user is the session's, or none without a session.

template <class T>
Result<json::Json> lan_cash_answer(Result<T> result) {
  // The result is taken by value, so its error can be moved out and passed on unchanged; only a
  // success is encoded.
  if (!result.ok()) return std::move(result).error();
  return json::encode(result.value());
}

// Decodes the request before asking for the database, so a malformed one is refused without ever
// waiting for the lock.
Result<json::Json> lan_cash_register_open(const command::LanCall& call) {
  auto request = json::decode<OpenBoxRequest>(command::lan_arg(call, "request"));
  if (!request.ok()) return command::lan_refusal(call, "request", request.error());
  auto* db = TRY(command::lan_database(call));
  // The guard must outlive the call below, because cash_register_open_for works on the caller's
  // lock and opens its savepoint through it.
  auto guard = db->lock();
  return lan_cash_answer(cash_register_open_for(call.ctx, guard, *request, command::lan_acting_user(call)));
}

Result<json::Json> lan_cash_register_status(const command::LanCall& call) {
  auto* db = TRY(command::lan_database(call));
  // Status only reads, so it takes the read guard, which can fail, instead of the lock the writing
  // steps take.
  auto guard = TRY(db->read());
  return lan_cash_answer(cash_register_status_for(call.ctx, guard.conn(), command::lan_acting_user(call)));
}

Result<json::Json> lan_cash_register_summary(const command::LanCall& call) {
  auto* db = TRY(command::lan_database(call));
  // No guard is taken here: cash_register_summary opens its own read and resolves the user from
  // call.ctx, which inside a LAN request is the session's user.
  return lan_cash_answer(cash_register_summary(call.ctx, *db));
}

Result<json::Json> lan_create_cash_movement(const command::LanCall& call) {
  auto request = json::decode<CreateCashMovementRequest>(command::lan_arg(call, "request"));
  if (!request.ok()) return command::lan_refusal(call, "request", request.error());
  auto* db = TRY(command::lan_database(call));
  // Locked only once the request is decoded, and held while the body writes the movement and its
  // event.
  auto guard = db->lock();
  return lan_cash_answer(create_cash_movement_for(call.ctx, guard, *request, command::lan_acting_user(call)));
}

// The close of the LAN road sends no e-mail.
Result<json::Json> lan_cash_register_close(const command::LanCall& call) {
  // The counted cash is mandatory, so a call without it ends here, before any lock is taken.
  const money::Money counted = TRY(command::lan_required_arg<money::Money>(call, "countedCash"));
  auto counts = command::lan_read_arg<std::vector<cash_cycle::CashCount>>(call, "cashCounts");
  if (!counts.ok()) return std::move(counts).error();
  auto* db = TRY(command::lan_database(call));
  auto guard = db->lock();
  const auto expected_box = command::lan_text_arg(call, "expectedBoxLocalId");
  // Calls the body and not the page's command, since only the latter starts the mail. A terminal
  // that wants the mail asks for it with send_box_close_email.
  return lan_cash_answer(
      cash_register_close_for(call.ctx, guard, counted, *counts, expected_box, command::lan_acting_user(call)));
}

}  // namespace

// A cash movement: without `record_view` only the acting user's own; another's is
// "Movimiento de caja no encontrado", as the list leaves it out.
Result<void> require_cash_movement_in_view(const RequestCtx& ctx, db::Conn& c, std::string_view local_id) {
  // A failed read leaves through TRY with its own error; only a clear "not in view" becomes the
  // not-found text.
  if (!TRY(row_in_record_view(ctx, c, "box_cash_movements", local_id))) return Error{"Movimiento de caja no encontrado"};
  return success();
}

// The argument names in each CMD follow the order of the operation's parameters after the context,
// database and A4 engine, which carry no name. Reordering either side alone would hand values to
// the wrong parameter.
void register_cash_register(command::CommandTable& t) {
  // The first text is the kind's name and must match the one used in the `names` and `lists` calls
  // below; the second is its table, the third the check of whether a row is in the user's view.
  t.add_kind({"box", "boxes_local", require_box_in_view});
  t.add_kind({"cash_movement", "box_cash_movements", require_cash_movement_in_view});
  t.add(CMD("cash_register_open",    Sync, cash_register_open,    "request"));
  t.add(CMD("cash_register_status",  Read, cash_register_status));
  t.add(CMD("create_cash_movement",  Sync, create_cash_movement,  "request"));
  t.add(CMD("get_cash_movements",    Read, get_cash_movements).lists("cash_movement"));
  t.add(CMD("cash_movement_totals",  Read, cash_movement_totals));
  t.add(CMD("cash_register_summary", Read, cash_register_summary));
  t.add(CMD("get_box_product_sales", Read, get_box_product_sales, "boxLocalId").names("boxLocalId", "box"));
  t.add(CMD("cash_register_close",   Async, cash_register_close,  "countedCash", "cashCounts", "expectedBoxLocalId"));
  t.add(CMD("list_boxes",            Read, list_boxes,            "page", "perPage", "sortBy", "sortOrder", "search",
            "dateFrom", "dateTo"));
  // The box id sits inside the request, hence the dotted path. reopen_box_first lets a missing
  // right or an already open box be answered before anything is said about the named box.
  t.add(CMD("reopen_box",            Sync, reopen_box,            "request").names("request.box_local_id", "box")
                                     .first(reopen_box_first));
  t.add(CMD("delete_box",            Sync, delete_box,            "request").names("request.box_local_id", "box"));
  t.add(CMD("delete_boxes",          Sync, delete_boxes,          "request").names("request.box_local_ids", "box"));
  t.add(CMD("get_box_report",           Read,  get_box_report,           "boxLocalId").names("boxLocalId", "box"));
  t.add(CMD("build_box_report_a4_html", Read,  build_box_report_a4_html, "boxLocalId").names("boxLocalId", "box"));
  t.add(CMD("save_and_open_box_report", Async, save_and_open_box_report, "boxLocalId").names("boxLocalId", "box")
                                        .writing_nothing());
  t.add(CMD("send_box_close_email",     Async, send_box_close_email,     "boxLocalId").names("boxLocalId", "box"));

  // The names equal those of the page's commands, so a terminal and the page ask for an operation
  // in the same way.
  t.add_lan({"cash_register_open",    &lan_cash_register_open});
  t.add_lan({"cash_register_status",  &lan_cash_register_status});
  t.add_lan({"cash_register_summary", &lan_cash_register_summary});
  t.add_lan({"create_cash_movement",  &lan_create_cash_movement});
  t.add_lan({"cash_register_close",   &lan_cash_register_close});

  // A terminal's call runs the page's operation under the terminal user's context.
  using command::lan_record_step;
  // The argument names are repeated as template arguments and must stay in step with the CMD
  // entries above, in name and in order.
  t.add_lan({"get_cash_movements",       &lan_record_step<&get_cash_movements>});
  t.add_lan({"cash_movement_totals",     &lan_record_step<&cash_movement_totals>});
  t.add_lan({"reopen_box",               &lan_record_step<&reopen_box, "request">});
  // delete_box has no LAN entry here; a terminal deletes a single box by sending a list of one.
  t.add_lan({"delete_boxes",             &lan_record_step<&delete_boxes, "request">});
  t.add_lan({"list_boxes",               &lan_record_step<&list_boxes, "page", "perPage", "sortBy", "sortOrder",
                                                          "search", "dateFrom", "dateTo">});
  t.add_lan({"get_box_report",           &lan_record_step<&get_box_report, "boxLocalId">});
  t.add_lan({"get_box_product_sales",    &lan_record_step<&get_box_product_sales, "boxLocalId">});
  t.add_lan({"build_box_report_a4_html", &lan_record_step<&build_box_report_a4_html, "boxLocalId">});
  // Renders and mails on the request's thread; the lock is held only for the
  // short database steps.
  t.add_lan({"send_box_close_email",     &lan_record_step<&send_box_close_email, "boxLocalId">});
}

}  // namespace mq::cash_register
