// This desktop as the print station of one or more warehouses: its
// registration with the cloud, its profiles, the printers it publishes and
// the context of the page's realtime channel.
#pragma once

namespace mq::command {
class CommandTable;
}

namespace mq::print_station {

void register_print_station_unit(command::CommandTable& t);

}  // namespace mq::print_station
