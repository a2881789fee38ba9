// A cloud backup package as the cloud hands it back: the ZIP reader walked
// over every entry (names, bytes under a limit, entries written into a
// folder), then the restore's checks of the package on a data folder of its
// own. The reader never hands more bytes than asked, writes entries only
// under plain names inside the folder named; the restore writes nothing
// outside its working folder but signature files, and a database it answers
// passes the integrity check.
//
// An input that starts with "MQPARTS\n" is a package's parts rather than its
// bytes: a manifest text, the database's bytes and signature files, cut by
// kPartMark ("name\n" then bytes for a signature), packed as the program
// packs a backup, with "{db_sha256}" in the manifest replaced by the
// database's real fingerprint. Mutated bytes of a whole package seldom keep
// its checksums and fingerprint; the parts reach the database checks.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "commands/support/backup/backup.hpp"
#include "commands/support/cloud_backup/operations.hpp"
#include "commands/support/cloud_backup/package_archive.hpp"
#include "core/crypto/sha256.hpp"
#include "core/zip/zip_reader.hpp"
#include "platform/zip_file_steps.hpp"
#include "support/fuzz_support.hpp"

namespace mq::fuzz {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kReadLimit = 64 * 1024;

bool is_plain_name(std::string_view name, std::string_view suffix) {
  if (name.size() <= suffix.size() || !name.ends_with(suffix) || name == "." || name == "..") return false;
  for (const char c : name) {
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

void check_reader(const fs::path& package) {
  auto opened = zip::ZipReader::open(package);
  if (!opened.ok()) return;
  const zip::ZipReader& archive = *opened;
  const fs::path folder = fresh_folder("entries");
  const std::uint64_t count = std::min<std::uint64_t>(archive.entry_count(), 64);
  for (std::uint64_t i = 0; i < count; ++i) {
    auto name = archive.entry_name(i);
    if (!name.ok()) continue;
    const auto found = archive.find(*name);
    require(found.has_value(), "an entry is not found by its own name");
    if (auto bytes = archive.read(i, kReadLimit); bytes.ok()) {
      require(bytes->size() <= kReadLimit, "an entry read past its limit");
    }
    const auto plain = zip::plain_file_name(*name, ".p12");
    if (plain) require(is_plain_name(*plain, ".p12"), "an entry name counts as plain but is not");
    auto written = archive.extract_into_folder(i, folder, ".p12", kReadLimit, platform::kZipFileSteps);
    if (written.ok() && *written) {
      require(plain.has_value(), "an entry was written under a name that is not plain");
      require(fs::is_regular_file(folder / *plain), "an entry written is not where its name says");
      require(fs::file_size(folder / *plain) <= kReadLimit, "an entry was written past its limit");
    }
  }
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    require(entry.path().parent_path() == folder && is_plain_name(entry.path().filename().string(), ".p12"),
            "the reader wrote something other than a plain entry");
  }
}

bool passes_integrity(const fs::path& file) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
  sqlite3_stmt* check = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK &&
       sqlite3_step(check) == SQLITE_ROW &&
       std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))) == "ok";
  sqlite3_finalize(check);
  sqlite3_close(db);
  return ok;
}

void check_restore(std::string_view bytes) {
  const fs::path data = fresh_folder("data");
  const fs::path work = data / "temp_cloud_restore" / "run";
  fs::create_directories(work);
  backup::RestoreCarryOver carried;
  carried.device_id = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
  carried.cloud_token_issued_at = "2026-05-01T10:00:00+00:00";
  auto restored = cloud_backup::prepare_restored_database(work, data, std::string(bytes), carried, std::nullopt);
  if (restored.ok()) {
    require(restored->parent_path() == work, "the restored database is outside the working folder");
    require(passes_integrity(*restored), "a restored database fails the integrity check");
  }
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(data, ec); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    const auto relative = fs::relative(path, data).string();
    if (relative == "temp_cloud_restore" || relative.starts_with("temp_cloud_restore/")) continue;
    if (relative == "signatures") continue;
    require(path.parent_path() == data / "signatures" && is_plain_name(path.filename().string(), ".p12") &&
                it->is_regular_file() && !it->is_symlink(),
            "the restore wrote outside its folder: " + relative);
  }
}

constexpr std::string_view kPartsHead = "MQPARTS\n";
constexpr std::string_view kPartMark = "\n--MQ--\n";

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The package the parts make, packed by the program's own writer; empty
// when it cannot be written.
std::string packed_parts(std::string_view parts) {
  std::vector<std::string_view> cut;
  while (true) {
    const auto mark = parts.find(kPartMark);
    cut.push_back(parts.substr(0, mark));
    if (mark == std::string_view::npos) break;
    parts.remove_prefix(mark + kPartMark.size());
  }
  const fs::path folder = fresh_folder("parts");
  const fs::path database = folder / "snapshot.db";
  write_file(database, cut.size() > 1 ? cut[1] : std::string_view());
  std::string manifest(cut[0]);
  const std::string fingerprint = crypto::sha256_hex(file_bytes(database));
  for (auto at = manifest.find("{db_sha256}"); at != std::string::npos; at = manifest.find("{db_sha256}", at)) {
    manifest.replace(at, 11, fingerprint);
    at += fingerprint.size();
  }
  std::vector<cloud_backup::PackagedSignature> signatures;
  for (std::size_t i = 2; i < cut.size() && i < 10; ++i) {
    const auto line = cut[i].find('\n');
    const fs::path file = folder / ("firma" + std::to_string(i));
    write_file(file, line == std::string_view::npos ? std::string_view() : cut[i].substr(line + 1));
    signatures.push_back({std::string(cut[i].substr(0, line)), file});
  }
  const fs::path package = folder / "package.zip";
  if (!cloud_backup::write_package_archive(package, database, manifest, signatures).ok()) return {};
  return file_bytes(package);
}

}  // namespace
}  // namespace mq::fuzz

MQ_FUZZ_TARGET(backup_package_fuzz) {
  using namespace mq::fuzz;
  std::string_view bytes = as_text(data, size);
  std::string packed;
  if (bytes.starts_with(kPartsHead)) {
    packed = packed_parts(bytes.substr(kPartsHead.size()));
    if (packed.empty()) return 0;
    bytes = packed;
  }
  const auto package = fresh_folder("package") / "package.zip";
  write_file(package, bytes);
  check_reader(package);
  check_restore(bytes);
  return 0;
}
