// The stock has one writer: no statement anywhere in the program's sources
// but the owner's writes a figure of product_warehouses_local, so the
// conversion, the bound and the holds cannot be passed by.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/file_text.hpp"

namespace mq {
namespace {

namespace fs = std::filesystem;

// The file's text with adjacent string literals joined, so a statement
// split over lines ("UPDATE " "product_warehouses_local ...") reads whole.
std::string joined_literals(const fs::path& file) {
  static const std::regex kContinuation(R"re("\s*")re");
  return std::regex_replace(testing::file_text(file), kContinuation, "");
}

// Every file under `root` that writes a stock figure, relative to it.
std::vector<std::string> stock_writers(const fs::path& root) {
  static const std::regex kWrite(
      R"re(\b(INSERT(\s+OR\s+\w+)?\s+INTO|REPLACE\s+INTO|UPDATE(\s+OR\s+\w+)?|DELETE\s+FROM)\s+product_warehouses_local\b)re",
      std::regex::icase);
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".hpp" && ext != ".sql") continue;
    if (std::regex_search(joined_literals(entry.path()), kWrite)) {
      found.push_back(fs::relative(entry.path(), root).generic_string());
    }
  }
  return found;
}

TEST(StockOwner, NoStatementOutsideTheOwnerWritesAStockFigure) {
  EXPECT_EQ(stock_writers(fs::path(MQ_SOURCE_DIR) / "src"),
            std::vector<std::string>{"commands/catalog/inventory/stock_owner.cpp"});
}

// The scan itself sees the spellings a writer could use.
TEST(StockOwner, TheScanSeesEverySpellingOfAWrite) {
  const fs::path folder = fs::temp_directory_path() / ("mq_stock_owner_scan_" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"x("UPDATE product_warehouses_local SET qte = 1")x", true},
      {"\"INSERT OR REPLACE INTO \"\n    \"product_warehouses_local (product_id) VALUES (1)\"", true},
      {R"x("insert into product_warehouses_local VALUES (1)")x", true},
      {R"x("DELETE FROM product_warehouses_local WHERE 1")x", true},
      {R"x("SELECT qte FROM product_warehouses_local")x", false},
      {R"x("UPDATE product_warehouses_local_copy SET qte = 1")x", false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::ofstream(folder / ("case" + std::to_string(i) + ".cpp")) << cases[i].first;
  }
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (cases[i].second) expected.push_back("case" + std::to_string(i) + ".cpp");
  }
  std::vector<std::string> seen = stock_writers(folder);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, expected);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace mq
