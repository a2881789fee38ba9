/*
 * Checks that the weight format is on just when formato_peso of the request's company holds
 * exactly "1" in app_meta; a local request takes the company from auth_session, a LAN request from
 * its own context.
 */
#include "db/weight_format.hpp"

#include <gtest/gtest.h>

#include "db/db_test_support.hpp"

namespace mq::db {
namespace {

TEST(WeightFormatTest, OnlyExactlyOneForTheRequestCompanyEnablesIt) {
  testing::MigratedDbFile file;
  auto g = file.lock();
  testing::exec(g.conn(),
                "INSERT INTO auth_session(id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
                "VALUES (1, 1, 3, '', 't', 'Ana', 'a@x');");
  struct Case {
    const char* value;  // of formato_peso:3, nullptr when absent
    bool expected;
  };
  const Case cases[] = {{"1", true}, {"true", false}, {" 1", false}, {"0", false}, {nullptr, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.value ? k.value : "(absent)");
    // Cleared before each case, so the insert does not collide with the former row and the nullptr
    // case finds none.
    testing::exec(g.conn(), "DELETE FROM app_meta WHERE key = 'formato_peso:3'");
    if (k.value) {
      testing::exec(g.conn(), std::string("INSERT INTO app_meta VALUES ('formato_peso:3', '") + k.value + "', 't')");
    }
    EXPECT_EQ(is_weight_format_enabled(RequestCtx::local(), g.conn()), k.expected);
  }

  // A LAN request reads its own company's key.
  testing::exec(g.conn(), "INSERT INTO app_meta VALUES ('formato_peso:5', '1', 't')");
  LanSessionContext lan;
  lan.user_id = 2;
  lan.empresa_id = 5;
  EXPECT_TRUE(is_weight_format_enabled(RequestCtx::lan(lan), g.conn()));
  // The last case left company 3 without a row, so the 1 of company 5 must not leak into it.
  EXPECT_FALSE(is_weight_format_enabled(RequestCtx::local(), g.conn()));

  // A failed read is false.
  testing::exec(g.conn(), "DROP TABLE app_meta");
  EXPECT_FALSE(is_weight_format_enabled(RequestCtx::lan(lan), g.conn()));
}

}  // namespace
}  // namespace mq::db
