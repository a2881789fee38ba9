// Sale events the cloud dismissed with the known "Unknown column
// 'is_default'" push failure, put back into the outbox at every start and by
// the self-repair, so that the next push sends the sale and its later events.
#pragma once

#include <cstdint>

#include "core/result.hpp"

namespace mq {
namespace db { class Guard; }
namespace startup { class StartupSteps; }
}  // namespace mq

namespace mq::sale_recovery {

// Requeues the dismissed events of this device's stranded sales of the
// signed-in company (sync_outbox/sale_requeue.hpp) and answers how many were
// put back. No sign-in row or no device id: 0. Works inside a savepoint of
// its own (an IMMEDIATE transaction when none is open): both updates or
// neither. Logs "[sale_recovery] Eventos recuperados: N" on success; a
// failure answers the engine's text and logs nothing.
Result<std::int64_t> recover_dismissed_sale_events(db::Guard& guard);

// The programs' start-up step (at their pending work, under the database
// lock): a failure is logged as "[sale_recovery] No se pudo recuperar la
// cola: …" and the start-up goes on.
void register_sale_recovery_startup(startup::StartupSteps& steps);

}  // namespace mq::sale_recovery
