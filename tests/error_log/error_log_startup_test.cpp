// The local error log of the started program: what the logger lets through
// at ERROR and WARN reaches the active database's table; after a company
// switch it reaches the company's database.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <uuid/uuid.h>

#include "core/db/database.hpp"
#include "core/log/log.hpp"
#include "db/connection.hpp"
#include "error_log/error_log.hpp"
#include "support/app_fixture.hpp"
#include "database_files/db_profiles.hpp"

namespace mq::error_log {
namespace {

std::string unique_text(std::string_view prefix) {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  // Digits become letters: a run of 10 to 13 digits in a group would be
  // masked on its way to the log, and the text no longer found.
  std::string unique(text);
  for (char& ch : unique) {
    if (ch >= '0' && ch <= '9') ch = static_cast<char>('g' + (ch - '0'));
  }
  return std::string(prefix) + " " + unique;
}

// level and source of the rows whose message is `message`.
std::vector<std::string> rows_with(db::Conn& c, const std::string& message) {
  auto stmt = c.prepare("SELECT level || ' ' || source || ' ' || scope FROM error_log_local WHERE message = ?1");
  EXPECT_TRUE(stmt.ok());
  stmt->bind(1, message);
  std::vector<std::string> out;
  while (stmt->step().value()) out.push_back(stmt->text(0));
  return out;
}

class ErrorLogStartupTest : public testing::AppFixture {};

TEST_F(ErrorLogStartupTest, ErrorAndWarnRecordsReachTheActiveDatabase) {
  const std::string error = unique_text("fallo de prueba");
  const std::string warning = unique_text("aviso de prueba");
  const std::string info = unique_text("dato de prueba");
  log::error("app_lib::commands::sales", error);
  log::warn("app_lib::commands::sales", warning);
  log::info("app_lib::commands::sales", info);
  process_error_log().for_test_wait_until_written();
  auto guard = database().lock();
  EXPECT_THAT(rows_with(guard.conn(), error), ::testing::ElementsAre("error native app_lib::commands::sales"));
  EXPECT_THAT(rows_with(guard.conn(), warning), ::testing::ElementsAre("warn native app_lib::commands::sales"));
  EXPECT_THAT(rows_with(guard.conn(), info), ::testing::IsEmpty());
}

TEST_F(ErrorLogStartupTest, AfterACompanySwitchRecordsReachTheCompanyDatabase) {
  const std::string before = unique_text("antes del cambio");
  log::warn("app_lib", before);
  process_error_log().for_test_wait_until_written();
  ASSERT_TRUE(database_files::switch_company_database(database(), app().gate, 42, std::nullopt).ok());
  const std::string after = unique_text("despues del cambio");
  log::warn("app_lib", after);
  process_error_log().for_test_wait_until_written();

  auto guard = database().lock();
  EXPECT_EQ(guard.conn().file_name(), (app().data_dir / "databases/merquelia_company_42.db").string());
  EXPECT_EQ(rows_with(guard.conn(), after).size(), 1u);
  EXPECT_EQ(rows_with(guard.conn(), before).size(), 0u);
  auto main_file = db::open_connection(app().data_dir / "merquelia.db");
  ASSERT_TRUE(main_file.ok());
  EXPECT_EQ(rows_with(*main_file.value(), before).size(), 1u);
  EXPECT_EQ(rows_with(*main_file.value(), after).size(), 0u);
}

}  // namespace
}  // namespace mq::error_log
