// This desktop as the print station of one or more warehouses: its
// registration with the cloud, its profiles, the printers it publishes and
// the context of the page's realtime channel.
//
// The registration's answer is checked against the session, the orders
// warehouse and the company before the station row and its profile are written
// in one transaction. The station credential is stored protected and never
// answered; the cloud token of the realtime channel goes only to the local
// page.
#pragma once

namespace mq::command {
class CommandTable;
}

namespace mq::print_station {

void register_print_station_unit(command::CommandTable& t);

}  // namespace mq::print_station
