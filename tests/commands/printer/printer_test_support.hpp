// Shared set-up of the printer setup tests: SQL on the fixture's database and
// the text of a rejection.
#pragma once

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/command/invocation.hpp"
#include "core/db/database.hpp"

namespace mq::printer_tests {

inline void exec_sql(db::Database& db, const std::string& sql) {
  auto guard = db.lock();
  auto done = guard.conn().exec(sql);
  ASSERT_TRUE(done.ok()) << sql << ": " << done.error().message;
}

inline std::string rejection_text(const command::Answer& a) {
  EXPECT_FALSE(a.ok) << a.json;
  if (a.ok) return {};
  return nlohmann::json::parse(a.json).get<std::string>();
}

inline nlohmann::json answer_value(const command::Answer& a) {
  EXPECT_TRUE(a.ok) << a.json;
  return nlohmann::json::parse(a.json);
}

}  // namespace mq::printer_tests
