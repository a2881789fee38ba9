// The store-credit commands, for the unit's binding table.
#pragma once

#include <string>
#include <vector>

#include "commands/cash/advances/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::db { class Database; }
namespace mq::command { struct LanCall; }

namespace mq::advances {

// Each id as given, duplicates kept, with its balance.
Result<std::vector<AdvanceBalanceItem>> get_advance_balances(const RequestCtx& ctx, db::Database& db,
                                                             std::string entity_type,
                                                             std::vector<std::string> local_ids);
Result<double> get_advance_balance(const RequestCtx& ctx, db::Database& db, std::string entity_type,
                                   std::string entity_local_id);
// The balance over every movement and the 200 newest movements.
Result<AdvanceHistory> get_advances(const RequestCtx& ctx, db::Database& db, std::string entity_type,
                                    std::string entity_local_id);
// A deposit of the session's user into the holder's store credit, taken into
// that user's open box when cash control is on.
Result<AddAdvanceResult> add_advance(const RequestCtx& ctx, db::Database& db, AddAdvanceRequest request);

// The balances a paired terminal reads (lan.cpp), with the keys' own texts.
Result<json::Json> lan_get_advance_balance(const command::LanCall& call);
Result<json::Json> lan_get_advance_balances(const command::LanCall& call);

}  // namespace mq::advances
