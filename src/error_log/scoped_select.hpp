// The company-scoped read of a table's newest rows that the support exports
// share. Table names, column lists and conditions come from the callers' own
// code, never from outside input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mq::db { class Conn; }

namespace mq::error_log {

// "empresa_id=<id>" when the table has a column named exactly "empresa_id";
// "1=1" otherwise, for a table that does not exist, and on any error. The
// caller holds the database lock.
std::string company_scope_clause(db::Conn& c, std::string_view table, std::int64_t company_id);

// "SELECT <columns> FROM <table> WHERE <scope> AND (<condition>) ORDER BY
// rowid DESC LIMIT <limit>".
std::string scoped_select_sql(db::Conn& c, std::string_view table, std::string_view columns,
                              std::string_view condition, std::int64_t limit, std::int64_t company_id);

}  // namespace mq::error_log
