/*
 * Binds the command names of the print station to the functions that carry them out, each with its
 * kind and the names of its arguments.
 */
#include "commands/restaurant/print_station/operations.hpp"
#include "commands/restaurant/print_station/print_station.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::print_station {

void register_print_station_unit(command::CommandTable& t) {
  // The texts after the function name its parameters after the database, in the same order:
  // authorize_realtime_channel takes "socketId", "channelName", "kitchen". Adding or reordering a
  // parameter means changing both places.
  t.add(CMD("register_print_station",     Async, register_print_station,     "warehouseId"));
  t.add(CMD("ensure_station_profile",     Async, ensure_station_profile,     "warehouseId"));
  t.add(CMD("list_station_profiles",      Read,  list_station_profiles));
  t.add(CMD("deactivate_station_profile", Sync,  deactivate_station_profile, "warehouseId"));
  t.add(CMD("publish_station_printers",   Async, publish_station_printers));
  t.add(CMD("station_set_offline",        Async, station_set_offline).writing_nothing());
  t.add(CMD("get_realtime_context",       Async, get_realtime_context).writing_nothing());
  t.add(CMD("authorize_realtime_channel", Async, authorize_realtime_channel, "socketId", "channelName", "kitchen").writing_nothing());
  t.add(CMD("confirm_reverb_ready",       Async, confirm_reverb_ready).writing_nothing());
  // printerName and error are optional in the function, so an acknowledgement can come without
  // them.
  t.add(CMD("ack_print_job",              Async, ack_print_job,              "eventId", "status", "printerName",
            "error").writing_nothing());
}

}  // namespace mq::print_station
