// The settings files the program keeps in its data folder and reads back at
// every start: the database profiles, the support keys and the support
// reports, and the company's cache of the cloud's announcements kept in its
// database. Each input is the file's bytes, written into a folder of its own
// (the cache: stored as the company's value) and read by the store's own
// reader. A reader that takes the file answers what its writer writes back
// the same; one that refuses it leaves the file as it was. The first byte
// chooses the file.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "announcement_cache/announcement_cache.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/encode.hpp"
#include "support/fuzz_support.hpp"
#include "remote_support/support_keys.hpp"
#include "database_files/db_profiles.hpp"
#include "support_data/report_store.hpp"

namespace mq::fuzz {
namespace {

namespace fs = std::filesystem;

std::filesystem::path folder_with(std::string_view file, std::string_view bytes) {
  const fs::path folder = fresh_folder("settings");
  std::ofstream(folder / file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return folder;
}

std::optional<std::string> file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void check_profiles(std::string_view bytes) {
  const fs::path folder = folder_with("db_profiles.json", bytes);
  const database_files::DbProfilesState state = database_files::load_db_profiles(folder);
  require(file_bytes(folder / "db_profiles.json") == std::string(bytes), "reading the profiles changed their file");
  const fs::path active = database_files::active_db_path(folder);
  require(!active.empty(), "no active database file");

  const fs::path copy = fresh_folder("settings-copy");
  require(database_files::save_db_profiles(copy, state).ok(), "profiles read cannot be written");
  const auto again = database_files::load_db_profiles(copy);
  require(json::encode_text(again) == json::encode_text(state), "profiles written read back otherwise");
}

std::string keys_text(const remote_support::Keys& keys) {
  std::string out = std::to_string(keys.version);
  for (const auto& [company, entry] : keys.companies) {
    out += "|" + company + "," + entry.key + "," + entry.device_id + "," + entry.base_url + "," +
           entry.registered_at + "," + (entry.confirmed ? "1" : "0");
  }
  return out;
}

void check_support_keys(std::string_view bytes) {
  const fs::path folder = folder_with(remote_support::kSupportKeysFile, bytes);
  const fs::path file = folder / remote_support::kSupportKeysFile;
  auto loaded = remote_support::load_support_keys(folder);
  if (!loaded.ok()) {
    require(!remote_support::store_support_key(folder, 7, {"k", "d", "https://x/", "2026-01-01T00:00:00+00:00", false}).ok(),
            "a key was stored over a file that cannot be read");
    require(!remote_support::check_support_key_store(folder).ok(), "a file that cannot be read passed the check");
    require(file_bytes(file) == std::string(bytes), "a file that cannot be read was changed");
    return;
  }
  (void)remote_support::single_support_key(folder);
  const fs::path copy = fresh_folder("settings-copy");
  require(remote_support::save_support_keys(copy, *loaded).ok(), "keys read cannot be written");
  auto again = remote_support::load_support_keys(copy);
  require(again.ok() && keys_text(*again) == keys_text(*loaded), "keys written read back otherwise");
  require(remote_support::check_support_key_store(folder).ok(), "a readable file fails the start-up check");
  require(remote_support::load_support_keys(folder).ok(), "the start-up check wrote a file that cannot be read");
}

void check_reports(std::string_view bytes) {
  const fs::path folder = folder_with(support_data::kReportStoreFile, bytes);
  auto loaded = support_data::load_report_store(folder);
  if (!loaded.ok()) return;
  const std::string text = support_data::report_store_text(*loaded);
  const fs::path copy = fresh_folder("settings-copy");
  require(support_data::save_report_store(copy, *loaded).ok(), "a store read cannot be written");
  auto again = support_data::load_report_store(copy);
  require(again.ok() && support_data::report_store_text(*again) == text, "a store written reads back otherwise");
  require(!fs::exists(copy / (std::string(support_data::kReportStoreFile) + ".corrupt")),
          "a store written by the program was set aside");
  // The reader of the queue prunes and saves; what it saved reads again.
  (void)support_data::take_pending_reports(folder, 1'780'000'000);
  require(support_data::load_report_store(folder).ok(), "a pruned store cannot be read");
}

// Whatever the stored value holds, the cache reads (a damaged one as the
// empty cache), reads back the same once written, and offers the page no
// more versions than it keeps and no link outside the link rule.
void check_announcement_cache(std::string_view bytes) {
  CompanyDatabase::shared().run([&](db::Database& database) {
    auto guard = database.lock();
    auto& c = guard.conn();
    // Undone at the end, so no input pays for the file's copy.
    auto undone = db::savepoint_in(c, "fuzz_announcements");
    if (!undone.ok()) fail("no savepoint: " + undone.error().message);
    const std::int64_t company = CompanyDatabase::kCompanyId;
    auto stored = db::execute(c, "", "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES (?1, ?2, 't')",
                              announcement_cache::announcement_cache_key(company), std::string(bytes));
    if (!stored.ok()) fail("the cache value cannot be stored: " + stored.error().message);
    auto loaded = announcement_cache::load_announcement_cache(c, company);
    require(loaded.ok(), "a stored announcement cache cannot be read");
    require(loaded->items.size() <= announcement_cache::kKeptAnnouncements, "the cache offers more versions than it keeps");
    for (const auto& item : loaded->items) {
      for (const auto* link : {&item.action_url, &item.image_url}) {
        require(!*link || announcement_cache::acceptable_announcement_link(**link),
                "the cache offers a link outside the link rule");
      }
    }
    require(announcement_cache::save_announcement_cache(c, company, *loaded).ok(), "a cache read cannot be written");
    auto again = announcement_cache::load_announcement_cache(c, company);
    require(again.ok() && json::encode_text(*again) == json::encode_text(*loaded), "a cache written reads back otherwise");
    return true;
  });
}

}  // namespace
}  // namespace mq::fuzz

MQ_FUZZ_TARGET_START(settings_files_fuzz) {
  using namespace mq::fuzz;
  // The secret store keeps its key here.
  ::setenv("XDG_CONFIG_HOME", (scratch_folder() / "config").c_str(), 1);
}

MQ_FUZZ_TARGET(settings_files_fuzz) {
  using namespace mq::fuzz;
  const Choice choice = choose(as_text(data, size), 4);
  switch (choice.which) {
    case 0: check_profiles(choice.rest); break;
    case 1: check_support_keys(choice.rest); break;
    case 2: check_reports(choice.rest); break;
    default: check_announcement_cache(choice.rest); break;
  }
  return 0;
}
