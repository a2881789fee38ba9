// The queue of comandas left unprinted on this station: one row per comanda,
// each a result of its own, listed for the page and confirmed one by one.
#include <nlohmann/json.hpp>

#include "commands/printing/printer/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/json/decode_text.hpp"
#include "core/json/encode.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_read.hpp"
#include "sync_outbox/local_id.hpp"

namespace mq::printer {
namespace {

// Both statements use IF NOT EXISTS, so the two functions that add rows can run this before each
// insert. The index columns follow the listing's filter on company and consumed_at, then its order
// by created_at.
constexpr std::string_view kQueueTable =
    "CREATE TABLE IF NOT EXISTS pending_comanda_deliveries (id TEXT PRIMARY KEY, empresa_id INTEGER NOT NULL, "
    "result_json TEXT NOT NULL, created_at TEXT NOT NULL, consumed_at TEXT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_pending_comanda_empresa_estado ON "
    "pending_comanda_deliveries(empresa_id,consumed_at,created_at);";

// Compact, with the keys of every object in byte order; the item's
// `delivery_id` is null, the row's id standing for it when listed.
std::string stored_result_text(const PrintOrderResult& result) {
  // The encoded text is parsed again because nlohmann's default object keeps its keys sorted,
  // which gives the stored text its byte order.
  auto value = nlohmann::json::parse(json::encode_text(result));
  for (const char* list : {"manual_comandas", "unrouted"}) {
    for (auto& item : value[list]) item["delivery_id"] = nullptr;
  }
  return value.dump();
}

// The table must exist before this runs. The insert leaves consumed_at out, so a new row has NULL
// there, and that is what marks it as pending.
Result<std::string> insert_row(db::Conn& c, std::int64_t empresa_id, const std::string& result_json) {
  const std::string id = sync_outbox::new_local_id();
  auto st = c.prepare(
      "INSERT INTO pending_comanda_deliveries (id, empresa_id, result_json, created_at) VALUES (?1, ?2, ?3, ?4)");
  if (!st.ok()) return Error{"No se pudo guardar la comanda pendiente en la estación. Avisa a cocina."};
  st->bind(1, id);
  st->bind(2, empresa_id);
  st->bind(3, result_json);
  st->bind(4, time::now_rfc3339());
  if (!st->run().ok()) return Error{"No se pudo guardar la comanda pendiente en la estación. Avisa a cocina."};
  return id;
}

}  // namespace

// Stores the whole result as a single row and returns its id; the result itself is not changed.
// queue_comanda_delivery instead splits a result into one row per item.
Result<std::string> insert_pending_comanda_delivery(db::Conn& c, std::int64_t empresa_id,
                                                    const PrintOrderResult& result) {
  if (!c.exec(kQueueTable).ok()) return Error{"No se pudo abrir la cola de comandas."};
  return insert_row(c, empresa_id, stored_result_text(result));
}

Result<void> queue_comanda_delivery(db::Conn& c, std::int64_t empresa_id, PrintOrderResult& result) {
  // Every item or none: ids are handed out only once all rows are in.
  std::vector<std::pair<std::optional<std::string>*, PrintOrderResult>> pending;
  for (auto& item : result.manual_comandas) {
    // An item that already carries an id is skipped, so passing the same result again after a
    // success adds no second row for it.
    if (item.delivery_id) continue;
    PrintOrderResult one;
    one.manual_comandas.push_back(item);
    // The pair keeps the address of the item's own id field. The two lists in the result must not
    // grow or shrink until the ids are written at the end.
    pending.emplace_back(&item.delivery_id, std::move(one));
  }
  for (auto& item : result.unrouted) {
    if (item.delivery_id) continue;
    PrintOrderResult one;
    one.unrouted.push_back(item);
    // The row must read as a complete result of its own, so its count matches its single item. A
    // result with three unrouted products lists gives three rows, each counting 1.
    one.skipped_no_printer = 1;
    pending.emplace_back(&item.delivery_id, std::move(one));
  }
  if (pending.empty()) return success();
  if (!c.exec(kQueueTable).ok()) return Error{"No se pudo abrir la cola de comandas."};
  // A failed insert leaves through TRY before the commit and before any id reaches the caller's
  // items.
  auto tx = db::savepoint_in(c, "comanda_queue");
  if (!tx.ok()) return Error{"No se pudo guardar la comanda pendiente en la estación. Avisa a cocina."};
  std::vector<std::string> ids;
  for (const auto& [slot, one] : pending) ids.push_back(TRY(insert_row(c, empresa_id, stored_result_text(one))));
  TRY(tx->commit("No se pudo guardar la comanda pendiente en la estación. Avisa a cocina"));
  // Both lists were filled in the same order, so index i pairs an id with its item. With one
  // manual comanda and one unrouted item, ids[0] goes to the first and ids[1] to the second.
  for (std::size_t i = 0; i < ids.size(); ++i) *pending[i].first = ids[i];
  return success();
}

Result<PendingComandaDelivery> read_pending_comanda_delivery(std::string id, std::string_view result_json) {
  auto result = json::decode_text<PrintOrderResult>(result_json);
  if (!result.ok()) return Error{"No se pudo recuperar la comanda pendiente."};
  // The id is copied into the items first, as the return below moves it away.
  for (auto& item : result->manual_comandas) item.delivery_id = id;
  for (auto& item : result->unrouted) item.delivery_id = id;
  return PendingComandaDelivery{std::move(id), std::move(*result)};
}

Result<std::vector<PendingComandaDelivery>> list_pending_comanda_deliveries(const RequestCtx& ctx, db::Database& db) {
  auto guard = TRY(db.read());
  auto& c = guard.conn();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // Rows with the same created_at text are told apart by rowid, so they keep a fixed order.
  auto st = c.prepare(
      "SELECT id, result_json FROM pending_comanda_deliveries WHERE empresa_id = ?1 AND consumed_at IS NULL "
      "ORDER BY created_at, rowid");
  if (!st.ok()) return Error{"No se pudo leer la cola de comandas."};
  st->bind(1, empresa_id);
  std::vector<PendingComandaDelivery> out;
  for (;;) {
    auto more = st->step();
    if (!more.ok()) return db::db_error("No se pudo leer la cola de comandas", more.error());
    if (!*more) break;
    // One row whose JSON cannot be decoded fails the whole listing; rows read before it are not
    // returned.
    out.push_back(TRY(read_pending_comanda_delivery(st->text(0), st->text(1))));
  }
  return out;
}

// Confirming writes to the table, so it holds the database lock and not a read guard.
Result<bool> acknowledge_comanda_delivery(const RequestCtx& ctx, db::Database& db, const std::string& id) {
  auto guard = db.lock();
  auto& c = guard.conn();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // The company and the NULL test are part of the match: a row of another company is left alone,
  // and a second confirmation does not overwrite the first consumed_at.
  auto st = c.prepare(
      "UPDATE pending_comanda_deliveries SET consumed_at = ?1 WHERE id = ?2 AND empresa_id = ?3 "
      "AND consumed_at IS NULL");
  if (!st.ok()) return Error{"No se pudo confirmar la recepci\u00f3n de la comanda."};
  st->bind(1, time::now_rfc3339());
  st->bind(2, id);
  st->bind(3, empresa_id);
  if (!st->run().ok()) return Error{"No se pudo confirmar la recepci\u00f3n de la comanda."};
  // False means that no row matched: the id is unknown, belongs to another company or was already
  // confirmed. The count is read under the same guard as the update it refers to.
  return c.changes() > 0;
}

}  // namespace mq::printer
