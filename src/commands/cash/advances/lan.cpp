// The store-credit balances a paired terminal reads beside its cart: the
// keys are read one by one, each with its own sentence, before anything is
// read from the database.
#include <string>
#include <vector>

#include "commands/cash/advances/advances.hpp"
#include "commands/cash/advances/operations.hpp"
#include "core/command/lan_step.hpp"
#include "core/db/database.hpp"
#include "core/json/decode.hpp"

namespace mq::advances {

Result<json::Json> lan_get_advance_balance(const command::LanCall& call) {
  const std::string entity_type = TRY(command::lan_required_text(call, "entityType", "entityType requerido"));
  const std::string entity_local_id = TRY(command::lan_required_text(call, "entityLocalId", "entityLocalId requerido"));
  TRY(advance_args_lan(entity_type));
  auto* db = TRY(command::lan_database(call));
  auto g = TRY(db->read());
  return json::Json(TRY(advance_balance(g.conn(), entity_type, entity_local_id)));
}

Result<json::Json> lan_get_advance_balances(const command::LanCall& call) {
  const std::string entity_type = TRY(command::lan_required_text(call, "entityType", "entityType requerido"));
  TRY(advance_args_lan(entity_type));
  auto ids = command::lan_read_arg<std::vector<std::string>>(call, "localIds");
  if (!ids.ok()) return std::move(ids).error();
  auto* db = TRY(command::lan_database(call));
  // One read hold for the whole list: every balance reads one state.
  auto g = TRY(db->read());
  json::Json out = json::Json::array();
  for (const std::string& id : ids.value()) {
    json::Json item = json::Json::object();
    item["local_id"] = id;
    item["balance"] = TRY(advance_balance(g.conn(), entity_type, id));
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace mq::advances
