// The page and size bounds of the quotation and return lists, over three
// rows that the list shows newest first.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/json/json.hpp"

namespace mq::testing {

// `fetch` answers the list's page for a page and size as sent; `rows_key`
// holds its rows.
inline void expect_list_page_bounds(const std::function<json::Json(int page, int per_page)>& fetch,
                                    const std::string& rows_key, const std::vector<std::string>& newest_first) {
  ASSERT_EQ(newest_first.size(), 3u);
  struct Case {
    int page;
    int per_page;
    int used_page;
    int used_size;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {0, 0, 1, 1, {newest_first[0]}},
      {-4, 2, 1, 2, {newest_first[0], newest_first[1]}},
      {2, 2, 2, 2, {newest_first[2]}},
      {9, 500, 9, 100, {}},
      {1, -1, 1, 1, {newest_first[0]}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.page) + " of " + std::to_string(c.per_page));
    const json::Json p = fetch(c.page, c.per_page);
    EXPECT_EQ(p.at("page"), c.used_page);
    EXPECT_EQ(p.at("per_page"), c.used_size);
    EXPECT_EQ(p.at("total"), 3);
    std::vector<std::string> ids;
    for (const auto& row : p.at(rows_key)) ids.push_back(row.at("local_id"));
    EXPECT_EQ(ids, c.ids);
  }
}

}  // namespace mq::testing
