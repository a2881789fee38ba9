// Whether the current company prints and shows quantities in the weight
// format: the app_meta key "formato_peso:" + company id holds exactly "1".
#pragma once

#include "core/command/request_ctx.hpp"
#include "core/db/conn.hpp"

namespace mq::db {

// The company is the request's (a LAN session's inside a LAN request, else
// the signed-in one, 0 without). A missing key, another value or a failed
// read give false.
bool is_weight_format_enabled(const RequestCtx& ctx, Conn& c);

}  // namespace mq::db
