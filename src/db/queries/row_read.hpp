// Reading one row of a single-statement query with the strict column kinds
// the shared queries promise: a value of another kind, or a NULL where a
// value is required, is a read error; a statement that finds no row gives
// the no-rows error (kind NotFound), which each caller maps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/db/conn.hpp"
#include "core/money/money.hpp"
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
// An INTEGER (as a double) or a REAL; NULL is absent, any other value an error.
Result<std::optional<double>> read_opt_number(const Stmt& s, int col);
// An INTEGER or REAL amount as money, by the money rule; a value without cents
// is an error naming it.
Result<money::Money> read_money(const Stmt& s, int col);

// Column policies of the lenient readers: a column that cannot be read (a
// NULL where a value is required, another type) gives the fallback, or
// absent, and leaves the rest of the row alone.
template <class T, class D>
T or_value(Result<T> read, D&& fallback) {
  if (read.ok()) return std::move(read).value();
  return T(std::forward<D>(fallback));
}
template <class T>
std::optional<T> or_absent(Result<std::optional<T>> read) {
  if (read.ok()) return std::move(read).value();
  return std::nullopt;
}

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

// Steps through the rows of a prepared and bound statement and answers what
// `read` (const Stmt& -> Result<T>) makes of each; a row it cannot read is
// left out. A failed step is the engine's error.
template <class Read>
auto readable_rows(Stmt& stmt, Read&& read)
    -> Result<std::vector<typename std::invoke_result_t<Read&, const Stmt&>::value_type>> {
  std::vector<typename std::invoke_result_t<Read&, const Stmt&>::value_type> rows;
  while (TRY(stmt.step())) {
    if (auto row = read(static_cast<const Stmt&>(stmt)); row.ok()) rows.push_back(std::move(row).value());
  }
  return rows;
}

// One parameter value of a statement whose parameter list is built at run
// time (a word search's texts followed by LIMIT and OFFSET, for example).
using SqlValue = std::variant<std::int64_t, std::string>;

// Prepares `sql` and binds the values to ?1, ?2 … in order. A statement whose
// parameter count differs from the number of values is refused before it
// runs ("Invalid parameter count: …").
Result<Stmt> prepare_bound(Conn& c, std::string_view sql, const std::vector<SqlValue>& values);

// The record of the first row through `read` (const Stmt& -> Result<T>):
// nullopt when the statement finds no row, the engine's error when it fails,
// and the reader's error when the row does not fit its column kinds.
template <class Read>
auto read_one(Conn& c, std::string_view sql, const std::vector<SqlValue>& values, Read&& read)
    -> Result<std::optional<typename std::invoke_result_t<Read&, const Stmt&>::value_type>> {
  using T = typename std::invoke_result_t<Read&, const Stmt&>::value_type;
  auto stmt = TRY(prepare_bound(c, sql, values));
  if (!TRY(stmt.step())) return std::optional<T>{};
  auto row = read(static_cast<const Stmt&>(stmt));
  if (!row.ok()) return std::move(row).error();
  return std::optional<T>{std::move(row).value()};
}

// The records of every row that fits its column kinds, in the order of the
// query; a row that does not fit is left out. A failure to prepare, bind or
// step is the engine's error: a list cut short is never answered as whole.
template <class Read>
auto read_list(Conn& c, std::string_view sql, const std::vector<SqlValue>& values, Read&& read)
    -> Result<std::vector<typename std::invoke_result_t<Read&, const Stmt&>::value_type>> {
  auto stmt = TRY(prepare_bound(c, sql, values));
  return readable_rows(stmt, read);
}

// The records of every row, all or nothing: the first row that does not fit
// its column kinds fails the whole list with the reader's error, as does a
// failure to prepare, bind or step.
template <class Read>
auto read_all(Conn& c, std::string_view sql, const std::vector<SqlValue>& values, Read&& read)
    -> Result<std::vector<typename std::invoke_result_t<Read&, const Stmt&>::value_type>> {
  std::vector<typename std::invoke_result_t<Read&, const Stmt&>::value_type> rows;
  auto stmt = TRY(prepare_bound(c, sql, values));
  while (TRY(stmt.step())) rows.push_back(TRY(read(static_cast<const Stmt&>(stmt))));
  return rows;
}

// The first column of the first row as a 32-bit count; no row, a NULL or a
// value beyond 32 bits is a read error.
Result<std::int32_t> read_count32(Conn& c, std::string_view sql, const std::vector<SqlValue>& values);

}  // namespace mq::db
