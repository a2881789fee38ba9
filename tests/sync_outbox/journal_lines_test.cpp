// The journal payload's line objects in both forms.
#include <gtest/gtest.h>

#include <vector>

#include "core/json/writer.hpp"
#include "sync_outbox/journal_lines.hpp"

namespace mq::sync_outbox {
namespace {

TEST(JournalLines, JournalLinesInBothForms) {
  const std::vector<JournalLine> lines = {{"Venta", 4101, 12.5, 0}, {"", -7, 0, 12.5}};
  EXPECT_EQ(json::write_value(journal_lines_described_json(lines)),
            R"([{"account_id":4101,"credit":0.0,"debit":12.5,"description":"Venta"},)"
            R"({"account_id":-7,"credit":12.5,"debit":0.0,"description":""}])");
  EXPECT_EQ(json::write_value(journal_lines_short_json(lines)),
            R"([{"account_id":4101,"credit":0.0,"debit":12.5},{"account_id":-7,"credit":12.5,"debit":0.0}])");
  EXPECT_EQ(journal_lines_short_json({}), json::Json::array());
}

}  // namespace
}  // namespace mq::sync_outbox
