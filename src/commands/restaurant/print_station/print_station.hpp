// This desktop as the print station of one or more warehouses: its
// registration with the cloud, its profiles, the printers it publishes and
// the context of the page's realtime channel.
//
// The registration's answer is checked against the session and the orders
// warehouse of the time it was asked, then the current-station row and its
// profile are written in one transaction. The station credential is stored
// protected and never answered; the realtime context carries the cloud
// access token to this desktop's own page only, never to a terminal.
#pragma once

namespace mq::command {
class CommandTable;
}

namespace mq::print_station {

void register_print_station_unit(command::CommandTable& t);

}  // namespace mq::print_station
