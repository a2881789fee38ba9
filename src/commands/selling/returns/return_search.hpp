// The return screen's reads: the sales a return may be made of, and one sale
// with what each of its lines still allows to return. Read-only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/selling/returns/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
}  // namespace mq::db

namespace mq::returns {

// Up to 50 live sales of the session's company, newest first, whose number,
// local id or client name contains the trimmed query (LIKE: ASCII letters
// without case, "%" and "_" as typed wildcards). A blank query lists the
// newest. Sales of any origin, type or return state are listed.
Result<std::vector<ReturnableSaleRow>> search_returnable_sales(const RequestCtx& ctx, db::Conn& c,
                                                               std::string_view query);

// The sale with its lines in the database's order, each with the quantity
// already returned from that line and what is left, never below 0, by the
// rule of returnable.hpp. A sale collected by PedidosYa is refused.
Result<SaleForReturn> load_sale_for_return(const RequestCtx& ctx, db::Conn& c, std::string_view sale_local_id);

Result<std::vector<ReturnableSaleRow>> search_sales_for_return(const RequestCtx& ctx, db::Database& db,
                                                               std::string query);
Result<SaleForReturn> get_sale_for_return(const RequestCtx& ctx, db::Database& db, std::string sale_local_id);

// The statements behind the two reads, for the benchmark's plain-SQLite baseline.
std::string_view returnable_sales_sql();
std::string_view returnable_lines_sql();

}  // namespace mq::returns
