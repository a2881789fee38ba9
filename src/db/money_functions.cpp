#include "db/money_functions.hpp"

#include <sqlite3.h>

#include "core/money/money.hpp"

namespace mq::db {

namespace {

constexpr const char* kMoneyCentsRefusal = "Importe no finito o fuera de rango";

void money_cents_sql(sqlite3_context* ctx, int /*argc*/, sqlite3_value** argv) {
  sqlite3_value* value = argv[0];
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
    default: {
      const auto cents = money::to_cents(sqlite3_value_double(value));
      if (!cents) break;
      sqlite3_result_int64(ctx, *cents);
      return;
    }
  }
  sqlite3_result_error(ctx, kMoneyCentsRefusal, -1);
}

}  // namespace

Result<void> register_money_functions(Conn& c) {
  const int rc = sqlite3_create_function_v2(c.raw(), "money_cents", 1,
                                            SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                            &money_cents_sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return db_error(c, "Error registrando la función de montos");
  return success();
}

}  // namespace mq::db
