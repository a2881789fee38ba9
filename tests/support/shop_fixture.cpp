/*
 * Puts known rows into the started program's database, runs its commands and reads the outcome
 * back as single values or text dumps. SetUp() pins the clock once the base fixture has started,
 * and TearDown() undoes the read refusal and the pinned clock before the base stops. The seeding
 * helpers write through exec() and bypass the commands, while ok() and refused() go through call()
 * and check which way a command answered. fail_reads_of() and allow_reads() share m_unreadable
 * with a SQLite authorizer, so dumps belong outside that pair.
 */
#include "support/shop_fixture.hpp"

#include <sqlite3.h>

#include <fmt/format.h>

#include <cstdio>
#include <fstream>

#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "support/fixture_pins.hpp"

#include "support/refused_column_read.hpp"

namespace mq::testing {

void ShopFixture::SetUp() {
  AppFixture::SetUp();
  // A fatal failure in the base SetUp() only returns from that function, so it has to be asked for
  // here before going on.
  if (HasFatalFailure()) return;
  time::for_test_set_now(time::parse_rfc3339(kNow));
}

void ShopFixture::TearDown() {
  allow_reads();
  time::for_test_set_now(std::nullopt);
  AppFixture::TearDown();
}

void ShopFixture::sign_in(std::int64_t empresa_id, std::int64_t user_id) {
  exec("INSERT OR REPLACE INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, "
       "user_email) VALUES (1, " +
       std::to_string(user_id) + ", " + std::to_string(empresa_id) +
       ", 'token', '2025-01-01T00:00:00+00:00', 'Ana', 'ana@example.com')");
}

void ShopFixture::sign_out() { exec("DELETE FROM auth_session WHERE 1"); }

void ShopFixture::sign_in_by_pin(std::int64_t user_id, const std::string& role, std::string_view pin) {
  add_pin_user(user_id, role, pin);
  if (HasFatalFailure()) return;
  const auto answer = call("auth_login_pin", {{"pin", std::string(pin)}});
  ASSERT_TRUE(answer.ok) << answer.json;
}

void ShopFixture::add_pin_user(std::int64_t user_id, const std::string& role, std::string_view pin) {
  const std::string hash(fixture_pin_hash(pin));
  ASSERT_FALSE(hash.empty()) << "no fixture hash for " << pin;
  exec(fmt::format("INSERT OR REPLACE INTO desktop_users (remote_id, empresa_id, name, email, pin_hash, pin_lookup, "
                   "is_active, updated_at, role) VALUES ({0}, {1}, 'Usuario {0}', 'u{0}@example.com', '{2}', '{3}', 1, "
                   "'2025-01-01T00:00:00Z', '{4}')",
                   user_id, kCompany, hash, fixture_lookup_of_hash(hash), role));
}

void ShopFixture::grant(std::initializer_list<const char*> permissions) {
  for (const char* name : permissions) {
    exec(std::string("INSERT OR REPLACE INTO permissions (name, enabled) VALUES ('") + name + "', 1)");
  }
}

void ShopFixture::add_warehouse(std::int64_t id, std::int64_t empresa_id, bool is_default, bool transactional) {
  exec("INSERT INTO warehouses (remote_id, empresa_id, name, is_default, is_transactional, updated_at) VALUES (" +
       std::to_string(id) + ", " + std::to_string(empresa_id) + ", 'Bodega " + std::to_string(id) + "', " +
       (is_default ? "1" : "0") + ", " + (transactional ? "1" : "0") + ", 'x')");
}

// ASSERT_TRUE leaves only this function, so a caller goes on after a failed statement unless it
// checks HasFatalFailure().
void ShopFixture::exec(const std::string& sql) {
  auto g = database().lock();
  auto r = g.conn().exec(sql);
  ASSERT_TRUE(r.ok()) << sql << ": " << r.error().message;
}

namespace {

// Reads the first row and ignores any further ones. A statement that fails, or that finds no row,
// fails the test without stopping it and gives an empty value: 0, 0.0 or an empty string. The lock
// is declared before the statement, so the statement is destroyed while the lock is still held.
template <class Read>
auto first_value(db::Database& db, const std::string& sql, Read read) -> decltype(read(std::declval<db::Stmt&>())) {
  auto g = db.lock();
  auto stmt = g.conn().prepare(sql);
  EXPECT_TRUE(stmt.ok()) << sql << ": " << (stmt.ok() ? "" : stmt.error().message);
  if (!stmt.ok()) return {};
  auto row = stmt->step();
  EXPECT_TRUE(row.ok() && *row) << sql;
  if (!row.ok() || !*row) return {};
  return read(*stmt);
}

}  // namespace

std::int64_t ShopFixture::int_of(const std::string& sql) {
  return first_value(database(), sql, [](db::Stmt& s) { return s.int64(0); });
}

double ShopFixture::real_of(const std::string& sql) {
  return first_value(database(), sql, [](db::Stmt& s) { return s.real(0); });
}

std::string ShopFixture::text_of(const std::string& sql) {
  return first_value(database(), sql,
                     [](db::Stmt& s) { return s.is_null(0) ? std::string("NULL") : s.text(0); });
}

std::int64_t ShopFixture::count(const std::string& table, const std::string& where) {
  return int_of("SELECT COUNT(*) FROM " + table + " WHERE " + where);
}

std::string ShopFixture::dump(std::initializer_list<const char*> tables) {
  std::string out;
  auto g = database().lock();
  for (const char* table : tables) {
    out += std::string("== ") + table + "\n";
    // Sorts by column position. SQLite rejects position 2 for a table with a single column, which
    // then fails the test and leaves just its heading in the dump.
    auto stmt = g.conn().prepare(std::string("SELECT * FROM ") + table + " ORDER BY 1, 2");
    EXPECT_TRUE(stmt.ok()) << table;
    if (!stmt.ok()) continue;
    for (;;) {
      auto row = stmt->step();
      EXPECT_TRUE(row.ok());
      if (!row.ok() || !*row) break;
      for (int col = 0; col < stmt->column_count(); ++col) {
        out += stmt->is_null(col) ? std::string("NULL") : stmt->text(col);
        out += '|';
      }
      out += '\n';
    }
  }
  return out;
}

json::Json ShopFixture::product_form(std::string name, std::string code) {
  return json::Json{{"name", std::move(name)}, {"code", std::move(code)}, {"tax_id", 4},
                    {"tax_method", "1"},       {"cost", 1.5},           {"unit_id", 1},
                    {"sin_lote", false},       {"prices", json::Json::array()},
                    {"device_id", "dev-1"}};
}

void ShopFixture::seed_product(std::int64_t id, std::string name, std::int64_t empresa_id) {
  exec("INSERT INTO products_local (remote_id, local_id, empresa_id, name, code, tax_id, tax_percent, "
       "updated_at) VALUES (" + std::to_string(id) + ", 'seed-" + std::to_string(id) + "', " +
       std::to_string(empresa_id) + ", '" + name + "', '', 4, 15, 'x')");
}

namespace {

// SQLite calls this while it compiles a statement. SQLITE_UPDATE names a table and a column too,
// so the test of the action is what keeps writes to the column allowed. SQLITE_DENY makes the
// compilation fail, where SQLITE_IGNORE would let the statement run and read NULL.
int refuse_one_column_read(void* unreadable, int action, const char* table, const char* column, const char*,
                           const char*) {
  const auto& [denied_table, denied_column] = *static_cast<const std::pair<std::string, std::string>*>(unreadable);
  const bool denied = action == SQLITE_READ && table != nullptr && column != nullptr && denied_table == table &&
                      denied_column == column;
  return denied ? SQLITE_DENY : SQLITE_OK;
}

}  // namespace

void ShopFixture::fail_reads_of(std::string table, std::string column) {
  // The authorizer receives the address of m_unreadable, not a copy, so the pair is filled before
  // it is installed. There is one pair: a second call replaces the column of the first.
  m_unreadable = {std::move(table), std::move(column)};
  // Setting an authorizer expires every prepared statement, cached ones too,
  // so the next step of each is checked again.
  authorize_reads(database(), refuse_one_column_read, &m_unreadable);
}

void ShopFixture::allow_reads() {
  // An empty table name means nothing is refused, which lets TearDown() call this after every
  // test.
  if (m_unreadable.first.empty()) return;
  m_unreadable = {};
  authorize_reads(database(), nullptr, nullptr);
}

void ShopFixture::expect_refused_while_unreadable(const UnreadableColumn& read, std::string command,
                                                  const json::Json& args, std::initializer_list<const char*> tables) {
  SCOPED_TRACE(read.label);
  // Both dumps are taken with reads allowed, since SELECT * would touch the refused column; the
  // answer is kept aside and compared after allow_reads().
  const std::string before = dump(tables);
  fail_reads_of(read.table, read.column);
  const std::string answer = refused(std::move(command), args);
  allow_reads();
  EXPECT_EQ(answer, read.sentence);
  EXPECT_EQ(dump(tables), before);
}

std::string ShopFixture::sha256sum_of(std::string_view bytes) {
  const auto file = home().path() / "hash-input";
  {
    // The block closes the stream, so the bytes are flushed to the file before sha256sum opens it.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const std::string command = "sha256sum '" + file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "<sha256sum did not start>";
  // A SHA-256 digest is 32 bytes, so 64 hex digits; the file name printed after it is left unread.
  // If the tool fails, fewer characters arrive and the shorter string is returned as it is.
  char digest[65] = {};
  const std::size_t read = std::fread(digest, 1, 64, pipe);
  ::pclose(pipe);
  return std::string(digest, read);
}

json::Json ShopFixture::ok(std::string name, json::Json args) {
  const std::string shown = name;
  const auto answer = call(std::move(name), std::move(args));
  EXPECT_TRUE(answer.ok) << shown << ": " << answer.json;
  auto parsed = json::parse(answer.json);
  EXPECT_TRUE(parsed.ok()) << answer.json;
  return parsed.ok() ? std::move(parsed).value() : json::Json();
}

std::string ShopFixture::refused(std::string name, json::Json args) {
  const std::string shown = name;
  const auto answer = call(std::move(name), std::move(args));
  EXPECT_FALSE(answer.ok) << shown << " answered " << answer.json;
  auto parsed = json::parse(answer.json);
  // An answer that is no JSON string comes back wrapped in this text, so the caller's comparison
  // fails and shows what arrived.
  if (!parsed.ok() || !parsed->is_string()) return "<not a sentence: " + answer.json + ">";
  return parsed->get<std::string>();
}

}  // namespace mq::testing
