// The outbox as the page watches it: how many local changes still wait for
// the cloud.
#pragma once

namespace mq::command {
class CommandTable;
}

namespace mq::push_admin {

void register_push_admin(command::CommandTable& t);

}  // namespace mq::push_admin
