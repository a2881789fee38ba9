// The sync status call: whether this desktop is in contact with the cloud,
// the settings the cloud sets for it, and the readiness handshake that
// travels with the request.
#pragma once

namespace mq::command {
class CommandTable;
}

namespace mq::sync {

void register_sync(command::CommandTable& t);

}  // namespace mq::sync
