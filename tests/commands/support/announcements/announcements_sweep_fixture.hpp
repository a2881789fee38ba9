// The fault sweep's set-ups of the announcements rows, over the sweep's fixture: the
// unit's rows and readers call them (tests/support/fault_sweep.hpp runs them).
#pragma once

#include <string>

#include "announcement_cache/announcement_cache.hpp"
#include "support/fault_sweep.hpp"

namespace mq::testing {

struct AnnouncementsUnit;
template <>
struct SweepSetups<AnnouncementsUnit> {
  // A current notice of revision "aa…a" for the company, readable by the user.
  static void notice(FaultSweep& s) {
    s.grant({"announcements_view"});
    const Json notice{{"desktop_announcement",
                       {{"id", 1}, {"revision", std::string(64, 'a')}, {"title", "Aviso"}, {"body", "Texto"},
                        {"action_label", "Ver"}, {"action_url", nullptr}, {"image_url", nullptr},
                        {"expires_on", "2027-01-01"}, {"expires_at", "2027-01-01T00:00:00Z"}}}};
    auto guard = s.database().lock();
    ASSERT_TRUE(announcement_cache::store_delivered_announcement(guard.conn(), FaultSweep::kCompany, notice).ok());
  }
};
using AnnouncementsSweep = SweepSetups<AnnouncementsUnit>;

}  // namespace mq::testing
