#include "db/product_last_sales.hpp"

#include <fmt/format.h>

#include "db/schema_scripts.hpp"

namespace mq::db {

namespace {

constexpr std::string_view kScript = "/schema/product_last_sales.sql";
constexpr std::string_view kOpen = "{{moment(";
constexpr std::string_view kClose = ")}}";

}  // namespace

std::string sale_moment_sql(std::string_view x) {
  // What follows the seconds once a fraction's digits are passed over.
  const std::string zone = fmt::format(
      "(CASE WHEN substr({0}, 20, 1) = '.' THEN ltrim(substr({0}, 21), '0123456789') ELSE substr({0}, 20) END)", x);
  // The day must be one of its month: SQLite would move 2025-02-30 on to
  // March, where the program reads no moment at all. SQLite's own reading
  // refuses the rest (an offset past 14 hours) with NULL.
  const std::string year = fmt::format("CAST(substr({0}, 1, 4) AS INTEGER)", x);
  const std::string month = fmt::format("CAST(substr({0}, 6, 2) AS INTEGER)", x);
  const std::string month_days =
      fmt::format("CASE WHEN {1} = 2 THEN 28 + ({0} % 4 = 0 AND ({0} % 100 <> 0 OR {0} % 400 = 0)) "
                  "WHEN {1} IN (4, 6, 9, 11) THEN 30 ELSE 31 END",
                  year, month);
  return fmt::format(
      "(CASE WHEN typeof({0}) = 'text' "
      "AND substr({0}, 1, 19) GLOB '[0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9][T ][0-2][0-9]:[0-5][0-9]:[0-5][0-9]' "
      "AND substr({0}, 12, 8) <> '00:00:00' AND substr({0}, 12, 2) <= '23' "
      "AND {2} BETWEEN 1 AND 12 AND CAST(substr({0}, 9, 2) AS INTEGER) BETWEEN 1 AND {3} "
      "AND (substr({0}, 20, 1) <> '.' OR length({0}) - length({1}) BETWEEN 21 AND 29) "
      "AND ({1} = 'Z' OR {1} GLOB '[+-][0-9][0-9]:[0-5][0-9]' OR length({0}) = 19) "
      "THEN julianday(substr({0}, 1, 19) || {1}) END)",
      x, zone, month, month_days);
}

std::string with_moments_written_out(std::string_view script) {
  std::string out;
  for (auto at = script.find(kOpen); at != std::string_view::npos; at = script.find(kOpen)) {
    const auto end = script.find(kClose, at);
    if (end == std::string_view::npos) break;
    out += script.substr(0, at);
    out += sale_moment_sql(script.substr(at + kOpen.size(), end - at - kOpen.size()));
    script.remove_prefix(end + kClose.size());
  }
  out += script;
  return out;
}

Result<void> keep_product_last_sales(Conn& c) {
  const auto script = TRY(schema_script(kScript));
  return c.exec(with_moments_written_out(script));
}

}  // namespace mq::db
