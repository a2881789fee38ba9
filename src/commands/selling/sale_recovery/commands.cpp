/*
 * Adds the start-up step that runs the sale event recovery.
 */
#include "commands/selling/sale_recovery/sale_recovery.hpp"
#include "core/db/database.hpp"
#include "core/failure/failure.hpp"
#include "startup/app.hpp"
#include "startup/startup_steps.hpp"

namespace mq::sale_recovery {

void register_sale_recovery_startup(startup::StartupSteps& steps) {
  steps.add({"sale_recovery", startup::StepPoint::PendingWork, [](App& app) -> Result<void> {
               // Held until the step returns, so the whole recovery runs under one lock.
               auto guard = app.database->lock();
               auto recovered = recover_dismissed_sale_events(guard);
               if (!recovered.ok()) {
                 return failure_in("[sale_recovery] No se pudo recuperar la cola", recovered.error());
               }
               // The count is dropped here, since recover_dismissed_sale_events logs it itself.
               return success();
             }});
}

}  // namespace mq::sale_recovery
