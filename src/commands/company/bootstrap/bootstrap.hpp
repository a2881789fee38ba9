// The company settings other units read from the local tables: whether
// product costs include the tax, and the SRI payment form of invoices.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace mq { class RequestCtx; }
namespace mq::db {
class Conn;
class Database;
}  // namespace mq::db
namespace mq::command { class CommandTable; }

namespace mq::bootstrap {

// Whether the company's settings include the tax in product costs: true only
// for an integer other than 0 in row 1 of the company. No row, another
// company's row, NULL or a value of another type give false; a database
// failure is an error.
Result<bool> read_include_tax_in_cost(db::Conn& c, std::int64_t empresa_id);

// The default SRI payment form of invoices: the stored code, trimmed, when it
// is one of the eight forms; "01" otherwise. A database failure is an error.
Result<std::string> get_default_invoice_payment_code(db::Conn& c);
// The name of an SRI payment form; any text that is not one of the eight
// codes gets the name of "01".
std::string_view sri_payment_method_names(std::string_view code);

// The master-data fetch and import bootstrap_fetch runs, its answer dropped:
// how another unit has this desktop load its company again.
Result<void> refresh_bootstrap(const RequestCtx& ctx, db::Database& db);

void register_bootstrap(command::CommandTable& t);

}  // namespace mq::bootstrap
