// Commands whose answers are constants of this build, and the change-counter
// snapshot the page polls.
#include "commands/company/program_info/operations.hpp"

#include "change_counters/change_counters.hpp"
#include "config/build_config.hpp"

namespace mq {

bool dev_tools_enabled() { return false; }

std::string get_edition() { return std::string(config::kEdition); }

// This edition always works offline; the database is taken only because the
// page's contract names it.
std::string get_sync_mode(db::Database&) { return "offline"; }

json::Json get_change_versions() {
  json::Json out = json::Json::object();
  for (const auto& [topic, counter] : change_counters::change_versions_snapshot()) {
    out[std::string(topic)] = counter;
  }
  return out;
}

}  // namespace mq
