// With MQ_RECORD_STATEMENTS=<folder>, every statement any connection of the
// test program steps is kept, and at the end written to <folder>/<pid>.txt,
// one statement a line (backslash, newline and carriage return escaped):
// what scripts/gather-statements joins into the plan test's list.
#include <sqlite3.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <string>

namespace mq::testing {
namespace {

struct Recorded {
  std::mutex mutex;
  std::set<std::string> statements;
};

Recorded& recorded() {
  static Recorded* instance = new Recorded();
  return *instance;
}

int keep_statement(unsigned, void*, void* stmt, void*) {
  const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
  if (sql == nullptr) return 0;
  Recorded& r = recorded();
  std::lock_guard lock(r.mutex);
  r.statements.emplace(sql);
  return 0;
}

int trace_connection(sqlite3* db, const char**, const struct sqlite3_api_routines*) {
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &keep_statement, nullptr);
  return SQLITE_OK;
}

std::string one_line(const std::string& sql) {
  std::string line;
  for (const char ch : sql) {
    if (ch == '\\') {
      line += "\\\\";
    } else if (ch == '\n') {
      line += "\\n";
    } else if (ch == '\r') {
      line += "\\r";
    } else {
      line += ch;
    }
  }
  return line;
}

class StatementRecorder final : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* folder = std::getenv("MQ_RECORD_STATEMENTS");
    if (folder == nullptr || *folder == '\0') return;
    m_folder = folder;
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&trace_connection));
  }
  void TearDown() override {
    if (m_folder.empty()) return;
    std::ofstream out(m_folder + "/" + std::to_string(::getpid()) + ".txt");
    Recorded& r = recorded();
    std::lock_guard lock(r.mutex);
    for (const std::string& sql : r.statements) out << one_line(sql) << '\n';
  }

 private:
  std::string m_folder;
};

[[maybe_unused]] ::testing::Environment* const kStatementRecorder =
    ::testing::AddGlobalTestEnvironment(new StatementRecorder);

}  // namespace
}  // namespace mq::testing
