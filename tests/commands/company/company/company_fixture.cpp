/*
 * Prepares a test's database and fake cloud, and turns command answers into plain values. SetUp
 * points the stored cloud address at the fake; seed_company and sign_in then write the rows about
 * the company, the session and its grants, and ok and refused run a command and hand back its
 * value or its error text. The SQL helpers hold the database lock until they return.
 */
#include "commands/company/company/company_fixture.hpp"

#include <fstream>
#include <iterator>

#include "db/db_test_support.hpp"
#include "platform/secrets.hpp"

namespace mq::testing {

void CompanyFixture::SetUp() {
  AppFixture::SetUp();
  exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('cloud_base_url', '" + cloud.base_url() +
       "', '2025-01-01T00:00:00+00:00')");
}

void CompanyFixture::exec(const std::string& sql) {
  auto guard = database().lock();
  // The namespace is spelled out because the member of the same name hides the free function.
  testing::exec(guard.conn(), sql);
}

std::string CompanyFixture::value(const std::string& sql) {
  auto guard = database().lock();
  return testing::value(guard.conn(), sql);
}

std::vector<std::string> CompanyFixture::rows(const std::string& sql) {
  auto guard = database().lock();
  return testing::rows(guard.conn(), sql);
}

void CompanyFixture::seed_company(std::int64_t id, const std::string& ruc, const std::string& legal_name,
                                  const std::string& global_permissions) {
  auto guard = database().lock();
  auto stmt = guard.conn().prepare(
      "INSERT INTO companies (remote_id, ruc, legal_name, commercial_name, email, address, global_permissions_json, "
      "updated_at) VALUES (?1, ?2, ?3, 'Andes', 'admin@andes.ec', 'Av. Amazonas 1', ?4, '2025-01-01T00:00:00+00:00')");
  // A fatal failure leaves only this helper; the calling test goes on unless it checks for it.
  ASSERT_TRUE(stmt.ok()) << stmt.error().message;
  stmt->bind(1, id).bind(2, ruc).bind(3, legal_name).bind(4, global_permissions);
  auto ran = stmt->run();
  ASSERT_TRUE(ran.ok()) << ran.error().message;
}

void CompanyFixture::sign_in(std::int64_t user_id, std::int64_t empresa_id,
                             std::initializer_list<const char*> permissions, const std::string& token) {
  // An empty token stays an empty text and isn't protected, which gives the tests a session
  // without a token.
  std::string stored;
  if (!token.empty()) {
    auto p = platform::protect_secret(token);
    ASSERT_TRUE(p.ok());
    stored = *p;
  }
  auto guard = database().lock();
  auto& c = guard.conn();
  auto session = c.prepare(
      "INSERT OR REPLACE INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, "
      "user_email) VALUES (1, ?1, ?2, ?3, '2025-01-01T00:00:00+00:00', 'Ana', 'ana@andes.ec')");
  ASSERT_TRUE(session.ok());
  session->bind(1, user_id).bind(2, empresa_id).bind(3, stored);
  ASSERT_TRUE(session->run().ok());
  // Old grants go first, so a second sign_in in one test replaces the rights instead of adding to
  // them.
  ASSERT_TRUE(c.exec("DELETE FROM permissions").ok());
  for (const char* name : permissions) {
    auto grant = c.prepare("INSERT INTO permissions (name, enabled) VALUES (?1, 1)");
    ASSERT_TRUE(grant.ok());
    ASSERT_TRUE(grant->bind(1, name).run().ok());
  }
}

void CompanyFixture::keep_token(const std::string& token) {
  auto p = platform::protect_secret(token);
  ASSERT_TRUE(p.ok());
  auto guard = database().lock();
  auto stmt = guard.conn().prepare(
      "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('cloud_access_token', ?1, "
      "'2025-01-01T00:00:00+00:00')");
  ASSERT_TRUE(stmt.ok());
  ASSERT_TRUE(stmt->bind(1, *p).run().ok());
}

json::Json CompanyFixture::ok(const std::string& name, json::Json args) {
  auto answer = call(name, std::move(args));
  // A fatal assertion needs a function returning void, so the failure is only recorded and the
  // test goes on, with a null value if the answer can't be parsed.
  EXPECT_TRUE(answer.ok) << name << " was refused: " << answer.json;
  auto parsed = json::parse(answer.json);
  EXPECT_TRUE(parsed.ok()) << answer.json;
  return parsed.ok() ? std::move(parsed).value() : json::Json();
}

std::string CompanyFixture::refused(const std::string& name, json::Json args) {
  auto answer = call(name, std::move(args));
  EXPECT_FALSE(answer.ok) << name << " answered " << answer.json;
  auto parsed = json::parse(answer.json);
  // An answer that isn't a JSON text is returned raw, so the comparison in the test shows what
  // came.
  return parsed.ok() && parsed->is_string() ? parsed->get<std::string>() : answer.json;
}

std::string CompanyFixture::log_text() {
  // A log file that doesn't exist gives an empty text, not a failure.
  std::ifstream in(app().log_dir / "merquelia.log", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::pair<std::filesystem::path, std::string>> CompanyFixture::files_on_disk() const {
  std::vector<std::pair<std::filesystem::path, std::string>> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home().path())) {
    // The key is left out by its name alone, in whichever folder it lies.
    if (!entry.is_regular_file() || entry.path().filename() == "secret.key") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    out.emplace_back(entry.path(), std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }
  return out;
}

}  // namespace mq::testing
