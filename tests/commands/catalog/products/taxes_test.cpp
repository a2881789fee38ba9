/*
 * Checks that get_taxes answers the four seeded rates as exact JSON text, from the lowest rate up,
 * with no sign-in by the test.
 */
#include <gtest/gtest.h>

#include "support/shop_fixture.hpp"

namespace mq {
namespace {

class TaxesTest : public testing::ShopFixture {};

TEST_F(TaxesTest, SeededRatesLowestFirstWithoutASession) {
  EXPECT_EQ(call("get_taxes").json,
            "[{\"id\":1,\"name\":\"IVA 0%\",\"rate\":0.0},{\"id\":2,\"name\":\"IVA 5%\",\"rate\":5.0},"
            "{\"id\":3,\"name\":\"IVA 8%\",\"rate\":8.0},{\"id\":4,\"name\":\"IVA 15%\",\"rate\":15.0}]");
}

}  // namespace
}  // namespace mq
