// Values the cloud sends that the desktop takes only in forms it knows.
#include "commands/company/bootstrap/operations.hpp"

namespace mq::bootstrap {

std::optional<std::string> accepted_sync_strategy(const std::optional<std::string>& strategy) {
  if (strategy && (*strategy == "incremental_v2" || *strategy == "incremental_v2_shadow")) return strategy;
  return std::nullopt;
}

std::string default_ruc_selector() { return "ruc_selector"; }

}  // namespace mq::bootstrap
