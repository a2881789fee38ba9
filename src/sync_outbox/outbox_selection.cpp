#include "sync_outbox/outbox_selection.hpp"

#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "sync_outbox/push_errors.hpp"

namespace mq::sync_outbox {
namespace {

// The fixed type list as SQL literals; the types are constants of ours.
std::string pushable_type_list() {
  std::string list;
  for (std::string_view type : kPushableTypes) {
    if (!list.empty()) list += ',';
    list += '\'';
    list += type;
    list += '\'';
  }
  return list;
}

}  // namespace

std::string build_outbox_query() {
  return "SELECT e.event_id AS event_id, e.empresa_id AS empresa_id, "
         "COALESCE(NULLIF(TRIM(e.device_id), ''), ?1) AS device_id, e.local_entity_id AS local_entity_id, "
         "e.type AS type, e.payload_hash AS payload_hash, e.payload_json AS payload_json "
         // Walked in order from the open rows' index, it stops after its
         // candidates; named, since statistics of a backlog of one type or
         // state make the planner read and sort every open row instead.
         "FROM sync_events e INDEXED BY idx_sync_events_open_order "
         "WHERE e.empresa_id = ?2 AND e.status IN ('pending','failed') AND e.type IN (" +
         pushable_type_list() +
         ") AND (e.next_retry_at IS NULL OR datetime(e.next_retry_at) <= datetime(?3)) "
         "AND NOT (e.type IN ('client.updated','sale.sri_updated','sale_return.sri_updated') AND EXISTS ("
         "SELECT 1 FROM sync_events prior WHERE prior.empresa_id = e.empresa_id "
         "AND prior.local_entity_id = e.local_entity_id AND prior.rowid <> e.rowid "
         "AND ((e.type = 'client.updated' AND prior.type IN ('client.created','client.updated')) "
         "OR (e.type = 'sale.sri_updated' AND prior.type IN ('sale.created','sale.sri_updated')) "
         "OR (e.type = 'sale_return.sri_updated' AND prior.type IN ('sale_return.created','sale_return.sri_updated'))) "
         "AND prior.status NOT IN ('applied','dismissed','skipped') "
         "AND (prior.type IN ('client.created','sale.created','sale_return.created') "
         "OR prior.created_at < e.created_at OR (prior.created_at = e.created_at AND prior.rowid < e.rowid)))) "
         "ORDER BY e.created_at, e.rowid LIMIT " +
         std::to_string(kOutboxCandidateLimit);
}

Result<void> recover_outbox(db::Conn& c, std::int64_t empresa_id, std::string_view device_id, std::string_view now) {
  // The program's clock, not SQLite's 'now', so a run and its selection agree on what is due.
  // The rows in transfer are few: read through the status index, named,
  // since a backlog all in one state makes that index look no better than
  // walking the table.
  TRY(db::execute(c, "No se pudo recuperar la outbox",
                  "UPDATE sync_events INDEXED BY idx_sync_events_status SET status = 'pending' "
                  "WHERE +empresa_id = ?1 AND device_id = ?2 "
                  "AND status = 'in_flight' AND (next_retry_at IS NULL OR datetime(next_retry_at) <= datetime(?3))",
                  empresa_id, std::string(device_id), std::string(now)));
  return success();
}

Result<std::int64_t> recover_and_count_outbox(db::Conn& c, std::int64_t empresa_id, std::string_view device_id,
                                              std::string_view now) {
  TRY(recover_outbox(c, empresa_id, device_id, now));
  const auto count = TRY(db::query_value<std::int64_t>(
      c, "No se pudo consultar la outbox",
      "SELECT COUNT(*) FROM sync_events WHERE empresa_id = ?1 "
      "AND (device_id = ?2 OR device_id IS NULL OR TRIM(device_id) = '') AND status IN ('pending','failed') "
      "AND type IN (" + pushable_type_list() +
          ") AND (next_retry_at IS NULL OR datetime(next_retry_at) <= datetime(?3))",
      empresa_id, std::string(device_id), std::string(now)));
  return count.value_or(0);
}

Result<std::vector<OutboxRow>> select_outbox_candidates(db::Conn& c, std::int64_t empresa_id,
                                                        std::string_view device_id, std::string_view now) {
  const std::string sql = build_outbox_query();
  // Prepared once here only to word a statement fault apart from a bad row;
  // the statement cache hands the same one to the reader.
  if (auto prepared = c.prepare(sql); !prepared.ok()) return event_query_error(prepared.error());
  auto rows = read_outbox_batch(c, sql, {std::string(device_id), empresa_id, std::string(now)});
  if (!rows.ok()) return unreadable_event_error(rows.error());
  return std::move(rows).value();
}

Result<std::vector<OutboxRow>> take_device_batch(std::vector<OutboxRow> accepted) {
  if (accepted.empty()) return accepted;
  const std::int64_t empresa_id = accepted.front().empresa_id;
  const std::string device_id = accepted.front().device_id;
  if (device_id.find_first_not_of(' ') == std::string::npos) {
    return Error{"No se puede enviar un lote sin identidad de dispositivo."};
  }
  std::vector<OutboxRow> batch;
  for (auto& row : accepted) {
    if (row.empresa_id == empresa_id && row.device_id == device_id) batch.push_back(std::move(row));
  }
  return batch;
}

namespace {

// Each returns the row it reserved as the reservation left it, so that the
// request is built from that state without reading the rows again.
constexpr const char* kReservePendingSql =
    "UPDATE sync_events SET next_retry_at = ?1, sent_at_least_once = 1, updated_at = ?2 WHERE event_id = ?3 AND "
    "empresa_id = ?4 AND payload_hash = ?5 AND status = 'pending' AND (next_retry_at IS NULL OR datetime(next_retry_at) <= datetime(?2)) "
    "RETURNING event_id, occurred_at, payload_hash, device_id, local_entity_id, type, next_retry_at, status";
constexpr const char* kReserveFailedSql =
    "UPDATE sync_events SET status = 'pending', next_retry_at = ?1, sent_at_least_once = 1, updated_at = ?2 WHERE "
    "event_id = ?3 AND empresa_id = ?4 AND payload_hash = ?5 AND status = 'failed' AND (next_retry_at IS NULL OR "
    "datetime(next_retry_at) <= datetime(?2)) "
    "RETURNING event_id, occurred_at, payload_hash, device_id, local_entity_id, type, next_retry_at, status";

// Runs one reservation statement: the rows it reserved (0 or 1), each
// handed to `read_reserved` while the statement stands on it.
Result<int> reserve_one(db::Conn& c, const char* sql, const OutboxRow& row, std::string_view reserved_until,
                        std::string_view now, const ReservedRowReader& read_reserved) {
  auto st = c.prepare(sql);
  if (!st.ok()) return db::db_error("No se pudo reservar un evento", st.error());
  st->bind(1, reserved_until).bind(2, now).bind(3, row.event_id).bind(4, row.empresa_id).bind(5, row.payload_hash);
  int reserved = 0;
  while (true) {
    auto more = st->step();
    if (!more.ok()) return db::db_error("No se pudo reservar un evento", more.error());
    if (!*more) return reserved;
    ++reserved;
    if (read_reserved) read_reserved(*st);
  }
}

}  // namespace

Result<std::vector<OutboxRow>> reschedule_outbox_event(db::Conn& c, const std::vector<OutboxRow>& batch,
                                                       std::string_view reserved_until, std::string_view now,
                                                       const ReservedRowReader& read_reserved) {
  auto tx = db::savepoint_in(c, "outbox_reservation");
  if (!tx.ok()) return db::db_error("No se pudo reservar la outbox", tx.error());
  std::vector<OutboxRow> reserved;
  for (const auto& row : batch) {
    // A pending row keeps its status unwritten (see schedule_outbox_retry);
    // a failed one becomes pending.
    int changed = 0;
    for (const char* sql : {kReservePendingSql, kReserveFailedSql}) {
      changed = TRY(reserve_one(c, sql, row, reserved_until, now, read_reserved));
      if (changed != 0) break;
    }
    if (changed == 1) reserved.push_back(row);
  }
  TRY(tx->commit("No se pudo confirmar la reserva"));
  return reserved;
}

}  // namespace mq::sync_outbox
