// The outbox events a warehouse's channel adoption still needs from this
// desktop: the frontier its prepared adoptions recorded.
#include <set>
#include <string>
#include <vector>

#include "commands/company/sales_channels/operations.hpp"
#include "commands/company/sales_channels/sales_channels.hpp"
#include "core/db/conn.hpp"
#include "core/db/query.hpp"
#include "core/json/json.hpp"

namespace mq::sales_channels {
namespace {

// A missing or non-array list names no device, so the adoption is then skipped rather than
// refused.
bool lists_device(const json::Json& entry, std::string_view device_id) {
  const auto ids = entry.find("required_device_ids");
  if (ids == entry.end() || !ids->is_array()) return false;
  for (const auto& id : *ids) {
    // The type test must come first: get_ref on an element that is not text would throw.
    if (id.is_string() && id.get_ref<const std::string&>() == device_id) return true;
  }
  return false;
}

// The event ids one prepared adoption recorded; none until it was prepared.
Result<void> add_adoption_frontier(db::Conn& c, const std::string& request_id, std::set<std::string>& ids) {
  // Only the exact value '1' marks the adoption as prepared; another value counts the same as no
  // row.
  const bool prepared = TRY(db::query_value<std::int64_t>(
                                c, "Error leyendo la confirmación del canal",
                                "SELECT EXISTS(SELECT 1 FROM app_meta WHERE key=?1 AND value='1')",
                                "channel_ack:" + request_id + ":prepared"))
                            .value_or(0) != 0;
  if (!prepared) return success();
  const auto stored = TRY(db::query_value<std::string>(
      c, "Error leyendo la frontera del canal", "SELECT value FROM app_meta WHERE key=?1",
      "channel_frontier:" + request_id));
  // Once prepared, a missing frontier is an error: an empty answer would wrongly say that nothing
  // is left to send.
  if (!stored) return Error{"Falta el registro original de las operaciones por sincronizar"};
  const json::Json frontier = TRY(json::parse(*stored));
  if (!frontier.is_array()) return Error{"Registro de operaciones por sincronizar inválido"};
  for (const auto& id : frontier) {
    if (!id.is_string()) return Error{"Registro de operaciones por sincronizar inválido"};
    // The set is shared by all warehouses, so an id recorded by two adoptions is kept once. It may
    // be partly filled when a later element fails; the caller then returns the error and drops it.
    ids.insert(id.get<std::string>());
  }
  return success();
}

}  // namespace

Result<std::vector<std::string>> load_warehouse_adoption_state(db::Conn& c, const json::Json& config,
                                                               std::int64_t empresa_id, std::string_view device_id) {
  const auto owner = channel_member_integer(config, "_empresa_id");
  // The owner must be present and equal here, whereas load_sales_channels_config also accepts a
  // record without one.
  if (!owner || *owner != empresa_id) return std::vector<std::string>{};
  std::set<std::string> ids;
  const auto warehouses = config.find("warehouses");
  if (warehouses != config.end() && warehouses->is_array()) {
    for (const auto& entry : *warehouses) {
      if (!entry.is_object()) continue;
      const auto pending_it = entry.find("pending");
      if (pending_it == entry.end() || !pending_it->is_object()) continue;
      const json::Json& pending = *pending_it;
      const auto adoption = pending.find("adoption");
      // Only the JSON boolean true counts as an adoption, not 1 or "true". Adoptions that do not
      // list this device are passed over before their request id is looked at.
      if (adoption == pending.end() || *adoption != true || !lists_device(pending, device_id)) continue;
      const auto request_id = pending.find("request_id");
      if (request_id == pending.end() || !request_id->is_string()) {
        // Unlike the malformed entries skipped above, this one fails the whole call, because
        // without the id the frontier of an adoption that needs this device cannot be found.
        return Error{"Solicitud de recuperación inválida"};
      }
      TRY(add_adoption_frontier(c, request_id->get<std::string>(), ids));
    }
  }
  // The set iterates in byte order, which gives the sorted result.
  return std::vector<std::string>(ids.begin(), ids.end());
}

}  // namespace mq::sales_channels
