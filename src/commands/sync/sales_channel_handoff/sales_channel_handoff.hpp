// This desktop's part in handing a warehouse over to new sales channels:
// close the shifts, hand the outbox over, install, each phase acknowledged
// to the cloud and kept in app_meta markers so a later run resumes.
#pragma once

#include <string_view>

#include "core/command/request_ctx.hpp"
#include "core/json/json_fwd.hpp"
#include "core/result.hpp"

namespace mq::db {
class Database;
}

namespace mq::sales_channel_handoff {

// One run for the first warehouse of `config` (the `sales_channels` of a
// status answer) that carries a pending change, through the adoption gate.
// Holds the database only for short steps, never across a request, and
// ends with the reason the hand-over cannot go on yet; whatever it stored
// before that stays for the next run.
Result<void> adopt_sales_channels(const RequestCtx& ctx, db::Database& db, const json::Json& config,
                                  std::string_view base_url, std::string_view token);

}  // namespace mq::sales_channel_handoff
