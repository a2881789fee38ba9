// A started program with a signed-in company, the shop the units' fixtures and
// the fault sweep's build on: the session row, granted permissions,
// warehouses, and the reads the tests check with (table dumps, single values).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "core/json/json.hpp"
#include "support/app_fixture.hpp"

namespace mq::testing {

// A column whose read a command depends on, and the command's answer while
// that read fails.
struct UnreadableColumn {
  std::string label;
  std::string table;
  std::string column;
  std::string sentence;
};

class ShopFixture : public AppFixture {
 protected:
  static constexpr std::int64_t kCompany = 1;
  static constexpr std::int64_t kUser = 7;
  static constexpr const char* kNow = "2025-03-01T14:05:09.1234567+00:00";
  static constexpr const char* kNowText = "2025-03-01T14:05:09.123456700+00:00";

  void SetUp() override;
  void TearDown() override;

  // Session row 1 of the company and user.
  void sign_in(std::int64_t empresa_id = kCompany, std::int64_t user_id = kUser);
  void sign_out();
  // A desktop user of the company with the role and the fixture PIN, signed
  // in through the PIN sign-in: the session and the permissions of the role.
  void sign_in_by_pin(std::int64_t user_id, const std::string& role, std::string_view pin);
  // The same desktop user ("Usuario <id>") without signing in here.
  void add_pin_user(std::int64_t user_id, const std::string& role, std::string_view pin);
  void grant(std::initializer_list<const char*> permissions);
  void add_warehouse(std::int64_t id, std::int64_t empresa_id = kCompany, bool is_default = false,
                     bool transactional = true);

  void exec(const std::string& sql);
  std::int64_t int_of(const std::string& sql);
  double real_of(const std::string& sql);
  std::string text_of(const std::string& sql);  // "NULL" for a NULL value
  std::int64_t count(const std::string& table, const std::string& where = "1");
  // Every row of the tables, in key order, as text: equal dumps mean nothing
  // was written.
  std::string dump(std::initializer_list<const char*> tables);

  // A product form with every required key (tax 4, unit 1, no prices).
  static json::Json product_form(std::string name, std::string code = "");
  // A live product row of the company, straight into the table.
  void seed_product(std::int64_t id, std::string name, std::int64_t empresa_id = kCompany);
  // From now on every statement that reads the column fails as an unreadable
  // value would, while writes that do not read it still run. The dump and
  // value helpers read every column: call allow_reads() before them.
  void fail_reads_of(std::string table, std::string column);
  void allow_reads();
  // Runs the command while the column cannot be read: it must answer the
  // sentence and leave the tables as they were.
  void expect_refused_while_unreadable(const UnreadableColumn& read, std::string command, const json::Json& args,
                                       std::initializer_list<const char*> tables);

  // The SHA-256 that the system's sha256sum computes of the bytes.
  std::string sha256sum_of(std::string_view bytes);

  // The answer of a command that must succeed, parsed.
  json::Json ok(std::string name, json::Json args = json::Json::object());
  // The sentence of a command that must fail.
  std::string refused(std::string name, json::Json args = json::Json::object());

 private:
  std::pair<std::string, std::string> m_unreadable;  // table, column
};

}  // namespace mq::testing
