// A correction of a sale's own payment after a pull re-keyed it: the cloud,
// keeping the books of the payments it knows, finds it by its own id and
// applies it, whether or not another till changed its copy first; the
// correction is never refused as unknown and put back here.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "commands/sync/pull_rebase/rebase_rows.hpp"

namespace mq::testing {
namespace {

class PulledPaymentCorrectionTest : public RebaseFixture {
 protected:
  void SetUp() override {
    RebaseFixture::SetUp();
    if (HasFatalFailure()) return;
    model.keep_payment_books();
    serve_model();
  }
  // The sale's paid amount, its payment's amount and whether it is deleted.
  std::string books(const std::string& sale, const std::string& payment) {
    return text_of(fmt::format("SELECT printf('%.2f', s.paid_amount) || ' ' || printf('%.2f', p.montant) || ' ' || "
                               "(p.deleted_at IS NOT NULL) FROM sales s JOIN payment_sales p ON p.sale_local_id = "
                               "s.local_id WHERE s.local_id = '{}' AND p.local_id = '{}'",
                               sale, payment));
  }
};

struct CorrectionCase {
  const char* label;
  bool deletes;
  bool edited_in_the_cloud;  // another till made it 8.00 there, pulled before the push
  const char* here;          // the sale's paid, the payment's amount, deleted
  const char* cloud;         // the cloud's book of the payment once pushed
};

TEST_F(PulledPaymentCorrectionTest, ACorrectionOfAPaymentThePullReKeyedReachesTheCloud) {
  const CorrectionCase cases[] = {
      {"an edit", false, false, "6.00 6.00 0", "6.00"},
      {"a deletion", true, false, "0.00 10.00 1", "deleted"},
      {"an edit over a copy edited in the cloud", false, true, "6.00 6.00 0", "6.00"},
      {"a deletion over a copy edited in the cloud", true, true, "0.00 10.00 1", "deleted"},
  };
  std::int64_t remote = 800;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ++remote;
    const std::int64_t pay = remote * 10;
    const std::string sale = "remote-sale-" + std::to_string(remote);
    const std::string payment = "remote-pay-" + std::to_string(pay);
    model.holds_payment(pay, 10.0);
    ASSERT_EQ(pull_sales_page({cloud_sale(remote, 10.0, json::Json::array({cloud_payment(pay, 10.0)}))}), 1);
    ASSERT_EQ(books(sale, payment), "10.00 10.00 0");

    if (c.deletes) {
      (void)ok("delete_sale_payment", {{"paymentLocalId", payment}});
    } else {
      (void)ok("update_sale_payment",
               {{"request", {{"payment_local_id", payment}, {"payment_method_id", kCash}, {"amount", 6}}}});
    }
    const std::string event = text_of("SELECT event_id FROM sync_events ORDER BY rowid DESC LIMIT 1");
    if (c.edited_in_the_cloud) {
      model.holds_payment(pay, 8.0);
      (void)pull_sales_page({cloud_sale(remote, 8.0, json::Json::array({cloud_payment(pay, 8.0)}))});
      // The payment as corrected here stands over the cloud's edit, and the
      // sale's paid amount moves from the cloud's copy of it.
      EXPECT_EQ(books(sale, payment), c.here) << "the correction waiting here stands over the cloud's edit";
    }

    (void)pushed();
    EXPECT_EQ(event_column(event, "status") + " " + event_column(event, "error_message"), "applied NULL");
    EXPECT_EQ(model.payment_in_books(pay), c.cloud);
    EXPECT_EQ(books(sale, payment), c.here);

    // The cloud's copy as the correction left it, pulled: nothing moves.
    json::Json payments = json::Json::array();
    if (!c.deletes) payments.push_back(cloud_payment(pay, 6.0));
    (void)pull_sales_page({cloud_sale(remote, c.deletes ? 0.0 : 6.0, payments,
                                      c.deletes ? json::Json::array({pay}) : json::Json::array())});
    EXPECT_EQ(books(sale, payment), c.here) << "after the next pull";
  }
}

}  // namespace
}  // namespace mq::testing
