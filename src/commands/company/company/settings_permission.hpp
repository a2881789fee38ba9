// The permission that governs the company's settings and credentials.
#pragma once

#include "commands/company/company/company.hpp"
#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq::db { class Conn; }

namespace mq::company::detail {

// Declared in company.hpp for the other units that change settings.
using company::require_setting_system;

// Whether the company's first set-up is still to be done: `initial_setup_done`
// is not "1" and the company's global permissions hold
// `initial_setup_pending` as the JSON true. Error: "Error leyendo la
// configuración inicial: …". The caller holds the database lock.
Result<bool> setup_pending(db::Conn& c);
// The same for the page's question, which never fails: a marker that cannot
// be read counts as not set.
bool setup_pending_or_not(db::Conn& c);

}  // namespace mq::company::detail
