// The outbox as the page watches it: how many local changes still wait for
// the cloud.
#pragma once

namespace mq::command {
class CommandTable;
}

namespace mq::sync_admin {

void register_sync_admin(command::CommandTable& t);

}  // namespace mq::sync_admin
