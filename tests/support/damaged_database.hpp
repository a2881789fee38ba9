// A damaged company file under the live connection: the connection moved
// onto a copy whose last pages belong to a table of their own, so that
// overwriting them damages data the quick check reads.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/db/database.hpp"
#include "db/connection.hpp"

namespace mq::testing {

// Moves the live connection onto the copy; the live connection to put back.
inline std::unique_ptr<db::Conn> move_onto_filled_copy(db::Database& database, const std::filesystem::path& copy) {
  {
    auto guard = database.lock();
    EXPECT_TRUE(guard.conn().exec("VACUUM INTO '" + copy.string() + "'").ok());
  }
  {
    auto filler = db::open_connection(copy);
    EXPECT_TRUE(filler.ok());
    EXPECT_TRUE((*filler)->exec("CREATE TABLE zz_filler (v BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                                "SELECT i + 1 FROM n WHERE i < 300) INSERT INTO zz_filler SELECT "
                                "randomblob(600) FROM n")
                    .ok());
  }
  auto opened = db::open_connection(copy);
  EXPECT_TRUE(opened.ok());
  return database.swap_connection(std::move(opened).value());
}

// Overwrites the last pages of the file with bytes no page holds.
inline void damage_last_pages(const std::filesystem::path& file, std::size_t bytes) {
  const auto size = std::filesystem::file_size(file);
  std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
  out.seekp(static_cast<std::streamoff>(size - bytes));
  const std::string garbage(bytes, '\xA5');
  out.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}

}  // namespace mq::testing
