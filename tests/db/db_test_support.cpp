/*
 * Migrates one template file on first use, then gives each instance its own copy, opened in its
 * own folder; any failed open or migration aborts the program.
 */
#include "db/db_test_support.hpp"

#include "db/migrate.hpp"

namespace mq::testing {

namespace {

const std::filesystem::path& migrated_template() {
  static TempDir dir;
  static const std::filesystem::path path = [] {
    const auto file = dir / "template.db";
    auto opened = db::open_database(file, dir.path());
    if (!opened.ok()) std::abort();
    auto database = std::move(opened).value();
    if (!db::migrate(*database).ok()) std::abort();
    {
      // Only the main file is copied later, so changes still in the write-ahead log must be folded
      // in first.
      auto g = database->lock();
      if (!g.conn().exec("PRAGMA wal_checkpoint(TRUNCATE);").ok()) std::abort();
    }
    return file;
  }();
  return path;
}

}  // namespace

MigratedDbFile::MigratedDbFile() {
  const auto file = m_dir / "company.db";
  std::filesystem::copy_file(migrated_template(), file);
  auto opened = db::open_database(file, m_dir.path());
  if (!opened.ok()) std::abort();
  m_db = std::move(opened).value();
}

}  // namespace mq::testing
