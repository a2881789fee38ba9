/*
 * Exercises commands through the fixture's call helpers and compares their raw JSON text. One test
 * sends each constant command objects, null and an array and expects the same answer every time.
 * The other writes rows straight into the database and reads the change counter before and after.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/db/database.hpp"
#include "core/json/json.hpp"
#include "support/app_fixture.hpp"

namespace mq {
namespace {

using json::Json;

class ShellCommandsTest : public testing::AppFixture {};

TEST_F(ShellCommandsTest, ConstantAnswersIgnoreTheirArguments) {
  struct Case { const char* name; const char* answer; };
  const Case cases[] = {
      {"get_edition", "\"offline_full\""},
      {"dev_tools_enabled", "false"},
      {"get_sync_mode", "\"offline\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Json& args : {Json::object(), Json{{"x", 1}}, Json(nullptr), Json::array({1})}) {
      const auto a = call(c.name, args);
      EXPECT_TRUE(a.ok);
      EXPECT_EQ(a.json, c.answer);
    }
    const auto bytes = call_bytes(c.name);
    EXPECT_TRUE(bytes.ok);
    EXPECT_EQ(bytes.json, c.answer);
  }
}

TEST_F(ShellCommandsTest, ChangeVersionsFollowWritesToWatchedTables) {
  auto products_counter = [&]() -> std::uint64_t {
    const auto a = call("get_change_versions");
    EXPECT_TRUE(a.ok);
    auto parsed = json::parse(a.json);
    EXPECT_TRUE(parsed.ok());
    const Json& v = parsed.value();
    EXPECT_TRUE(v.is_object());
    // A table absent from the answer reads as 0, so the test needs no earlier write to it.
    return v.contains("products") ? v["products"].get<std::uint64_t>() : 0;
  };
  const auto before = products_counter();
  {
    auto guard = database().lock();
    ASSERT_TRUE(guard.conn().exec("INSERT INTO products_local (remote_id, empresa_id, name, updated_at) "
                                  "VALUES (1, 1, 'a', 'x'), (2, 1, 'b', 'x');"
                                  "INSERT INTO app_meta VALUES ('otra_tabla', '1', 'x');").ok());
  }
  // One INSERT with two rows adds 2, so the counter moves per row and not per statement, and the
  // app_meta row adds nothing to it.
  EXPECT_EQ(products_counter(), before + 2);
}

}  // namespace
}  // namespace mq
