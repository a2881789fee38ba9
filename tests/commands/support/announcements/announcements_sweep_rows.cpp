// The fault sweep's rows of announcements: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/support/announcements/announcements_sweep_fixture.hpp"

MQ_FAULT_SWEEP_ROWS(announcements) {
  return {
    {"mark_desktop_announcement_read",
     {{"revision", std::string(64, 'a')},
      {"sessionKey", "desktop_announcement_reads.v1.1.7." +
                         sha256sum_of("0f0e0d0c-0b0a-4000-8000-000000000001")}},
     [this] { AnnouncementsSweep::notice(*this); }},
  };
}

// The commands of announcements that only read, each with the rows it answers on.
MQ_FAULT_SWEEP_READERS(announcements) {
  return {
    // announcements
    {"get_desktop_announcements", Json::object(), [this] { AnnouncementsSweep::notice(*this); }},
  };
}
