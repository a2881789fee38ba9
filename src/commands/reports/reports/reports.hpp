// Reports, the product movement card, the inventory badge counters and the
// dashboard. All of them only read; other units call the registration and
// the period figures the cash profit and the push share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.hpp"

namespace mq::command { class CommandTable; }
namespace mq::db { class Conn; }

namespace mq::reports {

void register_reports(command::CommandTable& t);

// The SQL text of the economic lines of a period: one row per sold line and
// per returned line (negative), ?1 the company, ?2 and ?3 the first and last
// local day. `gross_for_uncosted_lines` takes a line without stored cost at
// its gross price. The SQL functions it calls are registered on every
// connection at its opening.
std::string economic_lines_sql(bool gross_for_uncosted_lines);

struct EconomicTotals {
  double revenue = 0;
  double cost = 0;
};
// The period's revenue (the sales' totals corrected line by line, returns
// included) and cost; the database's error text on failure.
Result<EconomicTotals> query_sale_economic_cost(db::Conn& c, std::int64_t empresa_id, std::string_view from,
                                                std::string_view to);
// The refunds paid on sale returns dated in the period.
Result<double> sum_return_refunds_paid(db::Conn& c, std::int64_t empresa_id, std::string_view from,
                                       std::string_view to);

// Tests compare every answer with and without the raw-date bounds that let
// the period filters use the date indexes.
void for_test_use_date_bounds(bool on);

}  // namespace mq::reports
