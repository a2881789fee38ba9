// The shell's own small commands.
#pragma once

#include <string>

#include "core/json/json.hpp"

namespace mq {
namespace db { class Database; }
namespace command { class CommandTable; }

bool dev_tools_enabled();
std::string get_edition();
std::string get_sync_mode(db::Database& db);
// Every counted topic with its counter; {} before the first counted write.
json::Json get_change_versions();

void register_shell(command::CommandTable& t);

}  // namespace mq
