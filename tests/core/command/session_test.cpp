/*
 * Checks how a request learns who is signed in, for which company, and what it may do. A local
 * context is answered from row 1 of auth_session and from the permissions table, both in a memory
 * database; a LAN context is answered from the record it was built with, which the tests show by
 * dropping the session table. Each test starts with both tables but no session row and calls
 * sign_in when it wants one. The same row is read by never-failing readers, by checked readers
 * that return a Result, and by one read of the whole row, and the answers are held against one
 * another.
 */
#include "core/command/session.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <memory>

#include "core/db/conn.hpp"

namespace mq {
namespace {

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sqlite3* raw = nullptr;
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs with m_conn
    // still null.
    ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
    m_conn = std::make_unique<db::Conn>(raw);
    ASSERT_TRUE(m_conn->exec(
        "CREATE TABLE auth_session (id INTEGER PRIMARY KEY, user_id INTEGER, empresa_id INTEGER);"
        "CREATE TABLE permissions (name TEXT PRIMARY KEY, enabled INTEGER NOT NULL DEFAULT 1);"
        "INSERT INTO permissions (name, enabled) VALUES ('record_view', 1), ('users_manage', 0);")
                    .ok());
  }
  // The arguments are pasted in as SQL literals and not bound, so a case can store NULL, quoted
  // text or a blob as easily as a number. The id is fixed at 1, so a second call replaces the row
  // and the table never holds two.
  void sign_in(const char* user, const char* company) {
    ASSERT_TRUE(m_conn->exec(std::string("INSERT OR REPLACE INTO auth_session (id, user_id, empresa_id) "
                                         "VALUES (1, ") + user + ", " + company + ");").ok());
  }
  db::Conn& conn() { return *m_conn; }
  std::unique_ptr<db::Conn> m_conn;
};

TEST_F(SessionTest, LocalAnswersComeFromTheSignInRow) {
  const auto local = RequestCtx::local();
  struct Case { const char* user; const char* company; std::int64_t want_user, want_company; };
  const Case cases[] = {
      {"7", "3", 7, 3},
      {"NULL", "3", 0, 3},
      {"7", "NULL", 7, 0},
  };
  // These checks must come before the first sign_in, since nothing in this test removes the row
  // again.
  EXPECT_EQ(current_user_id(local, conn()), 0) << "no session row";
  EXPECT_EQ(current_empresa_id(local, conn()), 0);
  EXPECT_EQ(read_current_user_id(local, conn()).value(), 0) << "no session row is no error";
  EXPECT_EQ(read_current_empresa_id(local, conn()).value(), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    sign_in(c.user, c.company);
    EXPECT_EQ(current_user_id(local, conn()), c.want_user);
    EXPECT_EQ(current_empresa_id(local, conn()), c.want_company);
    EXPECT_EQ(read_current_user_id(local, conn()).value(), c.want_user);
    EXPECT_EQ(read_current_empresa_id(local, conn()).value(), c.want_company);
  }
  EXPECT_EQ(current_terminal_device_id(local), std::nullopt);
}

// A stored user or company that is no integer is a damaged session row: the
// checked readers refuse it, while the never-failing ones answer 0, as they
// do for every value that is not an integer.
TEST_F(SessionTest, ADamagedSessionCellIsRefusedByTheCheckedReaders) {
  const auto local = RequestCtx::local();
  // A null refusal means that the cell is good and must read as the value stored in it.
  struct Case { const char* user; const char* company; const char* user_refusal; const char* company_refusal; };
  constexpr const char* kUser = "Error leyendo la sesión: el usuario guardado no es un número entero";
  constexpr const char* kCompany = "Error leyendo la sesión: la empresa guardada no es un número entero";
  // INTEGER columns in SQLite convert a value only when nothing is lost, so 'siete' stays text,
  // 7.5 stays a real and X'03' stays a blob. Rows with one bad cell also show that it spoils only
  // its own reader: with "7", "X'03'" the user still reads as 7.
  const Case cases[] = {
      {"'siete'", "3", kUser, nullptr},
      {"7.5", "3", kUser, nullptr},
      {"7", "X'03'", nullptr, kCompany},
      {"'siete'", "'tres'", kUser, kCompany},
  };
  // A failed ASSERT returns from the lambda alone, so the company's reader is still checked after
  // the user's has failed.
  const auto expect_reader = [](const Result<std::int64_t>& checked, std::int64_t never_failing,
                                const char* refusal, std::int64_t stored) {
    if (refusal) {
      ASSERT_FALSE(checked.ok());
      EXPECT_EQ(checked.error().message, refusal);
      EXPECT_EQ(never_failing, 0);
    } else {
      EXPECT_EQ(checked.value(), stored);
      EXPECT_EQ(never_failing, stored);
    }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " " + c.company);
    sign_in(c.user, c.company);
    // The 7 here and the 3 below are what the good cells hold; they are ignored when a refusal is
    // given.
    expect_reader(read_current_user_id(local, conn()), current_user_id(local, conn()), c.user_refusal, 7);
    expect_reader(read_current_empresa_id(local, conn()), current_empresa_id(local, conn()), c.company_refusal, 3);
  }
}

// The one read of the row answers as the two checked readers would, the
// user's refusal first, and keeps the row's own company apart from a 0 it
// holds: a missing row or NULL is no company, 0 is the company 0.
TEST_F(SessionTest, OneReadOfTheRowAnswersAsBothCheckedReaders) {
  const auto local = RequestCtx::local();
  // The row_company of a case is compared only when both cells can be read; the loop leaves a
  // damaged row before that.
  struct Case { const char* user; const char* company; std::optional<std::int64_t> row_company; };
  const Case cases[] = {
      {"7", "3", 3},        {"NULL", "3", 3},      {"7", "NULL", std::nullopt}, {"7", "0", 0},
      {"'siete'", "3", 3},  {"7", "'tres'", std::nullopt}, {"'siete'", "'tres'", std::nullopt},
  };
  // Read before any sign_in: a missing row is a success, and row_read is true because the query
  // ran and found nothing.
  const auto none = read_request_session(local, conn());
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none->user_id, 0);
  EXPECT_EQ(none->row_empresa_id, std::nullopt) << "no session row";
  EXPECT_TRUE(none->row_read);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " " + c.company);
    sign_in(c.user, c.company);
    const auto user = read_current_user_id(local, conn());
    const auto company = read_current_empresa_id(local, conn());
    const auto session = read_request_session(local, conn());
    if (!user.ok() || !company.ok()) {
      ASSERT_FALSE(session.ok());
      EXPECT_EQ(session.error().message, (!user.ok() ? user : company).error().message);
      continue;
    }
    ASSERT_TRUE(session.ok()) << session.error().message;
    EXPECT_EQ(session->user_id, *user);
    // With "7", "NULL" this is 0 and row_empresa_id is empty; with "7", "0" both hold 0. Only the
    // check after this one tells the two rows apart.
    EXPECT_EQ(session->empresa_id, *company);
    EXPECT_EQ(session->row_empresa_id, c.row_company);
  }
  const auto terminal = RequestCtx::lan(LanSessionContext{"dev-1", {}, 42, 9});
  ASSERT_TRUE(conn().exec("DROP TABLE auth_session").ok());
  const auto lan = read_request_session(terminal, conn());
  ASSERT_TRUE(lan.ok()) << "a terminal's request reads no row";
  EXPECT_EQ(lan->user_id, 42);
  EXPECT_EQ(lan->empresa_id, 9);
  EXPECT_FALSE(lan->row_read);
  // The local read fails on the same database, which shows that the terminal's answer above did
  // not come from a table that was still there.
  EXPECT_FALSE(read_request_session(local, conn()).ok()) << "an unreadable row fails the local read";
}

// A local grant takes a session row and an enabled permissions row of exactly that name. The
// record_view row exists from SetUp on, so the first refusal comes from the missing session alone.
// The permissions table has no user column: its rows hold for whoever is signed in.
TEST_F(SessionTest, LocalPermissionsNeedAnEnabledRowAndASession) {
  const auto local = RequestCtx::local();
  EXPECT_FALSE(has_permission(local, conn(), "record_view").value()) << "nobody is signed in";
  sign_in("1", "1");
  EXPECT_TRUE(has_permission(local, conn(), "record_view").value());
  EXPECT_FALSE(has_permission(local, conn(), "Record_view").value()) << "names are case-sensitive";
  EXPECT_FALSE(has_permission(local, conn(), "record_view ").value()) << "names are not trimmed";
  EXPECT_FALSE(has_permission(local, conn(), "users_manage").value()) << "a disabled row does not grant";
  // A name with no row at all is a plain false, not an error.
  EXPECT_FALSE(has_permission(local, conn(), "sales_create").value());
}

TEST_F(SessionTest, LanScopeAnswersFromItsRecordAlone) {
  // The local row holds 1 and 1 so that a LAN answer taken from it would show up as 1 where 0 is
  // expected.
  sign_in("1", "1");
  const auto nobody = RequestCtx::lan(LanSessionContext{});
  EXPECT_EQ(current_user_id(nobody, conn()), 0);
  EXPECT_EQ(current_empresa_id(nobody, conn()), 0);
  EXPECT_FALSE(has_permission(nobody, conn(), "record_view").value()) << "local grants do not leak";
  EXPECT_EQ(current_terminal_device_id(nobody), std::nullopt);

  // The record grants sales_create, which the local table lacks, and lacks record_view, which the
  // local table enables. The permissions table is not dropped, so both permission checks below
  // would turn round if it were asked.
  const auto terminal =
      RequestCtx::lan(LanSessionContext{"dev-1", {"sales_create"}, 42, 9});
  EXPECT_EQ(current_user_id(terminal, conn()), 42);
  EXPECT_EQ(current_empresa_id(terminal, conn()), 9);
  ASSERT_TRUE(conn().exec("DROP TABLE auth_session").ok());
  EXPECT_EQ(read_current_user_id(terminal, conn()).value(), 42) << "the table is not read";
  EXPECT_EQ(read_current_empresa_id(terminal, conn()).value(), 9);
  EXPECT_TRUE(has_permission(terminal, conn(), "sales_create").value());
  EXPECT_FALSE(has_permission(terminal, conn(), "record_view").value());
  EXPECT_EQ(current_terminal_device_id(terminal), "dev-1");
}

// The never-failing readers give the same 0 for a failed query as for a missing row, so their
// callers cannot tell the two apart.
TEST_F(SessionTest, UnreadableTablesGiveTheFallbacks) {
  ASSERT_TRUE(conn().exec("DROP TABLE auth_session; DROP TABLE permissions;").ok());
  const auto local = RequestCtx::local();
  EXPECT_EQ(current_user_id(local, conn()), 0);
  EXPECT_EQ(current_empresa_id(local, conn()), 0);
}

// A value written or keyed with must not be 0 standing in for a failed read.
TEST_F(SessionTest, UnreadableSessionFailsTheCheckedReaders) {
  const auto local = RequestCtx::local();
  ASSERT_TRUE(conn().exec("DROP TABLE auth_session").ok());
  // Both readers end in the same message because the query itself fails, before either cell is
  // looked at.
  const auto user = read_current_user_id(local, conn());
  ASSERT_FALSE(user.ok());
  EXPECT_EQ(user.error().message, "Error leyendo la sesión: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.");
  const auto company = read_current_empresa_id(local, conn());
  ASSERT_FALSE(company.ok());
  EXPECT_EQ(company.error().message, "Error leyendo la sesión: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.");
}

// A grant that cannot be read is no refusal of it either: the caller refuses
// with the reason.
TEST_F(SessionTest, UnreadablePermissionsFailTheQuestion) {
  // Signing in first leaves the dropped table as the only thing wrong; with nobody signed in, a
  // false could come from the missing session.
  sign_in("1", "1");
  ASSERT_TRUE(conn().exec("DROP TABLE permissions").ok());
  const auto granted = has_permission(RequestCtx::local(), conn(), "record_view");
  ASSERT_FALSE(granted.ok());
  EXPECT_EQ(granted.error().message, "Error leyendo los permisos: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.");
}

}  // namespace
}  // namespace mq
