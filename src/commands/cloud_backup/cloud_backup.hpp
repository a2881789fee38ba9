// Cloud backups: the package of the company database sent to the cloud, its
// upload, status and frequency, and the list and restore of the packages the
// cloud keeps. Other units reach them through the commands only.
#pragma once

namespace mq::command {
class CommandTable;
}

namespace mq::cloud_backup {

void register_cloud_backup(command::CommandTable& t);

}  // namespace mq::cloud_backup
