// Readers of three or more columns by position, counted once each, at
// their read of column 2. A marked line is counted as it says.
#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "core/db/conn.hpp"
#include "db/queries/row_read.hpp"

namespace mq::counts_cases {

struct Line {
  std::string name;
  double price = 0;
  std::int64_t units = 0;
};

Line by_literal(const db::Stmt& st) {
  return Line{st.text(0), st.real(1), st.int64(2)};  // counts: positional_3
}

Line by_constant(const db::Stmt& st) {
  constexpr int kUnits = 2;
  return Line{st.text(0), st.real(1), st.int64(kUnits)};  // counts: positional_3
}

Line through_the_engine(const db::Stmt& st) {
  return Line{st.text(0), st.real(1), sqlite3_column_int64(st.raw(), 2)};  // counts: positional_3
}

Result<Line> through_the_strict_readers(const db::Stmt& st) {
  Line line;
  line.name = TRY(db::read_text(st, 0));
  line.price = TRY(db::read_real(st, 1));
  line.units = TRY(db::read_int(st, 2));  // counts: positional_3
  return line;
}

Line through_a_lambda(const db::Stmt& st) {
  const auto number = [&st](int column) { return st.int64(column); };
  return Line{st.text(0), st.real(1), number(2)};  // counts: positional_3
}

Line two_columns(const db::Stmt& st) { return Line{st.text(0), st.real(1), 0}; }

}  // namespace mq::counts_cases
