// Opening a cash box: one open box per user across companies, the cash
// management of the warehouse, and the `box.opened` event written with the
// box, so the cloud learns of every box that exists.
#include "commands/cash/cash_register/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/money/money.hpp"
#include "core/time/rfc3339.hpp"
#include "core/version.hpp"
#include "sync_outbox/local_id.hpp"
#include "sync_outbox/outbox_writer.hpp"

namespace mq::cash_register {

namespace {

// Stored in outbox rows and matched by the push: never rename.
constexpr std::string_view kBoxOpened = "box.opened";
// Passed to every database call and error wrap of the opening, so a failed lookup, insert or event
// write reaches the user under the same context text.
constexpr std::string_view kOpenBoxContext = "Error abriendo caja";

// A management of this very warehouse before one that serves every
// warehouse; among equals the lowest id. Inactive ones are never chosen.
Result<std::optional<std::int64_t>> warehouse_cash_management(db::Conn& c, std::int64_t empresa_id,
                                                              std::int64_t warehouse_id) {
  // The sort key is 1 for a row tied to the warehouse and 0 for one without a warehouse, so DESC
  // puts the tied rows first. For warehouse 3 with active rows 2 (no warehouse), 9 and 7 (both
  // warehouse 3), the answer is 7; without 7 and 9 it is 2.
  return db::query_value<std::int64_t>(c, kOpenBoxContext,
                                       "SELECT remote_id FROM cash_managements_local "
                                       "WHERE empresa_id = ?1 AND (warehouse_id = ?2 OR warehouse_id IS NULL) "
                                       "AND statut = 1 ORDER BY (warehouse_id IS NOT NULL) DESC, remote_id ASC LIMIT 1",
                                       empresa_id, warehouse_id);
}

// Takes the management id settled for the stored box, not the request's own, so the event and the
// row in boxes_local agree even when the request named none.
json::Json box_opened_payload(const OpenBoxRequest& request, std::optional<std::int64_t> cash_management_id,
                              std::string_view opened_at, std::int64_t user_id, std::string_view device_id) {
  json::Json box = json::Json::object();
  // Without a management the key is still written, with an explicit null.
  box["cash_management_id"] = cash_management_id ? json::Json(*cash_management_id) : json::Json(nullptr);
  box["opened_at"] = opened_at;
  box["opening_amount"] = request.opening_amount.amount();
  box["user_id"] = user_id;
  box["warehouse_id"] = request.warehouse_id;
  json::Json payload = json::Json::object();
  payload["box"] = std::move(box);
  payload["desktop_context"] = json::Json{{"app_version", kRunningVersion}, {"device_id", device_id}};
  return payload;
}

}  // namespace

// Holds the database lock until the body has returned, and passes no acting user, so the body
// falls back to the user of the request's context.
Result<CashRegisterState> cash_register_open(const RequestCtx& ctx, db::Database& db, OpenBoxRequest request) {
  auto g = db.lock();
  return cash_register_open_for(ctx, g, request, std::nullopt);
}

// Resolves the user, checks for an open box, settles the management and its account, then writes
// the row and the event. The caller must already hold the lock that `g` stands for. Nothing is
// committed before both writes have succeeded.
Result<CashRegisterState> cash_register_open_for(const RequestCtx& ctx, db::Guard& g, const OpenBoxRequest& request,
                                                 std::optional<std::int64_t> acting_user) {
  db::Conn& c = g.conn();
  const std::int64_t user_id = TRY(acting_box_user_id(ctx, c, acting_user));
  auto tx = TRY(g.savepoint("cash_register_open"));
  // The search goes by user alone, so a box left open in another company refuses this opening too,
  // although cash_register_status, which filters by company, does not show it. Checking inside the
  // savepoint and under the caller's lock keeps the check and the insert together.
  if (TRY(find_open_box(c, user_id))) return Error{"Ya existe una caja abierta"};
  const auto empresa = request_empresa_id(ctx, c);
  // Two different failures: here the company could not be read, while on the next line the read
  // worked and found no company.
  if (!empresa.ok()) return db::db_error(kOpenBoxContext, empresa.error());
  if (!*empresa) return Error{"Sin sesion activa"};
  const std::int64_t empresa_id = **empresa;

  const std::string local_id = sync_outbox::new_local_id();
  // Taken once and reused for the row, the event and the answer, so the three carry the identical
  // text; box periods compare these times as text.
  const std::string opened_at = time::now_rfc3339();
  std::optional<std::int64_t> cash_management_id = request.cash_management_id;
  // A management named by the request wins. The lookup may also find none, and then the box is
  // stored with neither management nor account.
  if (!cash_management_id) cash_management_id = TRY(warehouse_cash_management(c, empresa_id, request.warehouse_id));
  std::optional<std::int64_t> account_id;
  if (cash_management_id) {
    account_id = TRY(db::query_value<std::int64_t>(
        c, kOpenBoxContext, "SELECT account_id FROM cash_managements_local WHERE remote_id = ?1", *cash_management_id));
  }
  // ?6 fills both opened_at and created_at. Status 0 is what marks the box as open for
  // find_open_box and the status query.
  TRY(db::execute(c, kOpenBoxContext,
                  "INSERT INTO boxes_local (local_id, empresa_id, user_id, warehouse_id, opening_amount, opened_at, "
                  "status, sync_status, cash_management_id, account_id, created_at) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, 'pending', ?7, ?8, ?6)",
                  local_id, empresa_id, user_id, request.warehouse_id, request.opening_amount, opened_at,
                  cash_management_id, account_id));

  const std::string device_id = TRY(box_event_device_id(c));
  auto event = sync_outbox::write_outbox_event(
      c,
      sync_outbox::OutboxEvent{.empresa_id = empresa_id, .type = kBoxOpened, .local_entity_id = local_id,
                               .occurred_at = opened_at, .event_id = {}, .device_id = device_id},
      box_opened_payload(request, cash_management_id, opened_at, user_id, device_id));
  // Leaving here skips the commit below, so a box is not kept without its event.
  if (!event.ok()) return db::db_error(kOpenBoxContext, event.error());
  TRY(tx.commit("Error guardando la apertura de caja"));

  // Built only after the commit, so a caller is told of an open box only once it is stored.
  CashRegisterState state;
  state.control_enabled = true;
  state.is_open = true;
  state.local_box_id = local_id;
  state.opened_at = opened_at;
  state.opening_amount = request.opening_amount.amount();
  // The request's choice, not the one found for the stored box: the page
  // asked for none.
  state.cash_management_id = request.cash_management_id;
  return state;
}

}  // namespace mq::cash_register
