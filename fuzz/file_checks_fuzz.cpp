// Files and answers read before the program trusts them: a file offered to
// the local restore or the support import as a database (its header and
// size, judged before anything is copied), and the device identity file
// and the machine identifier as the start reads them back. The first byte
// chooses.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "commands/support/backup/backup.hpp"
#include "device_identity/device_identity.hpp"
#include "support/fuzz_support.hpp"

namespace mq::fuzz {
namespace {

// Eight bytes of size, then the file's first bytes: an accepted file is
// SQLite's, of whole pages.
void check_database_header(std::string_view input) {
  if (input.size() < 8) return;
  std::uint64_t size = 0;
  for (int i = 0; i < 8; ++i) size = size << 8 | static_cast<unsigned char>(input[i]);
  const std::string_view header = input.substr(8, 100);
  const auto checked = backup::check_database_header(header, size);
  if (!checked.ok()) {
    require(checked.error().message.starts_with("El respaldo "), "a file is refused otherwise");
    return;
  }
  require(header.size() == 100 && header.starts_with(std::string_view("SQLite format 3\0", 16)),
          "a file without SQLite's header is taken");
  const unsigned stored = static_cast<unsigned char>(header[16]) << 8 | static_cast<unsigned char>(header[17]);
  const std::uint64_t page = stored == 1 ? 65536 : stored;
  require(page >= 512 && size % page == 0, "a file of no whole pages is taken");
}

// A device id read back is its one lower-case form, read again as itself.
void check_uuid_text(std::string_view text) {
  const auto id = device_identity::normalize_uuid_text(text);
  if (!id) {
    require(!device_identity::is_uuid_text(text), "a UUID text is not read");
    return;
  }
  require(id->size() == 36 && device_identity::is_uuid_text(*id), "an id read is not in device id form");
  for (const char c : *id) require(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'), "an id has capitals");
  require(device_identity::normalize_uuid_text(*id) == id, "an id read back reads otherwise");
}

// The identity file as the start finds it: the id settled is a device id,
// the file's own when it holds one.
void check_identity_file(std::string_view content) {
  const std::filesystem::path folder = fresh_folder("identidad");
  std::ofstream(folder / "device_identity", std::ios::binary) << content;
  device_identity::for_test_forget_published_id();
  const std::string settled = device_identity::sync_device_identity(folder, std::nullopt, std::nullopt);
  require(device_identity::is_uuid_text(settled), "the settled id is no device id");
  if (const auto in_file = device_identity::normalize_uuid_text(content)) {
    require(settled == *in_file, "the file's id is not the one settled");
  }
}

}  // namespace
}  // namespace mq::fuzz

MQ_FUZZ_TARGET(file_checks_fuzz) {
  using namespace mq::fuzz;
  const Choice choice = choose(as_text(data, size), 3);
  switch (choice.which) {
    case 0: check_database_header(choice.rest); break;
    case 1: check_uuid_text(choice.rest); break;
    default: check_identity_file(choice.rest); break;
  }
  return 0;
}
