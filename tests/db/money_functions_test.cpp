// money_cents on a connection from the factory: the money rule inside SQL,
// so a SUM of it is a sum of cents, and a stored amount without cents fails
// the statement instead of counting as something.
#include "db/money_functions.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/db/query.hpp"
#include "db/connection.hpp"
#include "support/temp_dir.hpp"

namespace mq::db {
namespace {

TEST(MoneyCentsSql, TheRuleOnEveryKindOfValue) {
  testing::TempDir dir;
  auto conn = open_connection(dir / "money.db");
  ASSERT_TRUE(conn.ok()) << conn.error().message;
  Conn& c = **conn;
  struct Case {
    const char* expression;
    const char* answer;  // the value as text, "NULL" for NULL
  };
  const Case cases[] = {
      {"money_cents(2.675)", "268"},
      {"money_cents(-1.005)", "-101"},
      {"money_cents(0.1 + 0.2)", "30"},
      {"money_cents(7)", "700"},
      {"money_cents('10.125')", "1013"},  // a text that reads whole as a number
      {"money_cents(' 4.5 ')", "450"},
      {"money_cents(NULL)", "NULL"},
      {"typeof(money_cents(2.5))", "integer"},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.expression);
    const auto value = query_value<std::string>(c, "", std::string("SELECT ") + cs.expression);
    ASSERT_TRUE(value.ok()) << value.error().message;
    EXPECT_EQ(value->value_or("NULL"), cs.answer);
  }

  // SQLite's ROUND would give 5.35 (binary 2.675 lies below the half), and a
  // plain SUM 5.35 as well: the cents of each amount are added instead.
  ASSERT_TRUE(c.exec("CREATE TABLE t (x); INSERT INTO t VALUES (2.675), (2.675), (NULL);").ok());
  const auto sum = query_value<std::int64_t>(c, "", "SELECT SUM(money_cents(x)) FROM t");
  ASSERT_TRUE(sum.ok());
  EXPECT_EQ(*sum, 536);

  // A text that is no number, or a blob, would read as 0 or as the number it
  // starts with: the statement fails, naming the table when it is given.
  const struct {
    const char* expression;
    const char* refusal;
  } not_numbers[] = {
      {"money_cents('abc')", "Error sumando: Importe guardado que no es un número"},
      {"money_cents('5,75')", "Error sumando: Importe guardado que no es un número"},
      {"money_cents(X'35')", "Error sumando: Importe guardado que no es un número"},
      {"money_cents('', 'sales')", "Error sumando: Importe guardado que no es un número en la tabla sales"},
      {"money_cents('5,75', 'payment_sales')",
       "Error sumando: Importe guardado que no es un número en la tabla payment_sales"},
  };
  for (const auto& cs : not_numbers) {
    SCOPED_TRACE(cs.expression);
    const auto refused = query_value<std::int64_t>(c, "Error sumando", std::string("SELECT ") + cs.expression);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, cs.refusal);
  }
  EXPECT_EQ(query_value<std::int64_t>(c, "", "SELECT money_cents(2.675, 'sales')").value(), 268);

  for (const char* beyond : {"money_cents(1e300)", "money_cents(9e999)", "money_cents(92233720368547759)"}) {
    SCOPED_TRACE(beyond);
    const auto refused = query_value<std::int64_t>(c, "Error sumando", std::string("SELECT ") + beyond);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().message.find("Importe no finito o fuera de rango"), std::string::npos)
        << refused.error().message;
  }
}

}  // namespace
}  // namespace mq::db
