// Single statements read and written honestly: a database failure comes back
// as an error with its Spanish context, never as "no row", 0 or false.
//
//   auto stock = TRY(db::query_value<double>(c, "Error leyendo stock",
//                    "SELECT stock FROM products WHERE id = ?1", product_id));
//   if (!stock) ...   // no row, or NULL
//   TRY(db::execute(c, "Error actualizando stock", "UPDATE ... WHERE id = ?2", value, id));
//   auto total = TRY(db::query_value<money::Money>(c, "Error leyendo venta",
//                    "SELECT total FROM sales WHERE id = ?1", sale_id));  // by the money rule
//
// Arguments bind to ?1, ?2, ... in order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/db/conn.hpp"
#include "core/money/money.hpp"
#include "core/result.hpp"

namespace mq::db {

namespace query_detail {

template <class T>
T column_as(const Stmt& st, int col) {
  if constexpr (std::is_same_v<T, bool>) {
    return st.int64(col) != 0;
  } else if constexpr (std::is_integral_v<T>) {
    return static_cast<T>(st.int64(col));
  } else if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(st.real(col));
  } else {
    static_assert(std::is_same_v<T, std::string>, "query values are integers, reals, money, bool or std::string");
    return st.text(col);
  }
}

// The column as T; for money, an error when the stored value has no cents.
template <class T>
Result<T> column_read(const Stmt& st, int col) {
  if constexpr (std::is_same_v<T, money::Money>) {
    auto amount = st.opt_money(col);
    if (!amount.ok()) return std::move(amount).error();
    return amount.value().value_or(money::Money{});
  } else {
    return column_as<T>(st, col);
  }
}

template <class... A>
void bind_all(Stmt& st, const A&... args) {
  int index = 0;
  (st.bind(++index, args), ...);
}

template <class... A>
Result<Stmt> prepared(Conn& c, std::string_view context, std::string_view sql, const A&... args) {
  auto st = c.prepare(sql);
  if (!st.ok()) return db_error(context, st.error());
  bind_all(*st, args...);
  return st;
}

}  // namespace query_detail

// The first column of the first row; nullopt when there is no row or the
// value is NULL.
template <class T, class... A>
Result<std::optional<T>> query_value(Conn& c, std::string_view context, std::string_view sql,
                                     const A&... args) {
  auto st = query_detail::prepared(c, context, sql, args...);
  if (!st.ok()) return std::move(st).error();
  auto row = st->step();
  if (!row.ok()) return db_error(context, row.error());
  if (!*row || st->is_null(0)) return std::optional<T>{};
  auto value = query_detail::column_read<T>(*st, 0);
  if (!value.ok()) return db_error(context, value.error());
  return std::optional<T>{std::move(value).value()};
}

// The first column of every row; NULL values are left out.
template <class T, class... A>
Result<std::vector<T>> query_column(Conn& c, std::string_view context, std::string_view sql, const A&... args) {
  auto st = query_detail::prepared(c, context, sql, args...);
  if (!st.ok()) return std::move(st).error();
  std::vector<T> values;
  while (true) {
    auto row = st->step();
    if (!row.ok()) return db_error(context, row.error());
    if (!*row) break;
    if (st->is_null(0)) continue;
    auto value = query_detail::column_read<T>(*st, 0);
    if (!value.ok()) return db_error(context, value.error());
    values.push_back(std::move(value).value());
  }
  return values;
}

// Whether the statement yields at least one row.
template <class... A>
Result<bool> query_exists(Conn& c, std::string_view context, std::string_view sql, const A&... args) {
  auto st = query_detail::prepared(c, context, sql, args...);
  if (!st.ok()) return std::move(st).error();
  auto row = st->step();
  if (!row.ok()) return db_error(context, row.error());
  return *row;
}

// Runs a statement without rows; answers the number of rows it changed.
template <class... A>
Result<int> execute(Conn& c, std::string_view context, std::string_view sql, const A&... args) {
  auto st = query_detail::prepared(c, context, sql, args...);
  if (!st.ok()) return std::move(st).error();
  auto done = st->run();
  if (!done.ok()) return db_error(context, done.error());
  return c.changes();
}

}  // namespace mq::db
