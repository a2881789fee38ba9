// One command run on copies of one database file, so two roads (the page's
// command and a terminal's step) can be compared on the same rows: each copy
// is the live file's pages copied through the backup API, the live file
// untouched, and
// the ids and digests the program makes up are numbered, so two runs that
// wrote the same rows read the same.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/db/database.hpp"
#include "db/connection.hpp"
#include "db/db_test_support.hpp"
#include "support/table_dump.hpp"

namespace mq::testing {

// UUIDs and runs of 64 hex digits (digests), each replaced by its number in
// order of first appearance.
inline std::string with_made_up_ids_numbered(const std::string& text) {
  const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  const auto uuid_at = [&](std::size_t i) {
    if (i + 36 > text.size()) return false;
    for (std::size_t k = 0; k < 36; ++k) {
      const bool dash = k == 8 || k == 13 || k == 18 || k == 23;
      if (dash ? text[i + k] != '-' : !hex(text[i + k])) return false;
    }
    return true;
  };
  std::map<std::string, std::size_t> seen;
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t run = 0;
    while (i + run < text.size() && hex(text[i + run])) ++run;
    const std::size_t token = uuid_at(i) ? 36 : run == 64 ? 64 : 0;
    if (token != 0) {
      const auto [at, fresh] = seen.emplace(text.substr(i, token), seen.size() + 1);
      out += "<id" + std::to_string(at->second) + ">";
      i += token;
      continue;
    }
    const std::size_t keep = run == 0 ? 1 : run;
    out += text.substr(i, keep);
    i += keep;
  }
  return out;
}

// The live connection's file copied page by page into the new file `to`,
// under the caller's lock. Cheaper than "VACUUM INTO", which rebuilds every
// table and index of the schema; the rows and their rowids are the same.
// The copy is scratch: it is written unjournaled and unsynced.
inline void copy_database_pages(db::Conn& live, const std::filesystem::path& to) {
  sqlite3* target = nullptr;
  bool ok = sqlite3_open_v2(to.c_str(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK &&
            sqlite3_exec(target, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr, nullptr) ==
                SQLITE_OK;
  if (ok) {
    sqlite3_backup* backup = sqlite3_backup_init(target, "main", live.raw(), "main");
    ok = backup != nullptr && sqlite3_backup_step(backup, -1) == SQLITE_DONE;
    ok = sqlite3_backup_finish(backup) == SQLITE_OK && ok;
  }
  if (!ok) ADD_FAILURE() << "no copy of the live file into " << to << ": " << sqlite3_errmsg(target);
  sqlite3_close(target);
}

// Runs `run` with `db` on a fresh copy of its file written to `file`, then
// puts the live connection back: the named tables afterwards, one row a
// line, then "=> " and what `run` answered, made-up ids numbered.
template <class Run>
std::string on_database_copy(db::Database& db, const std::filesystem::path& file,
                             const std::vector<std::string>& tables, Run&& run) {
  {
    auto guard = db.lock();
    copy_database_pages(guard.conn(), file);
  }
  auto copy = db::open_connection(file);
  EXPECT_TRUE(copy.ok()) << copy.error().message;
  if (!copy.ok()) return "";
  auto live = db.swap_connection(std::move(copy).value());
  const std::string answer = std::forward<Run>(run)();
  std::string out;
  for (const auto& row : table_dump(db, tables)) out += row + "\n";
  db.swap_connection(std::move(live));
  return with_made_up_ids_numbered(out + "=> " + answer);
}

// `on_database_copy` on a new numbered file in `folder` at each call, the
// same tables dumped each time.
class NumberedDatabaseCopies {
 public:
  NumberedDatabaseCopies(db::Database& db, std::filesystem::path folder, std::vector<std::string> tables)
      : m_db(db), m_folder(std::move(folder)), m_tables(std::move(tables)) {
    std::filesystem::create_directories(m_folder);
  }
  template <class Run>
  std::string operator()(Run&& run) {
    return on_database_copy(m_db, m_folder / ("copia-" + std::to_string(++m_made) + ".db"), m_tables,
                            std::forward<Run>(run));
  }

  // A terminal's road and the page's, each on a fresh copy: the same rows
  // and answer, and rows other than the untouched file's exactly when
  // `writes`. The first call reads the untouched rows first.
  // `as_lan` turns the page's copy into the terminal's where the roads differ
  // on purpose.
  template <class Lan, class Page, class AsLan = std::identity>
  void expect_same_roads(Lan&& lan, Page&& page, bool writes, AsLan as_lan = {}) {
    const auto rows_of = [](const std::string& copy) { return copy.substr(0, copy.rfind("=> ")); };
    if (!m_untouched) m_untouched = rows_of((*this)([] { return std::string(); }));
    const std::string by_lan = (*this)(std::forward<Lan>(lan));
    EXPECT_EQ(by_lan, std::string(as_lan((*this)(std::forward<Page>(page)))));
    EXPECT_EQ(rows_of(by_lan) != *m_untouched, writes) << by_lan;
  }

 private:
  db::Database& m_db;
  std::filesystem::path m_folder;
  std::vector<std::string> m_tables;
  int m_made = 0;
  std::optional<std::string> m_untouched;
};

}  // namespace mq::testing
