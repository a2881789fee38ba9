// The costs a pulled sale's new lines keep from the lines they replace:
// which stored line a pulled one continues, when none can be told apart,
// and the returns that follow the line they were made from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/catalog/sale_line_cost/sale_line_cost.hpp"
#include "commands/sync/pull_sync/pulled_section_fixture.hpp"

namespace mq::testing {
namespace {

using json::Json;

// Each case works on one sale 'S' and one return 'R' made from it, both of empresa 7. The sale's
// lines and the return's line are stored by the test itself, so the cases can share these two
// header rows.
class PulledLineCostTest : public PulledSectionFixture {
 protected:
  void SetUp() override {
    PulledSectionFixture::SetUp();
    run_sql("INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, updated_at) "
            "VALUES ('S', 7, 3, 1, 1, 'x', 'x', 'x');"
            "INSERT INTO sale_returns_local (local_id, empresa_id, user_id, warehouse_id, sale_local_id, client_id, "
            "date, created_at, updated_at) VALUES ('R', 7, 3, 1, 'S', 1, 'x', 'x', 'x')");
  }
  // Stores the old lines ("id|remote or NULL|unit_cost|line_cost or NULL"),
  // takes the pool, replaces them with the pulled lines and answers each new
  // line's "unit_cost|line_cost|line_cost_quantity|includes_tax".
  std::vector<std::string> replace(const std::vector<std::string>& old_lines, const Json& pulled) {
    // The parts are pasted into the SQL as they stand, so "NULL" becomes an SQL NULL and not a
    // text. Every old line gets quantity 2, price 5, covered quantity 2 and the tax flag 1;
    // "a|NULL|1.5|3" is therefore a local line that reads back as "1.5|3.0|2.0|1".
    for (const auto& line : old_lines) {
      const auto parts = split(line);
      run_sql("INSERT INTO sale_details (local_id, sale_local_id, remote_id, empresa_id, product_id, quantity, "
              "unit_price, unit_cost, total, total_price, line_cost, line_cost_quantity, line_cost_includes_tax, "
              "created_at, updated_at) VALUES ('" + parts[0] + "','S'," + parts[1] + ",7,100,2,5," + parts[2] +
              ",10,10," + parts[3] + ",2,1,'x','x')");
    }
    // One lock covers the whole exchange. The pool has to be taken before the DELETE, because
    // afterwards the old lines are no longer there to read costs from.
    auto guard = database().lock();
    auto pool = sale_line_cost::backfill_sale_line_costs(guard.conn(), 7, "S");
    // A failure comes back as a list holding only its message, so the caller's comparison fails
    // and prints the reason.
    if (!pool.ok()) return {pool.error().message};
    exec(guard.conn(), "DELETE FROM sale_details");
    int n = 0;
    for (const auto& line : pulled) {
      const std::string id = "new-" + std::to_string(++n);
      // The new row is stored without any cost column. What is read back for it as a cost was put
      // there by the pool, and "0.0|-|-|-" stands for a line that got none.
      exec(guard.conn(), "INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, quantity, "
                         "unit_price, total, total_price, created_at, updated_at) VALUES ('" + id +
                             "','S',7,100,2,5,10,10,'x','x')");
      // The same pool serves every pulled line of the case, so a stored line used by the first is
      // no longer on offer to the second.
      const auto applied = sale_line_cost::apply_pulled_line_costs(*pool, guard.conn(), 7, "S", id, line);
      if (!applied.ok()) return {applied.error().message};
    }
    // Sorting by local_id gives the order of the pulled lines up to nine of them; "new-10" would
    // sort before "new-2".
    return rows(guard.conn(),
                "SELECT unit_cost, IFNULL(line_cost,'-'), IFNULL(line_cost_quantity,'-'), "
                "IFNULL(line_cost_includes_tax,'-') FROM sale_details ORDER BY local_id");
  }
  // Starts with one empty part, so an empty text gives one part and a bar at the end gives a last
  // empty one. Four parts need three bars, and replace() reads four.
  static std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out(1);
    for (const char ch : text) {
      if (ch == '|') {
        out.emplace_back();
      } else {
        out.back().push_back(ch);
      }
    }
    return out;
  }
  void returned_from(const std::string& line) {
    run_sql("INSERT INTO sale_return_details_local (local_id, sale_return_local_id, product_id, unit_price, total, "
            "created_at, updated_at, sale_detail_local_id) VALUES ('RL','R',100,5,5,'x','x','" + line + "')");
  }
  std::string return_line() { return dump("SELECT sale_detail_local_id FROM sale_return_details_local").at(0); }
};

// A return's link and a cost are settled apart. With two alike lines of one cost, the cost is
// certain but the source line is not, so the return stays on "a". With the same remote_id but unit
// cost 1.6 against 1.5, the line is certain and the return moves to "new-1", while the old cost is
// not carried over.
TEST_F(PulledLineCostTest, APulledLineKeepsTheCostOfTheLineItContinues) {
  const Json plain{{"product_id", 100}, {"quantity", 2}, {"unit_price", 5}};
  Json by_id = plain;
  by_id["remote_id"] = 5;
  Json by_id_other_cost = by_id;
  by_id_other_cost["unit_cost"] = 1.6;
  Json sent_cost = by_id;
  sent_cost["line_cost"] = "12.5";
  sent_cost["line_cost_includes_tax"] = "1";
  Json unreadable_cost = plain;
  unreadable_cost["line_cost"] = "doce";
  const struct {
    const char* label;
    std::vector<std::string> old_lines;
    Json pulled;
    std::vector<std::string> costs;
    std::string return_line;
  } cases[] = {
      {"one local line like it", {"a|NULL|1.5|3"}, Json::array({plain}), {"1.5|3.0|2.0|1"}, "new-1"},
      {"two alike with one cost: the cost, but no return moved", {"a|NULL|1.5|3", "b|NULL|1.5|3"},
       Json::array({plain}), {"1.5|3.0|2.0|1"}, "a"},
      {"two alike with different costs: nothing told apart", {"a|NULL|1.5|3", "b|NULL|1.5|4"},
       Json::array({plain}), {"0.0|-|-|-"}, "a"},
      {"the same remote line", {"a|5|1.5|3", "b|NULL|9|9"}, Json::array({by_id}), {"1.5|3.0|2.0|1"}, "new-1"},
      {"the remote line at another unit cost: return moved, cost not", {"a|5|1.5|3"},
       Json::array({by_id_other_cost}), {"0.0|-|-|-"}, "new-1"},
      {"a stored line serves once", {"a|5|1.5|3"}, Json::array({by_id, by_id}),
       {"1.5|3.0|2.0|1", "0.0|-|-|-"}, "new-1"},
      {"the cloud's own cost as text wins", {"a|5|1.5|3"}, Json::array({sent_cost}), {"0.0|12.5|2.0|1"}, "new-1"},
      {"a cost text that is no number is none", {"a|NULL|1.5|3"}, Json::array({unreadable_cost}),
       {"1.5|3.0|2.0|1"}, "new-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    run_sql("DELETE FROM sale_return_details_local; DELETE FROM sale_details");
    // The return line points at "a" before replace() stores that line. Afterwards it reads "new-1"
    // if the link was moved, or still "a", a line deleted by then, if it was not.
    returned_from("a");
    EXPECT_EQ(replace(c.old_lines, c.pulled), c.costs);
    EXPECT_EQ(return_line(), c.return_line);
  }
}

}  // namespace
}  // namespace mq::testing
