// The wordings of the push and of its answers' application, and the refusal
// of a batch without a device identity.
#include <gtest/gtest.h>

#include "sync_outbox/push_errors.hpp"

namespace mq::sync_outbox {
namespace {

TEST(PushErrors, WordingsKeepTheLowerErrorAfterThem) {
  const Error cause{"database is locked", ErrorKind::Busy};
  struct Case {
    Error (*wrap)(const Error&);
    const char* expect;
  };
  const Case cases[] = {
      {unreadable_event_error, "Evento local ilegible: database is locked"},
      {plain_error, "Error: database is locked"},
      {event_query_error, "Error consultando eventos: database is locked"},
  };
  for (const auto& c : cases) {
    const Error e = c.wrap(cause);
    EXPECT_EQ(e.message, c.expect);
    EXPECT_EQ(e.kind, ErrorKind::Busy);
  }
  EXPECT_EQ(require_event_device_id(std::nullopt).error().message,
            "La outbox no conserva la identidad de su equipo; se mantiene pendiente.");
  EXPECT_EQ(*require_event_device_id("dev-1"), "dev-1");
}

}  // namespace
}  // namespace mq::sync_outbox
