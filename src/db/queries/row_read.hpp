// Reading one row of a single-statement query with the strict column kinds
// the shared queries promise: a value of another kind, or a NULL where a
// value is required, is a read error; a statement that finds no row gives
// the no-rows error (kind NotFound), which each caller maps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/db/conn.hpp"
#include "core/result.hpp"

namespace mq::db {

Error no_rows_error();

Result<std::string> read_text(const Stmt& s, int col);
Result<std::optional<std::string>> read_opt_text(const Stmt& s, int col);
Result<std::int64_t> read_int(const Stmt& s, int col);
Result<std::optional<std::int64_t>> read_opt_int(const Stmt& s, int col);
Result<std::int32_t> read_int32(const Stmt& s, int col);
Result<double> read_real(const Stmt& s, int col);
// An integer that is true when not 0.
Result<bool> read_flag(const Stmt& s, int col);

// Prepares `sql`, binds the values to ?1, ?2 … in order and steps once. The
// statement is positioned on the first row, or the no-rows error.
template <class... Values>
Result<Stmt> query_row(Conn& c, std::string_view sql, const Values&... values) {
  auto stmt = TRY(c.prepare(sql));
  int index = 0;
  (stmt.bind(++index, values), ...);
  if (!TRY(stmt.step())) return no_rows_error();
  return stmt;
}

}  // namespace mq::db
