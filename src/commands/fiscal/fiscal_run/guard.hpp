// The per-document guard inside the unit: the emission and status-check
// runs are built on it.
#pragma once

#include <functional>
#include <string_view>

#include "commands/fiscal/fiscal_run/fiscal_run.hpp"

namespace mq::fiscal_run {

// Runs `operation` at most once, holding the document's lock, after the
// session check; an identical running request is joined instead. The
// session is checked again before the answer is handed back, and a change
// replaces even a success. `operation` takes the database lock itself.
FiscalOutcome run_fiscal_operation(const RequestCtx& ctx, db::Database& db, FiscalTable table,
                                   std::string_view local_id, const FiscalOperationKind& kind,
                                   const std::function<FiscalOutcome()>& operation);

}  // namespace mq::fiscal_run
