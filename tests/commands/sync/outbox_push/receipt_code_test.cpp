// The receipt types a pushed sale may carry to the cloud.
#include <gtest/gtest.h>

#include "commands/sync/outbox_push/operations.hpp"

namespace mq::outbox_push {
namespace {

TEST(ReceiptCode, OnlyTheFiveTwoDigitCodesAreKnown) {
  for (const char* known : {"00", "01", "02", "03", "04"}) EXPECT_TRUE(is_known_receipt_code(known)) << known;
  for (const char* unknown : {"05", "0", "001", "", "10", " 1", "0a", "-1"}) {
    EXPECT_FALSE(is_known_receipt_code(unknown)) << unknown;
  }
}

}  // namespace
}  // namespace mq::outbox_push
