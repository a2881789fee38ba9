// The shell's own small commands: the unit's operations, for its binding
// table.
#pragma once

#include <string>

#include "core/json/json.hpp"

namespace mq {
namespace db { class Database; }

bool dev_tools_enabled();
std::string get_edition();
std::string get_sync_mode(db::Database& db);
// Every counted topic with its counter; {} before the first counted write.
json::Json get_change_versions();

}  // namespace mq
