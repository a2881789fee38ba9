// Cloud backups: the package of the company database sent to the cloud, its
// upload, status and frequency, and the list and restore of the packages the
// cloud keeps. Other units reach them through the commands only.
#pragma once

namespace mq::command {
class CommandTable;
}
namespace mq::startup {
class StartupSteps;
}

namespace mq::cloud_backup {

void register_cloud_backup(command::CommandTable& t);
// At the start, the working folders of packages and restores a killed run
// left behind go.
void register_cloud_backup_startup(startup::StartupSteps& steps);

}  // namespace mq::cloud_backup
