// Inside the rollback unit: the hooks in force (set_rollback_hooks).
#pragma once

#include "commands/support/rollback/rollback.hpp"

namespace mq {

RollbackHooks rollback_hooks();

}  // namespace mq
