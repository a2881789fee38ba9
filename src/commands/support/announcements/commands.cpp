#include "commands/support/announcements/announcements.hpp"
#include "commands/support/announcements/operations.hpp"
#include "core/command/lan_step.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::announcements {
namespace {

// A terminal reads and marks only under its user's LAN session: without one
// it would act as nobody, or as the server's own user.
template <command::LanHandler Step>
Result<json::Json> lan_announcement_step(const command::LanCall& call) {
  if (!call.has_session) return Error{"Inicia sesión para consultar los avisos."};
  return Step(call);
}

}  // namespace

void register_announcements(command::CommandTable& t) {
  t.add(CMD("get_desktop_announcements",      Read, get_desktop_announcements));
  t.add(CMD("mark_desktop_announcement_read", Sync, mark_desktop_announcement_read, "revision", "sessionKey"));

  using command::lan_record_step;
  t.add_lan({"get_desktop_announcements",
             &lan_announcement_step<&lan_record_step<&get_desktop_announcements>>});
  t.add_lan({"mark_desktop_announcement_read",
             &lan_announcement_step<&lan_record_step<&mark_desktop_announcement_read, "revision", "sessionKey">>});
}

}  // namespace mq::announcements
