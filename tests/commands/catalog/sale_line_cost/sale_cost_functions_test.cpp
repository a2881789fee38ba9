// The cost reports' SQL functions, called as the reports call them: on the
// program's own connection and on any other connection opened on its file.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/db/query.hpp"
#include "db/connection.hpp"
#include "support/app_fixture.hpp"

namespace mq {
namespace {

// One call and its answer. The arguments are joined in one string so that a row can also pass NULL
// or a differently typed literal.
struct EconomicCostCase {
  const char* label;
  // quantity, unit_cost, line_cost, covered, includes_tax, catalogue cost,
  // operator, factor, tax percent, type, sign, as SQL literals.
  const char* args;
  double expected;
};

// One call that must fail. The whole call is given, since the rows cover two functions.
struct CostFailureCase {
  const char* label;
  const char* call;
  const char* named;  // the argument the error names
};

class SaleCostFunctionsTest : public testing::AppFixture {
 protected:
  // Runs the call as a one-value SELECT on the program's connection. A failed statement is an
  // error of the outer Result, while an SQL NULL would be an empty optional, so the tests can tell
  // the two apart.
  Result<std::optional<double>> cost_of(const std::string& call) {
    auto guard = database().lock();
    return db::query_value<double>(guard.conn(), "", "SELECT " + call);
  }
};

// A line cost is scaled by quantity over covered quantity: 10 * 2 / 4 = 5. Without one, a positive
// unit cost is multiplied by the quantity, and failing that the catalogue cost is used. Only the
// catalogue cost goes through the unit operator and factor: 3 * 2.50 * 12 = 90, or 3 * 2.50 / 4 =
// 1.875. An operator other than '*' or '/', or a factor that is NULL or 0, leaves 3 * 2.50 = 7.5.
TEST_F(SaleCostFunctionsTest, EconomicCostTakesTheLineCostThenTheUnitCostThenTheCatalogue) {
  const EconomicCostCase cases[] = {
      {"line cost scaled to the quantity", "2, NULL, 10, 4, 1, 0, NULL, NULL, 15, 'x', 1", 5},
      {"a returned line counts negative", "2, NULL, 10, 4, 0, 0, NULL, NULL, 0, '', -1", -5},
      {"no covered quantity keeps the whole cost", "7, NULL, 10, 0, NULL, 0, NULL, NULL, 0, '', 1", 10},
      {"negative covered quantity keeps it too", "7, NULL, 10, -2, NULL, 0, NULL, NULL, 0, '', 1", 10},
      {"six decimals", "1, NULL, 1, 3, NULL, 0, NULL, NULL, 0, '', 1", 0.333333},
      {"line cost before unit cost", "2, 100, 10, 4, NULL, 0, NULL, NULL, 0, '', 1", 5},
      {"unit cost not rounded", "3, 0.3333333, NULL, 3, NULL, 0, NULL, NULL, 0, '', 1", 3 * 0.3333333},
      {"unit cost 0 falls to the catalogue", "3, 0, NULL, 3, NULL, 2, NULL, NULL, 0, '', 1", 6},
      {"negative unit cost falls to the catalogue", "3, -1, NULL, 3, NULL, 2, NULL, NULL, 0, '', 1", 6},
      {"catalogue times the unit factor", "3, NULL, NULL, 3, NULL, 2.50, '*', 12, 0, '', 1", 90},
      {"catalogue divided by the unit factor", "3, NULL, NULL, 3, NULL, 2.50, '/', 4, 0, '', 1", 1.875},
      {"integer arguments count as reals", "3, NULL, NULL, 3, NULL, 2, '/', 4, 0, '', 1", 1.5},
      {"two-character operator", "3, NULL, NULL, 3, NULL, 2.50, '**', 12, 0, '', 1", 7.5},
      {"no factor", "3, NULL, NULL, 3, NULL, 2.50, '*', NULL, 0, '', 1", 7.5},
      {"factor 0", "3, NULL, NULL, 3, NULL, 2.50, '/', 0, 0, '', 1", 7.5},
      {"other operator", "3, NULL, NULL, 3, NULL, 2.50, '+', 12, 0, '', 1", 7.5},
      {"recorded costs are not converted", "3, 2, NULL, 3, NULL, 0, '*', 12, 0, '', 1", 6},
      {"sign 0 answers 0", "3, NULL, 10, 3, NULL, 0, NULL, NULL, 0, '', 0", 0},
      {"catalogue NULL is not read beside a line cost", "2, NULL, 10, 4, NULL, NULL, NULL, NULL, 0, '', 1", 5},
      {"nor beside a positive unit cost", "2, 1.5, NULL, 2, NULL, NULL, NULL, NULL, 0, '', 1", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto cost = cost_of(std::string("sale_economic_cost(") + c.args + ")");
    ASSERT_TRUE(cost.ok()) << cost.error().message;
    // Both checks must stop the case before the double dereference below, which opens first the
    // Result and then the optional.
    ASSERT_TRUE(cost->has_value());
    // The comparison allows only a few units in the last place, so it tells the scaled line cost,
    // rounded to 0.333333, from the plain third, and shows that 3 * 0.3333333 is left unrounded.
    EXPECT_DOUBLE_EQ(**cost, c.expected);
  }
}

// Arguments are counted from 0 and are not read in the order of the list: with a NULL quantity and
// a text unit cost, the error names argument 1. The catalogue cost is checked only when it is the
// source, so NULL is accepted there beside a line cost. The operator's type is checked even when a
// line cost makes it irrelevant.
TEST_F(SaleCostFunctionsTest, AWrongArgumentTypeFailsTheStatementNamingTheFirstOneRead) {
  const CostFailureCase cases[] = {
      {"quantity NULL", "sale_economic_cost(NULL, 1, NULL, 1, NULL, 0, NULL, NULL, 0, '', 1)", "argumento 0 "},
      {"unit cost read before quantity", "sale_economic_cost(NULL, 'a', NULL, 1, NULL, 0, NULL, NULL, 0, '', 1)",
       "argumento 1 no admite el tipo text"},
      {"catalogue NULL when it is the source", "sale_economic_cost(1, NULL, NULL, 1, NULL, NULL, NULL, NULL, 0, '', 1)",
       "argumento 5 no admite el tipo null"},
      {"operator read even beside a line cost", "sale_economic_cost(1, NULL, 2, 1, NULL, 0, 3, NULL, 0, '', 1)",
       "argumento 6 no admite el tipo integer"},
      {"covered quantity as text", "sale_economic_cost(1, NULL, 2, '1', NULL, 0, NULL, NULL, 0, '', 1)",
       "argumento 3 no admite el tipo text"},
      {"tax flag as real", "sale_economic_cost(1, NULL, 2, 1, 0.5, 0, NULL, NULL, 0, '', 1)",
       "argumento 4 no admite el tipo real"},
      {"product type NULL", "sale_economic_cost(1, NULL, 2, 1, NULL, 0, NULL, NULL, 0, NULL, 1)",
       "argumento 9 no admite el tipo null"},
      {"sign NULL", "sale_economic_cost(1, NULL, 2, 1, NULL, 0, NULL, NULL, 0, '', NULL)",
       "argumento 10 no admite el tipo null"},
      {"service of NULL", "sale_is_service(NULL)", "sale_is_service: el argumento 0 no admite el tipo null"},
      {"service of a number", "sale_is_service(6)", "argumento 0 no admite el tipo integer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto cost = cost_of(c.call);
    ASSERT_FALSE(cost.ok());
    // Only a part of the message is compared, so a row can name just the argument or the whole
    // complaint. The message is printed when the part is not found.
    EXPECT_NE(cost.error().message.find(c.named), std::string::npos) << cost.error().message;
  }
}

// Surrounding spaces and letter case do not matter, but the whole word has to match: ' Servicio '
// counts as a service, while 'servicios' and '66' do not.
TEST_F(SaleCostFunctionsTest, ServiceTypesAndEveryNewConnectionHasTheFunctions) {
  // This connection is opened by the test on the same file, without going through the program's
  // own. It answers the calls below only if opening a connection is enough to register the
  // functions.
  auto other = db::open_connection(app().database_path);
  ASSERT_TRUE(other.ok()) << other.error().message;
  const struct {
    // The SQL quotes are part of the text, so it goes into the statement as a finished literal.
    const char* type;
    std::int64_t service;
  } cases[] = {{"' Servicio '", 1}, {"'SERVICE'", 1}, {"'6'", 1}, {"'servicios'", 0}, {"'66'", 0}, {"''", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const std::string sql = std::string("SELECT sale_is_service(") + c.type + ")";
    {
      // The inner block gives the program's connection back before the second connection is asked.
      auto guard = database().lock();
      EXPECT_EQ(db::query_value<std::int64_t>(guard.conn(), "", sql).value(), c.service);
    }
    EXPECT_EQ(db::query_value<std::int64_t>(**other, "", sql).value(), c.service);
  }
}

}  // namespace
}  // namespace mq
