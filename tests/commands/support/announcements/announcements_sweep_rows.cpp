// The fault sweep's rows of announcements: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "support/fault_sweep.hpp"

MQ_FAULT_SWEEP_ROWS(announcements) {
  return {
    {"mark_desktop_announcement_read",
     {{"revision", std::string(64, 'a')},
      {"sessionKey", "desktop_announcement_reads.v1.1.7." +
                         sha256sum_of("0f0e0d0c-0b0a-4000-8000-000000000001")}},
     [this] { announcements_notice(); }},
  };
}
