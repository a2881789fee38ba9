#include "db/money_functions.hpp"

#include <sqlite3.h>

#include <string>

#include "core/money/money.hpp"

namespace mq::db {

namespace {

constexpr const char* kMoneyCentsRefusal = "Importe no finito o fuera de rango";

// A stored amount that is no number (a text that does not read as one
// whole, a blob) would otherwise count as what SQLite makes of it: 0 for
// "abc", 5 for "5,75". It fails the statement instead, naming the table
// when the caller gave it.
void refuse_not_a_number(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  std::string message = "Importe guardado que no es un número";
  if (argc > 1 && sqlite3_value_type(argv[1]) == SQLITE_TEXT) {
    message += " en la tabla ";
    message += reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
  }
  sqlite3_result_error(ctx, message.c_str(), -1);
  sqlite3_result_error_code(ctx, db::kProgramFunctionRefusal);
}

void money_cents_sql(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  sqlite3_value* value = argv[0];
  // A text that reads whole as a number becomes that number; any other stays text.
  if (sqlite3_value_type(value) == SQLITE_TEXT) sqlite3_value_numeric_type(value);
  switch (sqlite3_value_type(value)) {
    case SQLITE_NULL:
      sqlite3_result_null(ctx);
      return;
    case SQLITE_INTEGER: {
      std::int64_t cents = 0;
      if (__builtin_mul_overflow(sqlite3_value_int64(value), std::int64_t{100}, &cents)) break;
      sqlite3_result_int64(ctx, cents);
      return;
    }
    case SQLITE_FLOAT: {
      const auto cents = money::to_cents(sqlite3_value_double(value));
      if (!cents) break;
      sqlite3_result_int64(ctx, *cents);
      return;
    }
    default:
      refuse_not_a_number(ctx, argc, argv);
      return;
  }
  sqlite3_result_error(ctx, kMoneyCentsRefusal, -1);
  sqlite3_result_error_code(ctx, db::kProgramFunctionRefusal);
}

}  // namespace

Result<void> register_money_functions(Conn& c) {
  for (const int arguments : {1, 2}) {
    const int rc = sqlite3_create_function_v2(c.raw(), "money_cents", arguments,
                                              SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                              &money_cents_sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return db_error(c, "Error registrando la función de montos");
  }
  return success();
}

}  // namespace mq::db
