#include "commands/backup/backup.hpp"
#include "commands/backup/operations.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq {

void register_backup(command::CommandTable& t) {
  using namespace backup;
  t.add(CMD("get_app_config",   Sync, get_app_config));
  t.add(CMD("save_app_config",  Sync, save_app_config,  "items"));
  t.add(CMD("frontend_log",     Sync, frontend_log,     "level", "message"));
  t.add(CMD("read_recent_logs", Sync, read_recent_logs, "lines"));
  t.add(CMD("get_logs_path",    Sync, get_logs_path));
  t.add(CMD("open_logs_folder", Sync, open_logs_folder));
}

}  // namespace mq
