// Counts of the lenient habits in src/, per unit, that may only go down.
// Each count is a regex over the sources with their comments taken out
// (strings stay: the write detection reads the SQL). The definitions:
//
//   lenient_session: a call of current_user_id( or current_empresa_id( (not
//     the read_ forms) in a file that writes: one holding INSERT INTO,
//     UPDATE ... SET, DELETE FROM or REPLACE INTO. The session readers' own
//     files (core/command/session.*) are left out.
//   void_db: "(void)" before a statement that calls a database function:
//     execute, exec, run, step, commit, query_value, query_column,
//     query_exists or prepare. A dropped rollback is not counted: the
//     transaction guard rolls back when dropped anyway.
//   ok_default: a decision on the success of a result read as a default:
//     "ok() ?" (a ternary), or "if (!x.ok()) return 0|false|{}|0.0|nullopt|"";",
//     on one line.
//   empty_context: a database call given no Spanish context: the query
//     helpers (execute, query_value, query_column, query_exists) with "" or
//     {} as their context, and db_error() with the connection alone or an
//     empty context. The database layer itself
//     (core/db) is left out.
//   positional_3: a positional row reader of three or more columns, counted
//     once per reader as its read of column index 2 (int64, real, text,
//     blob, is_null, column_type and their opt_ forms, written "(2)").
//
// A unit is a command unit (commands/<group>/<unit>) or another top folder of
// src/.
// A unit without a pin is pinned at zero.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>

#include "support/temp_dir.hpp"

namespace mq {
namespace {

namespace fs = std::filesystem;

enum Count { kLenientSession, kVoidDb, kOkDefault, kEmptyContext, kPositional3, kCountKinds };
constexpr std::array<const char*, kCountKinds> kCountNames = {"lenient_session", "void_db", "ok_default",
                                                              "empty_context", "positional_3"};
using Counts = std::array<int, kCountKinds>;

// The text without its comments; strings (raw ones too) and line breaks kept.
std::string without_comments(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const char ch = text[i];
    if (ch == '/' && i + 1 < n && text[i + 1] == '/') {
      while (i < n && text[i] != '\n') ++i;
    } else if (ch == '/' && i + 1 < n && text[i + 1] == '*') {
      i += 2;
      while (i + 1 < n && !(text[i] == '*' && text[i + 1] == '/')) {
        if (text[i] == '\n') out += '\n';
        ++i;
      }
      i += 2;
    } else if (ch == 'R' && i + 1 < n && text[i + 1] == '"' && (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1])))) {
      const std::size_t open = text.find('(', i + 2);
      if (open == std::string::npos) {
        out += text.substr(i);
        break;
      }
      const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
      const std::size_t end = text.find(close, open);
      const std::size_t stop = end == std::string::npos ? n : end + close.size();
      out += text.substr(i, stop - i);
      i = stop;
    } else if (ch == '"' || ch == '\'') {
      out += ch;
      ++i;
      while (i < n && text[i] != ch && text[i] != '\n') {
        if (text[i] == '\\' && i + 1 < n) out += text[i++];
        out += text[i++];
      }
      if (i < n) out += text[i++];
    } else {
      out += ch;
      ++i;
    }
  }
  return out;
}

// Matches line by line, each line first screened by a plain search, since
// std::regex over whole files is slow under the sanitizers.
int matches_on_lines(const std::string& text, std::string_view screen, const std::regex& re) {
  int count = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + start, end - start);
    if (line.find(screen) != std::string_view::npos) {
      count += static_cast<int>(std::distance(std::cregex_iterator(line.data(), line.data() + line.size(), re),
                                              std::cregex_iterator()));
    }
    start = end + 1;
  }
  return count;
}

bool writes_sql(const std::string& text) {
  static const std::regex writes(
      R"re(\bINSERT\s+(OR\s+\w+\s+)?INTO\b|\bUPDATE\s+\w+\s+SET\b|\bDELETE\s+FROM\b|\bREPLACE\s+INTO\b)re");
  std::string upper = text;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  for (const char* word : {"INSERT", "UPDATE", "DELETE", "REPLACE"}) {
    for (std::size_t at = upper.find(word); at != std::string::npos; at = upper.find(word, at + 1)) {
      // The statement's words may run over a line break (raw strings).
      const std::string part = upper.substr(at, 200);
      if (std::regex_search(part, writes, std::regex_constants::match_continuous)) return true;
    }
  }
  return false;
}

// The counts of one source file's text (comments already taken out).
Counts counts_of(const std::string& path, const std::string& text) {
  static const std::regex lenient_session(R"re((^|[^\w])current_(user|empresa)_id\s*\()re");
  static const std::regex void_db(
      R"re(^\(void\)[^;]*?\b(execute|exec|run|step|commit|query_value|query_column|query_exists|prepare)\s*(<[^;()]*>)?\s*\()re");
  static const std::regex ok_default(
      R"re(\bok\(\)\s*\?|if\s*\(\s*!\s*[\w.>-]+\s*(\.|->)\s*ok\(\)\s*\)\s*return\s+(0|false|\{\}|0\.0|std::nullopt|"")\s*;)re");
  static const std::regex empty_context(
      R"re((execute|query_value|query_column|query_exists)\s*(<[^;()]*>)?\s*\(\s*[\w.>*()-]+\s*,\s*(""|\{\})|db_error\s*\(\s*[\w.>*()-]+\s*(\)|,\s*(""|\{\})\s*\)))re");
  static const std::regex positional_3(
      R"re((\.|->)\s*(int64|real|text|blob|is_null|column_type|opt_int64|opt_real|opt_text|opt_money)\(2\))re");
  Counts counts{};
  const bool session_file = path.starts_with("core/command/session.");
  if (!session_file && text.find("current_") != std::string::npos && writes_sql(text)) {
    counts[kLenientSession] = matches_on_lines(text, "current_", lenient_session);
  }
  // A dropped call runs to the end of its statement, over line breaks.
  for (std::size_t at = text.find("(void)"); at != std::string::npos; at = text.find("(void)", at + 1)) {
    const std::size_t end = text.find(';', at);
    const std::string statement = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (std::regex_search(statement, void_db)) ++counts[kVoidDb];
  }
  counts[kOkDefault] = matches_on_lines(text, "ok()", ok_default);
  if (!path.starts_with("core/db/")) {
    for (const char* name : {"execute", "query_value", "query_column", "query_exists", "db_error"}) {
      for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_')) continue;
        const std::string call = text.substr(at, 300);
        if (std::regex_search(call, empty_context, std::regex_constants::match_continuous)) ++counts[kEmptyContext];
      }
    }
  }
  counts[kPositional3] = matches_on_lines(text, "(2)", positional_3);
  return counts;
}

std::string unit_of(const std::string& path) {
  std::vector<std::string> parts;
  for (const auto& part : fs::path(path)) parts.push_back(part.string());
  if (parts.size() >= 4 && parts[0] == "commands") return parts[2];
  return parts.empty() ? std::string() : parts[0];
}

std::map<std::string, Counts> unit_counts(const fs::path& root) {
  std::map<std::string, Counts> units;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".hpp" && ext != ".cpp" && ext != ".h")) continue;
    const std::string path = fs::relative(entry.path(), root).generic_string();
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const Counts file = counts_of(path, without_comments(text.str()));
    Counts& unit = units[unit_of(path)];
    for (int k = 0; k < kCountKinds; ++k) unit[k] += file[k];
  }
  return units;
}

// The pins: lenient_session, void_db, ok_default, empty_context,
// positional_3. Lower a pin when its count falls; never raise one.
const std::map<std::string, Counts>& pins() {
  static const std::map<std::string, Counts> pinned = {
      {"announcements", {0, 0, 0, 0, 0}},
      {"app", {0, 0, 1, 0, 0}},
      {"auth", {0, 0, 5, 0, 0}},
      {"cash_register", {0, 0, 2, 0, 0}},
      {"cloud_backup", {0, 0, 0, 0, 0}},
      {"company", {0, 0, 2, 0, 0}},
      {"core", {0, 0, 2, 0, 0}},
      {"datetime", {0, 0, 2, 0, 0}},
      {"db", {0, 0, 3, 2, 0}},
      {"error_log", {0, 0, 4, 1, 0}},
      {"fiscal_routing", {0, 0, 1, 0, 0}},
      {"inventory", {0, 0, 0, 1, 0}},
      {"invoice", {0, 0, 1, 0, 0}},
      {"invoice_recovery", {0, 0, 1, 0, 0}},
      {"lan", {0, 0, 6, 3, 0}},
      {"order_comandas", {0, 0, 1, 0, 0}},
      {"outbox_push", {0, 0, 0, 0, 0}},
      {"payment_corrections", {0, 0, 1, 0, 0}},
      {"pending_accounts", {0, 0, 1, 0, 0}},
      {"platform", {0, 0, 1, 0, 0}},
      {"print_log", {0, 0, 0, 1, 0}},
      {"print_station", {0, 0, 0, 0, 0}},
      {"printer", {0, 0, 3, 0, 0}},
      {"pull_attestation", {0, 0, 1, 0, 0}},
      {"pull_reconcile", {0, 0, 2, 0, 0}},
      {"pull_run", {0, 0, 0, 0, 0}},
      {"raffles", {0, 0, 0, 0, 0}},
      {"reports", {0, 0, 2, 0, 0}},
      {"rollback", {0, 0, 1, 0, 0}},
      {"sale_documents", {0, 0, 1, 0, 0}},
      {"sales", {0, 0, 1, 0, 0}},
      {"sales_channels", {0, 0, 0, 0, 0}},
      {"startup", {0, 0, 2, 0, 0}},
      {"support", {0, 0, 2, 0, 0}},
      {"support_profiles", {0, 0, 0, 0, 0}},
      {"support_reports", {0, 0, 5, 0, 0}},
      {"support_snapshot", {0, 0, 4, 0, 0}},
      {"support_worker", {0, 0, 1, 0, 0}},
      {"sync", {0, 0, 0, 0, 0}},
      {"sync_admin", {0, 0, 0, 0, 0}},
      {"sync_outbox", {0, 0, 0, 0, 0}},
      {"ticket", {0, 0, 2, 0, 0}},
  };
  return pinned;
}

// What keeps the counts from the pins, one line each.
std::vector<std::string> pin_faults(const std::map<std::string, Counts>& units,
                                    const std::map<std::string, Counts>& pinned) {
  std::vector<std::string> faults;
  for (const auto& [unit, counts] : units) {
    const auto pin = pinned.find(unit);
    const Counts limit = pin != pinned.end() ? pin->second : Counts{};
    for (int k = 0; k < kCountKinds; ++k) {
      if (counts[k] > limit[k]) {
        faults.push_back(unit + ": " + kCountNames[k] + " subió de " + std::to_string(limit[k]) + " a " +
                         std::to_string(counts[k]));
      } else if (counts[k] < limit[k]) {
        faults.push_back(unit + ": " + kCountNames[k] + " bajó de " + std::to_string(limit[k]) + " a " +
                         std::to_string(counts[k]) + ": baje su marca");
      }
    }
  }
  for (const auto& [unit, _] : pinned) {
    if (!units.count(unit)) faults.push_back(unit + ": la unidad ya no existe: quite su marca");
  }
  return faults;
}

TEST(SoundnessCounts, NoUnitCountsMoreThanItsPinAndFallenCountsAreRepinned) {
  const auto units = unit_counts(fs::path(MQ_SOURCE_DIR) / "src");
  std::ostringstream table;
  Counts total{};
  for (const auto& [unit, counts] : units) {
    bool any = false;
    for (int k = 0; k < kCountKinds; ++k) {
      total[k] += counts[k];
      any = any || counts[k] != 0;
    }
    if (!any) continue;
    table << "    {\"" << unit << "\", {";
    for (int k = 0; k < kCountKinds; ++k) table << (k ? ", " : "") << counts[k];
    table << "}},\n";
  }
  std::cout << "soundness counts (lenient_session, void_db, ok_default, empty_context, positional_3):\n"
            << table.str() << "    total {";
  for (int k = 0; k < kCountKinds; ++k) std::cout << (k ? ", " : "") << total[k];
  std::cout << "}\n";
  EXPECT_THAT(pin_faults(units, pins()), ::testing::IsEmpty());
}

TEST(SoundnessCounts, ARiseFailsAFallAsksForTheLowerPin) {
  struct Case {
    std::map<std::string, Counts> units;
    std::map<std::string, Counts> pinned;
    std::vector<std::string> faults;
  };
  const std::vector<Case> cases = {
      {{{"sales", {1, 2, 3, 4, 5}}}, {{"sales", {1, 2, 3, 4, 5}}}, {}},
      {{{"sales", {1, 3, 3, 4, 5}}}, {{"sales", {1, 2, 3, 4, 5}}}, {"sales: void_db subió de 2 a 3"}},
      {{{"sales", {1, 2, 3, 4, 4}}}, {{"sales", {1, 2, 3, 4, 5}}}, {"sales: positional_3 bajó de 5 a 4: baje su marca"}},
      // A new unit starts clean; a gone unit's pin goes too.
      {{{"fresh", {0, 0, 1, 0, 0}}}, {}, {"fresh: ok_default subió de 0 a 1"}},
      {{{"fresh", {0, 0, 0, 0, 0}}}, {{"gone", {1, 0, 0, 0, 0}}}, {"gone: la unidad ya no existe: quite su marca"}},
  };
  for (const auto& k : cases) EXPECT_EQ(pin_faults(k.units, k.pinned), k.faults);
}

TEST(SoundnessCounts, EachDefinitionCountsWhatItNamesAndNothingElse) {
  struct Case {
    const char* path;
    const char* text;
    Counts expected;
  };
  const std::vector<Case> cases = {
      // A lenient reader counts only where the file writes.
      {"commands/x/a.cpp", "auto u = current_user_id(ctx, c);\nexecute(c, \"Error\", \"INSERT INTO t VALUES (1)\");",
       {1, 0, 0, 0, 0}},
      {"commands/x/a.cpp", "auto u = current_user_id(ctx, c); auto e = current_empresa_id(ctx, c);\n"
                           "db::execute(c, \"E\", R\"(UPDATE sales\n SET total = 1)\");",
       {2, 0, 0, 0, 0}},
      {"commands/x/a.cpp", "auto u = current_user_id(ctx, c); query_value<int>(c, \"E\", \"SELECT 1\");", {0, 0, 0, 0, 0}},
      {"commands/x/a.cpp", "auto u = TRY(read_current_user_id(ctx, c)); execute(c, \"E\", \"DELETE FROM t\");",
       {0, 0, 0, 0, 0}},
      {"core/command/session.cpp", "std::int64_t current_user_id(const RequestCtx& ctx) {} \"INSERT INTO t\"",
       {0, 0, 0, 0, 0}},
      // Dropped database calls; other dropped calls and rollbacks are not.
      {"commands/x/a.cpp", "(void)db::execute(c, \"E\", \"UPDATE t SET a = 1\");", {0, 1, 0, 0, 0}},
      {"commands/x/a.cpp", "(void)st.bind(1, v).run(); (void)c.exec(\"VACUUM\");", {0, 2, 0, 0, 0}},
      {"commands/x/a.cpp", "(void)db::query_value<std::int64_t>(c, \"E\", \"SELECT 1\");", {0, 1, 0, 0, 0}},
      {"commands/x/a.cpp", "(void)::unlink(p); (void)tx->rollback(); (void)events.emit(n, p);", {0, 0, 0, 0, 0}},
      // Defaults read from a result.
      {"commands/x/a.cpp", "return n.ok() ? *n : 0;", {0, 0, 1, 0, 0}},
      {"commands/x/a.cpp", "if (!n.ok()) return 0;\nif (!st->ok()) return false;\nif ( ! r.ok() ) return {};",
       {0, 0, 3, 0, 0}},
      {"commands/x/a.cpp", "if (!n.ok()) return n.error();\nif (!n.ok()) return db_error(\"E\", n.error());",
       {0, 0, 0, 0, 0}},
      // Empty contexts; the database layer's own are its business.
      {"commands/x/a.cpp", "TRY(db::execute(c, \"\", \"DELETE FROM t\"));", {0, 0, 0, 1, 0}},
      {"commands/x/a.cpp", "query_value<std::string>(g.conn(), {}, \"SELECT 1\"); return db::db_error(c);",
       {0, 0, 0, 2, 0}},
      {"commands/x/a.cpp", "return db::db_error(c, \"\");", {0, 0, 0, 1, 0}},
      {"commands/x/a.cpp", "TRY(db::execute(\n    c, \"\",\n    \"DELETE FROM t\")); my_execute(c, \"\");", {0, 0, 0, 1, 0}},
      {"commands/x/a.cpp", "return db::db_error(c, \"Error leyendo\"); db_error(\"E\", st.error());",
       {0, 0, 0, 0, 0}},
      {"core/db/conn.cpp", "return db_error(*m_conn);", {0, 0, 0, 0, 0}},
      // One per reader of three or more columns.
      {"commands/x/a.cpp", "Row{st->text(0), st->real(1), st->int64(2) != 0, st->int64(3)};", {0, 0, 0, 0, 1}},
      {"commands/x/a.cpp", "Row{st.text(0), st.opt_text(1)}; r.c = st.opt_money(2);", {0, 0, 0, 0, 1}},
      {"commands/x/a.cpp", "Row{st.text(0), st.text(1)}; f(2);", {0, 0, 0, 0, 0}},
      // Comments do not count; strings with "//" in them are not comments.
      {"commands/x/a.cpp", "// (void)db::execute(c, \"\", ...);\n/* n.ok() ? */ auto url = \"https://x\"; (void)c.exec(\"X\");",
       {0, 1, 0, 0, 0}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    EXPECT_EQ(counts_of(k.path, without_comments(k.text)), k.expected);
  }
}

TEST(SoundnessCounts, FilesAddUpPerUnit) {
  testing::TempDir root;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"commands/selling/sales/a.cpp", "(void)c.exec(\"X\");"},
      {"commands/selling/sales/sub/b.cpp", "return n.ok() ? *n : 0;"},
      {"commands/catalogue.cpp", "(void)c.exec(\"X\");"},
      {"sync_run/c.cpp", "(void)c.exec(\"X\"); (void)c.exec(\"Y\");"},
  };
  for (const auto& [file, text] : files) {
    fs::create_directories((root.path() / file).parent_path());
    std::ofstream(root.path() / file) << text;
  }
  const std::map<std::string, Counts> expected = {
      {"sales", {0, 1, 1, 0, 0}}, {"commands", {0, 1, 0, 0, 0}}, {"sync_run", {0, 2, 0, 0, 0}}};
  EXPECT_EQ(unit_counts(root.path()), expected);
}

}  // namespace
}  // namespace mq
