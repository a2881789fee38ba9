// A command that fails unexpectedly in the middle of a write: the terminal
// gets a Spanish answer, the write is rolled back and the next command finds
// the connection out of any transaction.
#include <gtest/gtest.h>

#include <stdexcept>

#include "commands/lan/lan/lan_server_fixture.hpp"
#include "core/command/lan_args.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"

namespace mq::testing {
namespace {

// Writes a row inside a transaction, then throws before committing.
Result<json::Json> lan_throwing_write_row(const command::LanCall& call) {
  auto* db = TRY(command::lan_database(call));
  auto guard = db->lock();
  auto tx = TRY(guard.begin_immediate());
  TRY(db::execute(guard.conn(), "Error", "INSERT INTO app_meta (key, value, updated_at) VALUES ('falla', '1', 't')"));
  throw std::runtime_error("falla inyectada");
}

Result<json::Json> lan_transaction_state_row(const command::LanCall& call) {
  auto* db = TRY(command::lan_database(call));
  auto guard = db->lock();
  return json::Json(guard.conn().in_transaction());
}

class LanFaultTest : public LanServerFixture {
 protected:
  UnitRegistration units() const override {
    return [](command::CommandTable& t, startup::StartupSteps& steps) {
      register_all(t, steps);
      t.add_lan({"lan_throwing_write", &lan_throwing_write_row});
      t.add_lan({"lan_transaction_state", &lan_transaction_state_row});
    };
  }
};

TEST_F(LanFaultTest, AnUnexpectedFaultAnswersInSpanishAndLeavesNoTransaction) {
  const int port = start_server();
  const std::string token = paired_token(port, "term-a");
  const auto failed = rpc(port, token, "lan_throwing_write", json::Json::object());
  EXPECT_EQ(failed.status, 200);
  EXPECT_EQ(failed.body,
            R"({"error":"Ocurrió un error inesperado en lan_throwing_write. Inténtalo de nuevo.","ok":false})");
  const auto state = rpc(port, token, "lan_transaction_state", json::Json::object());
  EXPECT_EQ(state.body, R"({"data":false,"ok":true})");
  {
    auto guard = database().lock();
    const auto left = db::query_exists(guard.conn(), "Error", "SELECT 1 FROM app_meta WHERE key = 'falla'");
    ASSERT_TRUE(left.ok());
    EXPECT_FALSE(left.value());
  }
  // The connection serves the page's writes as before.
  sign_in_page_with_settings();
  const auto written = call("set_desktop_offline_mode", {{"enabled", true}});
  EXPECT_TRUE(written.ok) << written.json;
}

}  // namespace
}  // namespace mq::testing
