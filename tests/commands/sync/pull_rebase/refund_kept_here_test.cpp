// A refund added or taken back on a return the cloud will never hear of (its
// creation never written, or given up) moves the pulled sale's paid amount
// here alone: the pull lays it back over the cloud's figure, which never
// took it, whether the cloud's copy is unchanged or another till paid since.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

#include "commands/sync/pull_rebase/rebase_rows.hpp"

namespace mq::testing {
namespace {

using RefundKeptHereTest = RebaseFixture;

struct KeptRefundCase {
  const char* label;
  bool takes_back;     // the refund of 1.00 made earlier is removed, else one of 1.50 added
  const char* creation;  // the return's creation event's status, "" when never written
  const char* made;      // the sale's paid amount after the command, and after a pull of the unchanged copy
  const char* after_cloud;  // after a pull where another till paid 5.00 more
};

TEST_F(RefundKeptHereTest, ARefundOnAReturnTheCloudNeverHearsOfStandsThroughThePull) {
  const KeptRefundCase cases[] = {
      {"a refund, the return never sent", false, "", "8.50", "13.50"},
      {"a refund, the return refused for good", false, "failed_permanent", "8.50", "13.50"},
      {"a refund taken back, the return never sent", true, "", "10.00", "15.00"},
      {"a refund taken back, the return dismissed", true, "dismissed", "10.00", "15.00"},
  };
  std::int64_t remote = 600;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ++remote;
    const std::string sale = "remote-sale-" + std::to_string(remote);
    const std::string ret = sale + "-r";
    const auto cloud_copy = [&](double paid) {
      Json payments = Json::array({cloud_payment(remote * 10, 10.0)});
      if (paid > 10) payments.push_back(cloud_payment(remote * 10 + 1, paid - 10));
      return cloud_sale(remote, paid, payments);
    };
    const auto paid = [&] { return text_of("SELECT printf('%.2f', paid_amount) FROM sales WHERE local_id = '" + sale + "'"); };
    ASSERT_EQ(pull_sales_page({cloud_copy(10)}), 1);
    add_return(ret.c_str(), 3.0, nullptr, "2026-05-01T10:00:00+00:00", kUser);
    exec(fmt::format("UPDATE sale_returns_local SET sale_local_id = '{}' WHERE local_id = '{}'", sale, ret));
    if (*c.creation) queue_row({.id = ret + "-ev", .type = "sale_return.created", .entity = ret, .status = c.creation});
    if (c.takes_back) {
      add_refund((ret + "p").c_str(), ret.c_str(), 1.0, kCash, nullptr, "2026-05-01T10:00:00+00:00");
      exec(fmt::format("UPDATE payment_sale_returns_local SET sale_paid_taken = 1 WHERE local_id = '{}p'; UPDATE "
                       "sales SET paid_amount = 9 WHERE local_id = '{}'",
                       ret, sale));
      ASSERT_EQ(pull_sales_page({cloud_copy(10)}), 1);
      ASSERT_EQ(paid(), "9.00") << "the refund made earlier stands over the cloud's figure";
    }
    const std::string last_event = text_of("SELECT COALESCE(MAX(rowid), 0) FROM sync_events");

    if (c.takes_back) {
      (void)ok("delete_sale_return_payment", {{"paymentLocalId", ret + "p"}});
    } else {
      (void)ok("add_sale_return_payment",
               {{"request", {{"sale_return_local_id", ret}, {"payment_method_id", kCash}, {"amount", 1.5}}}});
    }
    EXPECT_EQ(paid(), c.made);
    EXPECT_EQ(text_of("SELECT COUNT(*) FROM sync_events WHERE rowid > " + last_event), "0")
        << "nothing tells the cloud of a return it never holds";

    ASSERT_EQ(pull_sales_page({cloud_copy(10)}), 1);
    EXPECT_EQ(paid(), c.made) << "the cloud's copy unchanged";
    ASSERT_EQ(pull_sales_page({cloud_copy(15)}), 1);
    EXPECT_EQ(paid(), c.after_cloud) << "another till paid since";
  }
}

}  // namespace
}  // namespace mq::testing
