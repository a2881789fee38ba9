// Texts this desktop gives a sale the pull brought, which the cloud's copy
// may not hold yet: the ticket number its first print gives it and the note
// of its fiscal answer. A pull of a copy without them keeps them; a copy
// with its own lays that one.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <string>

#include "commands/sync/pull_rebase/rebase_rows.hpp"

namespace mq::testing {
namespace {

class PulledSaleOwnTextsTest : public RebaseFixture {
 protected:
  // A pulled sale names no seller of this till.
  void SetUp() override {
    RebaseFixture::SetUp();
    if (HasFatalFailure()) return;
    grant({"record_view"});
  }
};

struct OwnTextCase {
  const char* column;
  std::function<void(PulledSaleOwnTextsTest&, const std::string&)> give;  // how the desktop gives it
  const char* given;
};

TEST_F(PulledSaleOwnTextsTest, APullWithoutTheTextKeepsItAndTheCloudsOwnIsLaid) {
  const OwnTextCase cases[] = {
      {"remote_ref",
       [](PulledSaleOwnTextsTest& t, const std::string& sale) {
         (void)t.ok("build_sale_ticket_html", {{"saleLocalId", sale}});
       },
       "00001"},
      {"infofactura",
       [](PulledSaleOwnTextsTest& t, const std::string& sale) {
         t.exec("UPDATE sales SET infofactura = 'AUTORIZADO' WHERE local_id = '" + sale + "'");
       },
       "AUTORIZADO"},
  };
  std::int64_t id = 60;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    ++id;
    seed(RebasedKind::PulledSale, id);
    const std::string sale = "remote-sale-" + std::to_string(id);
    const auto stored = [&] {
      return text_of(fmt::format("SELECT COALESCE({}, 'NULL') FROM sales WHERE local_id = '{}'", c.column, sale));
    };
    ASSERT_EQ(stored(), "NULL");
    c.give(*this, sale);
    ASSERT_EQ(stored(), c.given);

    pull(RebasedKind::PulledSale, id, false);
    EXPECT_EQ(stored(), c.given) << "the cloud's unchanged copy has none";

    Json copy = sale_record(id, false);
    copy[c.column] = "00077";
    EXPECT_GE(pull_sales_page({copy}), 0);
    EXPECT_EQ(stored(), "00077") << "the cloud's own text";
  }
}

}  // namespace
}  // namespace mq::testing
