// The short human reference of a sale (`sales.remote_ref`): the next number of
// a local sequence kept in app_meta under "next_sale_ref", which always holds
// the next number to hand out. References received from elsewhere raise the
// sequence so that a local number never repeats one in use.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/sales/sale_rows.hpp"
#include "core/db/conn.hpp"
#include "core/result.hpp"

namespace mq::command {
class CommandTable;
}
namespace mq::startup {
class StartupSteps;
}

namespace mq::sales {

// The sent reference unchanged when it is usable (not blank, not starting
// with "#"); none when a new one must be allocated.
std::optional<std::string> usable_sale_ref(const std::optional<std::string>& ref);

// The next reference, zero-padded to five digits, already recorded as used.
// Runs on the caller's connection under its lock; writes one row.
Result<std::string> allocate_sale_ref(db::Conn& c, std::string_view now);

// Records that a numeric reference received from elsewhere is in use; never
// lowers the sequence. A reference that is not a run of digits changes nothing.
Result<void> advance_next_sale_ref(db::Conn& c, std::string_view ref, std::string_view now);

// sale_is_service and sale_economic_cost, for the cost reports' SQL.
Result<void> register_sale_cost_functions(db::Conn& c);

void register_sales(command::CommandTable& t);
// Has every connection the program opens get the sale cost functions.
void register_sales_sql_functions(startup::StartupSteps& steps);

}  // namespace mq::sales
