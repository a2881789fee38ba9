// The pull run: one run at a time through the pull gate (the page's
// pull_changes and the sales-channel adoption's pull), its preparation, the
// window scan, the product pages or the incremental catalogue, the
// reconciliation, the sales pages and the finish. Each step commits its own
// work, so a failure later in the run keeps what earlier steps stored.
// What other units call: the registration and the run; the rest is in
// operations.hpp.
//
// A failed catalogue reconciliation is only a warning of the run: it is retried
// later and never stops the sales from being pulled or made.
#pragma once

#include "core/result.hpp"

namespace mq::command { class CommandTable; }
namespace mq::db { class Database; }
namespace mq::sync_run { struct PullProgress; }

namespace mq::pull_run {

void register_pull_run(command::CommandTable& t);

// The run with the real steps; only through the gate.
Result<sync_run::PullProgress> run_pull(db::Database& db, bool force);

}  // namespace mq::pull_run
