// Promotion rules of the company and the active list the sale screens apply:
// the unit's commands, for the catalogue.
#pragma once

namespace mq {
namespace command {
class CommandTable;
}

namespace promotions {

void register_promotions(command::CommandTable& t);

}  // namespace promotions
}  // namespace mq
