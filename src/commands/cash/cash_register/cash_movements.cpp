// Cash put into or taken out of the acting user's open box outside any sale:
// a withdrawal never takes more than the box holds, and every movement is
// stored together with its `movement.created` event.
#include <fmt/format.h>

#include "commands/cash/cash_register/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/money/money.hpp"
#include "core/time/rfc3339.hpp"
#include "core/version.hpp"
#include "db/queries/row_read.hpp"
#include "db/queries/row_record.hpp"
#include "sync_outbox/local_id.hpp"
#include "sync_outbox/outbox_writer.hpp"

namespace mq::cash_register {

namespace {

// Stored in outbox rows and matched by the push: never rename.
constexpr std::string_view kMovementCreated = "movement.created";

json::Json movement_created_payload(const CreateCashMovementRequest& request, std::string_view local_box_id,
                                    std::optional<std::int64_t> box_remote_id, std::string_view created_at,
                                    std::int64_t user_id, std::string_view device_id) {
  json::Json movement = json::Json::object();
  movement["amount"] = request.amount.amount();
  movement["box_local_id"] = local_box_id;
  movement["box_remote_id"] = box_remote_id ? json::Json(*box_remote_id) : json::Json(nullptr);
  movement["created_at"] = created_at;
  movement["description"] = request.description ? json::Json(*request.description) : json::Json(nullptr);
  // The cloud posts no journal for a desktop movement.
  movement["journal_lines"] = nullptr;
  movement["movement_type"] = request.movement_type;
  json::Json payload = json::Json::object();
  payload["actor_user_id"] = user_id;
  payload["desktop_context"] = json::Json{{"app_version", kRunningVersion}, {"device_id", device_id}};
  payload["movement"] = std::move(movement);
  return payload;
}

// The box of the list and the totals: the acting user's open one.
Result<OpenBox> listed_open_box(const RequestCtx& ctx, db::Conn& c) {
  const std::int64_t user_id = TRY(current_box_user_id(ctx, c));
  auto box = TRY(find_open_box(c, user_id));
  if (!box) return Error{"No hay caja abierta"};
  return std::move(*box);
}

}  // namespace

Result<CashMovementInfo> create_cash_movement(const RequestCtx& ctx, db::Database& db,
                                              CreateCashMovementRequest request) {
  auto g = db.lock();
  return create_cash_movement_for(ctx, g, request, std::nullopt);
}

Result<CashMovementInfo> create_cash_movement_for(const RequestCtx& ctx, db::Guard& g,
                                                  const CreateCashMovementRequest& request,
                                                  std::optional<std::int64_t> acting_user) {
  // Whole cents already: a movement that rounds to 0.00 moves nothing.
  if (request.amount.cents <= 0) return Error{"El monto debe ser mayor a 0"};
  if (request.movement_type != kMovementIn && request.movement_type != kMovementOut) {
    return Error{"Tipo de movimiento invalido. Use 'ingreso' o 'retiro'"};
  }
  db::Conn& c = g.conn();
  const std::int64_t user_id = TRY(acting_box_user_id(ctx, c, acting_user));
  // The available cash and the insert see the same rows.
  auto tx = TRY(g.savepoint("create_cash_movement"));
  // A movement needs an open box whatever the cash control.
  const auto box = TRY(find_open_box(c, user_id));
  if (!box) return Error{"No hay caja abierta para registrar el movimiento"};
  const std::string created_at = time::now_rfc3339();

  const BoxPeriod period{box->local_id, box->opened_at, created_at, user_id};
  const BoxCashTerms terms = TRY(read_box_cash_terms(c, period));
  // A valid amount can still carry a sum of the box past the range of cents,
  // and every figure of the box would then be unreadable.
  const bool is_in = request.movement_type == kMovementIn;
  BoxCashTerms after = terms;
  (is_in ? after.ingresos : after.retiros) += request.amount.amount();
  if (!money::to_cents(is_in ? after.ingresos : after.retiros) ||
      !expected_box_cash(box->opening_amount, after).ok()) {
    return Error{"El movimiento deja los totales de la caja fuera de rango"};
  }
  if (!is_in) {
    const double available = TRY(expected_box_cash(box->opening_amount, terms));
    if (money::money_of(available) < request.amount) {
      return Error{fmt::format("El retiro (${}) supera el efectivo disponible en caja (${})",
                               money::format_money(request.amount), money::format_money(available))};
    }
  }

  const auto empresa = request_empresa_id(ctx, c);
  if (!empresa.ok()) return db::db_error("Error registrando movimiento", empresa.error());
  if (!*empresa) return Error{"Sin sesion activa"};
  const std::int64_t empresa_id = **empresa;
  // A box of another company than the session's is refused here. Its row is
  // let go before the commit: a statement still on a row would keep a commit
  // the disk failed from being read back.
  std::optional<std::int64_t> box_remote_id;
  {
    auto box_row = db::query_row(c, "SELECT remote_id FROM boxes_local WHERE local_id = ?1 AND empresa_id = ?2",
                                 box->local_id, empresa_id);
    if (!box_row.ok() && box_row.error().kind == ErrorKind::NotFound) return Error{"Caja no encontrada"};
    if (!box_row.ok()) return db::db_error("Error registrando movimiento", box_row.error());
    box_remote_id = box_row->opt_int64(0);
  }

  const std::string local_id = sync_outbox::new_local_id();
  TRY(db::execute(c, "Error registrando movimiento",
                  "INSERT INTO box_cash_movements (local_id, box_local_id, empresa_id, user_id, movement_type, amount, "
                  "description, created_at, sync_status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'pending')",
                  local_id, box->local_id, empresa_id, user_id, request.movement_type, request.amount,
                  request.description, created_at));
  const std::string device_id = TRY(box_event_device_id(c));
  auto event = sync_outbox::write_outbox_event(
      c,
      sync_outbox::OutboxEvent{.empresa_id = empresa_id, .type = kMovementCreated, .local_entity_id = local_id,
                               .occurred_at = created_at, .event_id = {}, .device_id = device_id},
      movement_created_payload(request, box->local_id, box_remote_id, created_at, user_id, device_id));
  if (!event.ok()) return db::db_error("Error registrando el evento del movimiento de caja", event.error());
  TRY(tx.commit("Error guardando el movimiento de caja"));
  return CashMovementInfo{local_id, request.movement_type, request.amount.amount(), request.description, created_at};
}

Result<std::vector<CashMovementInfo>> get_cash_movements(const RequestCtx& ctx, db::Database& db) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  const OpenBox box = TRY(listed_open_box(ctx, c));
  // A row that cannot be read is left out; the others are answered.
  auto movements = db::read_fitting_records<CashMovementInfo>(
      c,
      "SELECT local_id, movement_type, amount, description, created_at FROM box_cash_movements "
      "WHERE box_local_id = ?1 ORDER BY created_at DESC",
      {box.local_id});
  if (!movements.ok()) return db::db_error("Error consultando movimientos", movements.error());
  return std::move(movements).value();
}

Result<CashMovementTotals> cash_movement_totals(const RequestCtx& ctx, db::Database& db) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  const OpenBox box = TRY(listed_open_box(ctx, c));
  CashMovementTotals totals;
  totals.total_ingresos = TRY(sum_box_movements(c, box.local_id, kMovementIn));
  totals.total_retiros = TRY(sum_box_movements(c, box.local_id, kMovementOut));
  return totals;
}

}  // namespace mq::cash_register
