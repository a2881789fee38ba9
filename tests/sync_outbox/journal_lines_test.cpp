// The journal payload's line objects in both forms.
#include <gtest/gtest.h>

#include <vector>

#include "core/json/writer.hpp"
#include "sync_outbox/journal_lines.hpp"

namespace mq::sync_outbox {
namespace {

TEST(JournalLines, JournalLinesInBothForms) {
  // Debit comes before credit in the initialiser, while the written JSON puts its members in
  // alphabetical order. The empty last member is the local_id, which neither form writes out.
  const std::vector<JournalLine> lines = {{"Venta", 4101, 12.5, 0, ""}, {"", -7, 0, 12.5, ""}};
  // Amounts are reals, so a zero is written as 0.0 and not 0. An empty description stays as a
  // member in this form.
  EXPECT_EQ(json::write_value(journal_lines_described_json(lines)),
            R"([{"account_id":4101,"credit":0.0,"debit":12.5,"description":"Venta"},)"
            R"({"account_id":-7,"credit":12.5,"debit":0.0,"description":""}])");
  EXPECT_EQ(json::write_value(journal_lines_short_json(lines)),
            R"([{"account_id":4101,"credit":0.0,"debit":12.5},{"account_id":-7,"credit":12.5,"debit":0.0}])");
  // No lines give an empty array, not null.
  EXPECT_EQ(journal_lines_short_json({}), json::Json::array());
}

TEST(JournalLines, AStoredLineObjectGivesALineOnlyWithItsFourTypedMembers) {
  // The account must be a JSON integer within 64 signed bits: the lowest value passes,
  // 9223372036854775808 is one above the highest and fails, and 3.0 fails as a real. Debit and
  // credit may be integers or reals but not strings, and the description may be absent.
  const struct {
    const char* object;
    bool line;
  } cases[] = {
      {R"({"local_id":"l1","account_id":4101,"debit":2.5,"credit":0,"description":"Caja"})", true},
      {R"({"local_id":"l1","account_id":-9223372036854775808,"debit":0,"credit":1})", true},
      {R"({"local_id":"l1","account_id":3.0,"debit":0,"credit":1})", false},
      {R"({"local_id":"l1","account_id":9223372036854775808,"debit":0,"credit":1})", false},
      {R"({"local_id":"l1","account_id":"4101","debit":0,"credit":1})", false},
      {R"({"local_id":7,"account_id":4101,"debit":0,"credit":1})", false},
      {R"({"local_id":"l1","account_id":4101,"debit":"0","credit":1})", false},
      {R"({"local_id":"l1","account_id":4101,"debit":0})", false},
      {R"(["l1",4101,0,1])", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(journal_line_from_json(json::Json::parse(c.object)).has_value(), c.line) << c.object;
  }
  const auto line =
      journal_line_from_json(json::Json::parse(R"({"local_id":"l2","account_id":12,"debit":1.25,"credit":0.5,)"
                                               R"("description":null})"))
          .value();
  EXPECT_EQ(line.local_id, "l2");
  EXPECT_EQ(line.account_id, 12);
  // 1.25 and 0.5 are exact in binary, so plain equality holds.
  EXPECT_EQ(line.debit, 1.25);
  EXPECT_EQ(line.credit, 0.5);
  EXPECT_EQ(line.description, "") << "a description that is no string reads as empty";
}

}  // namespace
}  // namespace mq::sync_outbox
