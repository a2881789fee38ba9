// The request records through the real command road: for every command of
// the table that takes one record under `request` and is built, a wrong shape
// is refused with the decoder's text and writes nothing, and the full array
// form gets past decoding to the command itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/lan/lan/conformance_table.hpp"
#include "core/command/binding.hpp"
#include "core/json/decode.hpp"
#include "db/db_test_support.hpp"
#include "support/app_fixture.hpp"

namespace mq::testing {
namespace {

class RequestRoadTest : public AppFixture {
 protected:
  // A user who may see and change the records the requests name, so that
  // the dispatcher's checks of them pass and the decoder speaks.
  void SetUp() override {
    AppFixture::SetUp();
    auto guard = database().lock();
    ASSERT_TRUE(guard.conn()
                    .exec("INSERT OR REPLACE INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, "
                          "user_name, user_email, type_company_json) VALUES (1, 7, 1, 't', 'x', 'Ana', 'a@x', "
                          "'[\"talleres\"]'); INSERT OR REPLACE INTO permissions (name, enabled) VALUES "
                          "('record_view', 1), ('expense_view', 1), ('expense_edit', 1), ('expense_delete', 1), "
                          "('work_orders_view', 1), ('work_orders_edit', 1), ('reaperturaCaja', 1), "
                          "('payment_purchases_add', 1), ('Purchases_view', 1)")
                    .ok());
  }
  std::vector<std::string> whole_database() {
    auto guard = database().lock();
    return dump(guard.conn());
  }
};

TEST_F(RequestRoadTest, WrongShapesAreRefusedAndArraysReachTheCommand) {
  int checked = 0;
  for (const auto& row : conformance_table()) {
    if (row.command.empty() || row.keys.size() != 1 || std::string(row.keys[0].key) != "request") continue;
    const std::string kind = row.keys[0].kind;
    const ConformanceRecord* record = conformance_row_named(kind.substr(7));
    if (record == nullptr || conformance_bound_row(row.command) == nullptr) continue;
    SCOPED_TRACE(row.command);
    ++checked;
    struct Case {
      std::string request;
      std::string error;
    };
    std::vector<Case> wrong = {
        {"\"t\"", "invalid type: string \"t\", expected struct " + record->name},
        {conformance_array_text(*record, record->largest_array() + 1),
         "invalid length " + std::to_string(record->largest_array() + 1) + ", expected fewer elements in array"},
    };
    if (record->smallest_array() > 0) {
      wrong.push_back({conformance_array_text(*record, record->smallest_array() - 1),
                       "invalid length " + std::to_string(record->smallest_array() - 1) + ", expected " +
                           conformance_count_text(*record)});
    }
    const auto before = whole_database();
    for (const auto& c : wrong) {
      SCOPED_TRACE(c.request);
      const auto answer = call(row.command, {{"request", json::Json::parse(c.request)}});
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.json, json::Json(command::argument_refusal(row.command, "request", Error{c.error})).dump());
    }
    EXPECT_EQ(whole_database(), before);
    const std::string full_array = conformance_array_text(*record, record->largest_array());
    const auto full = call(row.command, {{"request", json::Json::parse(full_array)}});
    EXPECT_EQ(full.json.find("Dato inválido"), std::string::npos) << full.json;
  }
  EXPECT_GT(checked, 0);
}

// The argument records of the built commands, through the real road: a
// required key left out or sent as null is refused naming that key and its
// kind, and an optional key left out is passed over to the next key's
// refusal. Every case fails while decoding, so no command runs.
TEST_F(RequestRoadTest, ArgumentKindsAndPresenceMatchTheTable) {
  const auto before = whole_database();
  int checked = 0;
  for (const auto& row : conformance_table()) {
    if (row.command.empty() || conformance_bound_row(row.command) == nullptr) continue;
    SCOPED_TRACE(row.command);
    ++checked;
    const auto refusable = [&](std::size_t i) {
      const std::string kind = row.keys[i].kind;
      return row.keys[i].presence == ConformancePresence::Required && kind[0] != '?' && kind != "any";
    };
    const auto object_of_first = [&](std::size_t count) {
      json::Json args = json::Json::object();
      for (std::size_t i = 0; i < count; ++i) {
        args[row.keys[i].key] = json::Json::parse(conformance_sample(row.keys[i].kind));
      }
      return args;
    };
    const auto refusal = [&](const std::string& key, const std::string& problem) {
      return json::Json(command::argument_refusal(row.command, key, Error{problem})).dump();
    };
    for (std::size_t i = 0; i < row.keys.size(); ++i) {
      const std::string key = row.keys[i].key;
      SCOPED_TRACE(key);
      if (refusable(i)) {
        const auto missing = call(row.command, object_of_first(i));
        EXPECT_EQ(missing.json, refusal(key, json::detail::missing_field(key).message));
        json::Json with_null = object_of_first(i);
        with_null[key] = nullptr;
        const auto null_answer = call(row.command, with_null);
        EXPECT_EQ(null_answer.json,
                  refusal(key, "invalid type: null, expected " + conformance_expected_text(row.keys[i].kind)));
        continue;
      }
      // Left out, this key must not stop the decoding: the next key that
      // can be refused is the one named.
      std::size_t next = i + 1;
      while (next < row.keys.size() && !refusable(next)) ++next;
      if (next == row.keys.size()) continue;
      json::Json args = object_of_first(next);
      args.erase(key);
      args[row.keys[next].key] = nullptr;
      const auto answer = call(row.command, args);
      EXPECT_EQ(answer.json, refusal(row.keys[next].key, "invalid type: null, expected " +
                                                             conformance_expected_text(row.keys[next].kind)));
    }
  }
  EXPECT_GT(checked, 0);
  EXPECT_EQ(whole_database(), before);
}

}  // namespace
}  // namespace mq::testing
