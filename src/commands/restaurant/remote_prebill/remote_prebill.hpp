// The pre-bills and payment receipts the cloud sends a print station for
// orders taken elsewhere, printed on the station's cash-desk printer.
#pragma once

namespace mq::command {
class CommandTable;
}

namespace mq::remote_prebill {

void register_remote_prebill(command::CommandTable& t);

}  // namespace mq::remote_prebill
