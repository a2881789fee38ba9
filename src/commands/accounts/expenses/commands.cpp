/*
 * Connects the expense operations to the command table, to the LAN and to program startup. A LAN
 * step decodes its arguments from the call's JSON, finds the shared database, runs the same
 * operation layer the table commands use and encodes the result, with errors passed through as
 * they are. Steps whose operation works on a bare connection take the guard themselves, while the
 * others hand over the database and let the operation open it. Rights are checked inside the
 * operations, and for update and delete also in a hook registered with the command. One function,
 * require_expense_in_view, decides whether an expense may be seen, for commands and for printed
 * receipts alike.
 */
#include "commands/accounts/expenses/expenses.hpp"
#include "commands/accounts/expenses/operations.hpp"
#include "commands/printing/printer/printer.hpp"
#include "core/command/lan_args.hpp"
#include "core/command/session.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "core/json/decode.hpp"
#include "core/json/encode.hpp"
#include "startup/app.hpp"
#include "startup/startup_steps.hpp"

namespace mq::expenses {
namespace {

// --- The LAN steps: the page's bodies for a terminal's user, answered as
// JSON values. The acting user is the session's, none without a session.

// `args` member `key`; null when it is missing or `args` is no object.
const json::Json& expense_lan_arg(const command::LanCall& call, const char* key) {
  // Static because the function returns a reference: a local null would be gone by the time the
  // caller reads it.
  static const json::Json kMissing = nullptr;
  const auto it = call.args.is_object() ? call.args.find(key) : call.args.end();
  return call.args.is_object() && it != call.args.end() ? *it : kMissing;
}

// With no user returned, create_expense_for and update_expense_for fall back to the current user
// read from the request context.
std::optional<std::int64_t> expense_lan_user(const command::LanCall& call) {
  if (!call.has_session || call.ctx.lan_session() == nullptr) return std::nullopt;
  return call.ctx.lan_session()->user_id;
}

// The pointer is borrowed from the shell's states, so callers must not free it. The state can be
// absent while the program is still starting, which is answered as an error and not as a crash.
Result<db::Database*> expense_lan_database(const command::LanCall& call) {
  if (auto* db = call.shell.states.find<db::Database>()) return db;
  return Error{"El programa no terminó de iniciar: " + std::string(call.cmd) + " no está disponible."};
}

// A missing "request" reaches the decoder as null, so the decoder decides whether that is
// acceptable. Its error is reported under the argument's name.
template <class Request>
Result<Request> expense_lan_request(const command::LanCall& call) {
  auto request = json::decode<Request>(expense_lan_arg(call, "request"));
  if (!request.ok()) return command::lan_refusal(call, "request", request.error());
  return std::move(request).value();
}

// Takes the result by value so that its error can be moved out under the new result type; only a
// success is encoded.
template <class T>
Result<json::Json> expense_lan_answer(Result<T> result) {
  if (!result.ok()) return std::move(result).error();
  return json::encode(result.value());
}

// The request is decoded before the lock is taken, so a malformed one never waits for the
// database. The lock is taken here because create_expense_for expects a connection that is already
// held; create_expense, which locks for itself, must not be called under this guard.
Result<json::Json> lan_create_expense(const command::LanCall& call) {
  const auto request = TRY(expense_lan_request<CreateExpenseRequest>(call));
  auto* db = TRY(expense_lan_database(call));
  auto guard = db->lock();
  return expense_lan_answer(create_expense_for(call.ctx, guard.conn(), request, expense_lan_user(call)));
}

Result<json::Json> lan_update_expense(const command::LanCall& call) {
  const auto request = TRY(expense_lan_request<UpdateExpenseRequest>(call));
  auto* db = TRY(expense_lan_database(call));
  auto guard = db->lock();
  return expense_lan_answer(update_expense_for(call.ctx, guard.conn(), request, expense_lan_user(call)));
}

// No user is passed, unlike create and update: delete_expense_for reads the acting user from the
// context when it builds its event. The operation returns no value, so a success is answered with
// a small object.
Result<json::Json> lan_delete_expense(const command::LanCall& call) {
  const auto request = TRY(expense_lan_request<DeleteExpenseRequest>(call));
  auto* db = TRY(expense_lan_database(call));
  auto guard = db->lock();
  TRY(delete_expense_for(call.ctx, guard.conn(), request));
  json::Json done = json::Json::object();
  done["success"] = true;
  return done;
}

// A missing or non-text `localId` looks up the empty id, which no expense has.
Result<json::Json> lan_get_expense_detail(const command::LanCall& call) {
  const json::Json& local_id = expense_lan_arg(call, "localId");
  auto* db = TRY(expense_lan_database(call));
  // No guard is taken here, since get_expense_detail opens its own read and checks the view right
  // under it.
  return expense_lan_answer(
      get_expense_detail(call.ctx, *db, local_id.is_string() ? local_id.get<std::string>() : std::string()));
}

Result<json::Json> lan_fetch_expense_categories(const command::LanCall& call) {
  auto* db = TRY(expense_lan_database(call));
  return expense_lan_answer(fetch_expense_categories(call.ctx, *db));
}

// Provisional (negative) category ids are ids too: any signed 64-bit integer
// is taken.
Result<json::Json> lan_reassign_rejected_expense_category(const command::LanCall& call) {
  const json::Json& event_id = expense_lan_arg(call, "eventId");
  if (!event_id.is_string()) return Error{"eventId requerido"};
  const json::Json& category = expense_lan_arg(call, "expenseCategoryId");
  // The JSON library counts unsigned values as integers too, so those above the signed range are
  // ruled out separately. -5 and 9223372036854775807 pass; 9223372036854775808 would turn negative
  // when read as signed and is refused, as are 3.5 and "3".
  const bool whole = category.is_number_integer() &&
                     !(category.is_number_unsigned() && category.get<std::uint64_t>() > INT64_MAX);
  if (!whole) return Error{"expenseCategoryId requerido"};
  auto* db = TRY(expense_lan_database(call));
  TRY(reassign_rejected_expense_category(call.ctx, *db, event_id.get<std::string>(), category.get<std::int64_t>()));
  return json::Json(nullptr);
}

Result<json::Json> lan_list_purchases_expenses(const command::LanCall& call) {
  // The filter's fields sit directly in the arguments and not under "request", so the whole object
  // is decoded and a refusal names no single argument.
  auto filter = json::decode<PurchaseExpenseFilter>(call.args);
  if (!filter.ok()) return command::lan_refusal(call, "", filter.error());
  auto* db = TRY(expense_lan_database(call));
  auto guard = TRY(db->read());
  return expense_lan_answer(list_purchases_expenses_in(call.ctx, guard.conn(), *filter));
}

// The right a change asks before its expense is looked at.
Result<void> expense_edit_first(const RequestCtx& ctx, db::Conn& c) {
  if (!TRY(has_permission(ctx, c, "expense_edit"))) return Error{"No tienes permiso para editar gastos."};
  return success();
}

// The same early check for deletion; delete_expense_for repeats it for callers that come directly.
Result<void> expense_delete_first(const RequestCtx& ctx, db::Conn& c) {
  if (!TRY(has_permission(ctx, c, "expense_delete"))) return Error{"No tienes permiso para eliminar gastos."};
  return success();
}

}  // namespace

// The strings after each handler name its arguments in the order of its parameters, so reordering
// one side without the other binds values to the wrong parameter.
void register_expenses(command::CommandTable& t) {
  // Ties the word "expense" to its table and its view check. The names(...) entries below use that
  // word to say which argument holds an expense's local id.
  t.add_kind({"expense", "expenses_local", require_expense_in_view});
  t.add(CMD("fetch_expense_categories",           Read, fetch_expense_categories));
  t.add(CMD("create_expense_category",            Sync, create_expense_category,            "name", "description"));
  t.add(CMD("update_expense_category",            Sync, update_expense_category,            "remoteId", "name"));
  // Marked as writing nothing because its handler only returns an error.
  t.add(CMD("reassign_rejected_expense_category", Sync, reassign_rejected_expense_category, "eventId",
            "expenseCategoryId").writing_nothing());
  t.add(CMD("create_expense",                     Sync, create_expense,                     "request"));
  t.add(CMD("update_expense",                     Sync, update_expense,                     "request").names("request.local_id", "expense")
                                                    .first(expense_edit_first));
  t.add(CMD("delete_expense",                     Sync, delete_expense,                     "request").names("request.local_id", "expense")
                                                    .first(expense_delete_first));
  t.add(CMD("get_expenses",                       Read, get_expenses,                       "page", "perPage", "search"));
  t.add(CMD("get_expense_detail",                 Read, get_expense_detail,                 "localId").names("localId", "expense"));
  t.add(CMD("list_purchases_expenses",            Read, list_purchases_expenses,            "search", "page",
            "perPage", "kind", "dateFrom", "dateTo", "reference", "warehouseId", "categoryId", "paymentMethod"));
  t.add(CMD("get_local_payment_methods",          Read, get_local_payment_methods));

  // LAN steps carry the same names as their table commands. Creating and renaming categories,
  // get_expenses and the payment methods get no LAN step here.
  t.add_lan({"fetch_expense_categories",           &lan_fetch_expense_categories});
  t.add_lan({"reassign_rejected_expense_category", &lan_reassign_rejected_expense_category});
  t.add_lan({"create_expense",                     &lan_create_expense});
  t.add_lan({"update_expense",                     &lan_update_expense});
  t.add_lan({"delete_expense",                     &lan_delete_expense});
  t.add_lan({"get_expense_detail",                 &lan_get_expense_detail});
  t.add_lan({"list_purchases_expenses",            &lan_list_purchases_expenses});
}

void register_expenses_startup(startup::StartupSteps& steps) {
  steps.add({"expense_receipt_views", startup::StepPoint::StatesShared, [](App& app) -> Result<void> {
               // The printer receives the check as a function, so a receipt follows the same view
               // rule as the expense's detail.
               printer::receipt_record_views(app).expense = require_expense_in_view;
               return success();
             }});
}

}  // namespace mq::expenses
