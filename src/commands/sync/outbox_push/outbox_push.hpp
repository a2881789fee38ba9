// The outbox push: the due local changes of this desktop sent to the cloud in
// one request, each answer applied in its own transaction.
#pragma once

namespace mq::command {
class CommandTable;
}

namespace mq::outbox_push {

void register_outbox_push(command::CommandTable& t);

}  // namespace mq::outbox_push
