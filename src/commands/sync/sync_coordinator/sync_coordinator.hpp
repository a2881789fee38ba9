// The coordinated sync run as the page sees it: the stored progress record
// of the current sign-in scope, and the start this program refuses.
#pragma once

namespace mq::command {
class CommandTable;
}

namespace mq::sync_coordinator {

void register_sync_coordinator(command::CommandTable& t);

}  // namespace mq::sync_coordinator
