// Rows read by column name into records. The record's field table (the same
// declaration that drives its JSON forms) names the columns: each field is
// filled from the result column of its key (or alias), matched once per
// statement before the first row is read. A field without its column, a
// column without its field, or a column named twice fails the statement with
// an error that names it, so a SELECT list and its reader cannot drift apart.
//
//   struct BoxRow {
//     std::int64_t id = 0;
//     std::string opened_at;
//     std::optional<double> counted;
//   };
//   constexpr auto json_record(const BoxRow*) { return json::record_of<BoxRow>("BoxRow"); }
//   auto rows = TRY(db::read_records<BoxRow>(c,
//       "SELECT b.id, b.opened_at, SUM(m.amount) AS counted FROM ...", {empresa_id}));
//
// Column kinds are the strict ones of row_read.hpp: std::string takes TEXT,
// std::int64_t and std::int32_t (range checked) INTEGER, double INTEGER or
// REAL, money::Money INTEGER or REAL rounded to cents by the money rule (a
// value without cents is an error), bool an INTEGER that is true when not 0; std::optional<K> takes NULL
// as none and otherwise K's kind. A value of another kind, or NULL in a
// non-optional field, is the read error of row_read.hpp naming the column.
// A field declared as_lenient() reads such a value as its or_default value,
// or none, 0 or false, and leaves the rest of the row alone.
//
// ColumnKinds::Converted reads every value as SQLite converts it instead (a
// text "12" is the integer 12), a NULL as none or as "", 0 or false: the
// readers that took columns with Stmt::text and Stmt::opt_int64 keep exactly
// what they read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json/record.hpp"
#include "db/queries/row_read.hpp"

namespace mq::db {

// How a column's value becomes a field's: checked against the field's kind,
// or converted by SQLite whatever its kind.
enum class ColumnKinds { Strict, Converted };

namespace row_detail {

template <class M>
inline constexpr bool kColumnKind = std::is_same_v<M, std::string> || std::is_same_v<M, std::int64_t> ||
                                    std::is_same_v<M, std::int32_t> || std::is_same_v<M, double> ||
                                    std::is_same_v<M, money::Money> || std::is_same_v<M, bool>;

template <class M>
struct RowMember {
  static constexpr bool kOptional = false;
  static constexpr bool kReadable = kColumnKind<M>;
  using value_type = M;
};
template <class M>
struct RowMember<std::optional<M>> {
  static constexpr bool kOptional = true;
  static constexpr bool kReadable = kColumnKind<M>;
  using value_type = M;
};

template <class M>
Result<M> read_column_value(const Stmt& s, int col) {
  if constexpr (std::is_same_v<M, std::string>) {
    return read_text(s, col);
  } else if constexpr (std::is_same_v<M, std::int64_t>) {
    return read_int(s, col);
  } else if constexpr (std::is_same_v<M, std::int32_t>) {
    return read_int32(s, col);
  } else if constexpr (std::is_same_v<M, double>) {
    return read_real(s, col);
  } else if constexpr (std::is_same_v<M, money::Money>) {
    return read_money(s, col);
  } else {
    static_assert(std::is_same_v<M, bool>);
    return read_flag(s, col);
  }
}

Error missing_column_error(std::string_view record, std::string_view key);
Error unknown_column_error(std::string_view record, std::string_view column);
Error repeated_column_error(std::string_view record, std::string_view column);

template <class M>
M converted_column_value(const Stmt& s, int col) {
  if constexpr (std::is_same_v<M, std::string>) {
    return s.text(col);
  } else if constexpr (std::is_same_v<M, bool>) {
    return s.int64(col) != 0;
  } else if constexpr (std::is_integral_v<M>) {
    return static_cast<M>(s.int64(col));
  } else {
    static_assert(std::is_same_v<M, double>);
    return s.real(col);
  }
}

// One field's value from its column under the field's rules.
template <ColumnKinds K, class F>
Result<typename F::member_type> read_field(const F& f, const Stmt& s, int col) {
  using M = typename F::member_type;
  using Member = RowMember<M>;
  static_assert(Member::kReadable,
                "a row field is text, an integer, a real, money, a switch or an optional of one");
  if constexpr (K == ColumnKinds::Converted) {
    if constexpr (Member::kOptional) {
      if (s.column_type(col) == ColType::Null) return M{};
    }
    if constexpr (std::is_same_v<typename Member::value_type, money::Money>) {
      // Converted too, an amount without cents is no zero.
      auto amount = s.opt_money(col);
      if (!amount.ok()) return std::move(amount).error();
      return M(amount.value().value_or(money::Money{}));
    } else {
      return M(converted_column_value<typename Member::value_type>(s, col));
    }
  }
  auto fallback = [&]() -> M {
    if constexpr (F::kHasDefault) {
      return f.default_value;
    } else {
      return M{};
    }
  };
  if constexpr (Member::kOptional) {
    if (s.column_type(col) == ColType::Null) return M{};
  }
  auto value = read_column_value<typename Member::value_type>(s, col);
  if (value.ok()) return M(std::move(value).value());
  if (f.lenient) return fallback();
  return std::move(value).error();
}

}  // namespace row_detail

// Which result column of a statement fills each field of R.
template <json::Record R, ColumnKinds K = ColumnKinds::Strict>
class RecordColumns {
 public:
  // Matches the statement's columns to R's fields by name.
  static Result<RecordColumns> of(const Stmt& s) {
    RecordColumns out;
    out.m_column.fill(-1);
    const int count = s.column_count();
    for (int col = 0; col < count; ++col) {
      const std::string name = s.column_name(col);
      const auto index = json::match_key(table(), name);
      if (!index) return row_detail::unknown_column_error(table().name, name);
      if (out.m_column[*index] >= 0) return row_detail::repeated_column_error(table().name, name);
      out.m_column[*index] = col;
    }
    std::optional<Error> missing;
    json::detail::for_each_field(table(), [&](auto index, const auto& f) {
      if (!missing && out.m_column[index] < 0) missing = row_detail::missing_column_error(table().name, f.key);
    });
    if (missing) return std::move(*missing);
    return out;
  }

  // The record of the row the statement stands on.
  Result<R> read(const Stmt& s) const {
    R record{};
    std::optional<Error> failure;
    json::detail::for_each_field(table(), [&](auto index, const auto& f) {
      if (failure) return;
      auto value = row_detail::read_field<K>(f, s, m_column[index]);
      if (value.ok()) {
        f.access(record) = std::move(value).value();
      } else {
        failure = std::move(value).error();
      }
    });
    if (failure) return std::move(*failure);
    return record;
  }

 private:
  using Table = decltype(json_record(static_cast<const R*>(nullptr)));
  // Not constexpr: a field's default may be a text.
  static const Table& table() {
    static const Table fields = json_record(static_cast<const R*>(nullptr));
    return fields;
  }
  std::array<int, Table::kSize> m_column{};
};

// The record of the row a statement stands on (after query_row, say).
template <json::Record R, ColumnKinds K = ColumnKinds::Strict>
Result<R> read_current_record(const Stmt& s) {
  const auto columns = TRY((RecordColumns<R, K>::of(s)));
  return columns.read(s);
}

// The records of every remaining row of a prepared and bound statement, all
// or nothing.
template <json::Record R, ColumnKinds K = ColumnKinds::Strict>
Result<std::vector<R>> read_remaining_records(Stmt& stmt) {
  const auto columns = TRY((RecordColumns<R, K>::of(stmt)));
  std::vector<R> rows;
  while (TRY(stmt.step())) rows.push_back(TRY(columns.read(stmt)));
  return rows;
}

// The records of every remaining row of a prepared and bound statement that
// fits its column kinds; a row that does not fit is left out. Columns that do
// not match the record fail, as does a step.
template <json::Record R, ColumnKinds K = ColumnKinds::Strict>
Result<std::vector<R>> read_remaining_fitting_records(Stmt& stmt) {
  const auto columns = TRY((RecordColumns<R, K>::of(stmt)));
  std::vector<R> rows;
  while (TRY(stmt.step())) {
    if (auto row = columns.read(stmt); row.ok()) rows.push_back(std::move(row).value());
  }
  return rows;
}

// The record of the first row: none when the statement finds no row, the
// engine's error when it fails, the column error when the row does not fit.
template <json::Record R, ColumnKinds K = ColumnKinds::Strict>
Result<std::optional<R>> read_record(Conn& c, std::string_view sql, const std::vector<SqlValue>& values) {
  auto stmt = TRY(prepare_bound(c, sql, values));
  const auto columns = TRY((RecordColumns<R, K>::of(stmt)));
  if (!TRY(stmt.step())) return std::optional<R>{};
  return std::optional<R>{TRY(columns.read(stmt))};
}

// The records of every row, all or nothing.
template <json::Record R, ColumnKinds K = ColumnKinds::Strict>
Result<std::vector<R>> read_records(Conn& c, std::string_view sql, const std::vector<SqlValue>& values) {
  auto stmt = TRY(prepare_bound(c, sql, values));
  return read_remaining_records<R, K>(stmt);
}

// The records of every row that fits its column kinds; a row that does not
// fit is left out. Columns that do not match the record still fail the
// statement, as does the engine: a list cut short is never answered as whole.
template <json::Record R, ColumnKinds K = ColumnKinds::Strict>
Result<std::vector<R>> read_fitting_records(Conn& c, std::string_view sql, const std::vector<SqlValue>& values) {
  auto stmt = TRY(prepare_bound(c, sql, values));
  return read_remaining_fitting_records<R, K>(stmt);
}

}  // namespace mq::db
