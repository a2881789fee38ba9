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
  // The date and time written back from their julian day must be the text
  // itself: SQLite reads 2025-02-30 as a day of March and 24:00 as the next
  // day, where the program reads no moment at all. SQLite's own reading
  // refuses the rest (a 60th second, an offset past 14 hours) with NULL.
  return fmt::format(
      "(CASE WHEN typeof({0}) = 'text' AND substr({0}, 12, 8) <> '00:00:00' "
      "AND strftime('%Y-%m-%dT%H:%M:%S', julianday(substr({0}, 1, 19))) = replace(substr({0}, 1, 19), ' ', 'T') "
      "AND (substr({0}, 20, 1) <> '.' OR length({0}) - length({1}) > 20) "
      "AND ({1} = 'Z' OR {1} GLOB '[+-][0-9][0-9]:[0-5][0-9]' OR length({0}) = 19) "
      "THEN julianday(substr({0}, 1, 19) || {1}) END)",
      x, zone);
}

namespace {

// `script` with every {{moment(x)}} written out.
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

}  // namespace

Result<void> keep_product_last_sales(Conn& c) {
  const auto script = TRY(schema_script(kScript));
  return c.exec(with_moments_written_out(script));
}

}  // namespace mq::db
