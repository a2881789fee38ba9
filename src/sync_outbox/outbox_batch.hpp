// The outbox rows as the push reads them: the pending batch it sends and the
// `sale.created` event of a sale read back. Each runs on the caller's locked
// connection and answers the engine's error when the database fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/record.hpp"
#include "core/result.hpp"
#include "db/queries/row_read.hpp"

namespace mq::sync_outbox {

// One pending outbox event as a push sends it.
struct OutboxRow {
  std::string event_id;
  std::int64_t empresa_id = 0;
  std::string device_id;
  std::string local_entity_id;
  std::string type;
  std::string payload_hash;
  std::string payload_json;
};
constexpr auto json_record(const OutboxRow*) { return json::record_of<OutboxRow>("OutboxRow"); }
// The rows of the push's query, whose columns are named as OutboxRow's
// fields and whose ?1 is the push's device id (standing in for a row without
// one). One unreadable row fails the whole batch: a push never sends part of
// what it selected.
Result<std::vector<OutboxRow>> read_outbox_batch(db::Conn& c, std::string_view sql,
                                                 const std::vector<db::SqlValue>& values);

// How many rows are `sale.created` events, the type compared exactly.
std::size_t count_sale_created_events(const std::vector<OutboxRow>& rows);

struct SaleOriginEvent {
  std::string local_entity_id;
  std::string device_id;
  std::string payload_hash;
  std::optional<std::int64_t> remote_id;
};
constexpr auto json_record(const SaleOriginEvent*) { return json::record_of<SaleOriginEvent>("SaleOriginEvent"); }
// The company's `sale.created` event of that id.
Result<std::optional<SaleOriginEvent>> read_sale_origin_event(db::Conn& c, std::int64_t empresa_id,
                                                              std::string_view event_id);

}  // namespace mq::sync_outbox
