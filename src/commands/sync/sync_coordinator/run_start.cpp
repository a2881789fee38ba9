// The start of a coordinated run, which this program does not offer.
#include "commands/sync/sync_coordinator/operations.hpp"

namespace mq::sync_coordinator {

Result<SyncRunStatus> sync_run_start(std::optional<bool> /*manual*/) {
  return Error{"La sincronización coordinada no está disponible en esta versión."};
}

}  // namespace mq::sync_coordinator
