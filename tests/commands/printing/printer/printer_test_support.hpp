// Shared set-up of the printer setup tests: SQL on the fixture's database,
// the text of a rejection, and the fixture whose printers are a private CUPS
// scheduler.
#pragma once

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/printing/printer/operations.hpp"
#include "core/command/invocation.hpp"
#include "core/db/database.hpp"
#include "escpos/charset.hpp"
#include "startup/app.hpp"
#include "support/app_fixture.hpp"
#include "support/private_cups.hpp"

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

// One scheduler per suite; the character set is put back after each test.
class PrivateCupsFixture : public mq::testing::AppFixture {
 protected:
  static void SetUpTestSuite() { s_cups = new mq::testing::PrivateCups(); }
  static void TearDownTestSuite() {
    delete s_cups;
    s_cups = nullptr;
  }
  void SetUp() override {
    AppFixture::SetUp();
    if (!s_cups->ok()) GTEST_SKIP() << "no private CUPS scheduler";
    port().for_test_use(platform::make_cups_printers(std::chrono::milliseconds(3000), s_cups->socket()));
  }
  void TearDown() override {
    escpos::set_print_charset_state(escpos::PrintCharset::Cp850, escpos::kNoCodePage);
    AppFixture::TearDown();
  }
  printer::PrinterPort& port() { return *app().states.find<printer::PrinterPort>(); }

  inline static mq::testing::PrivateCups* s_cups = nullptr;
};

}  // namespace mq::printer_tests
