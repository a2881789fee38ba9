// The support key of each company: "support-keys.json" in the data folder,
// one entry per company with the device and cloud address it was registered
// for. The store judges nothing about an entry; its readers decide whether it
// still applies. Every operation holds one process-wide lock for its whole
// run, loading and saving included, and takes no other lock inside it: a
// caller may hold the database lock while it calls, never the reverse.
//
// The key is a credential: it is stored through the secret store and never
// logged. A key found stored in clear (an earlier version's) is still read.
// A file that cannot be read is left exactly as it is: every read fails and
// every write fails before writing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "core/result.hpp"

namespace mq::remote_support {

struct Entry {
  std::string key;            // 43 characters of base64url; plain in every answer
  std::string device_id;
  std::string base_url;       // as resolved when registered, trailing "/" kept
  std::string registered_at;  // RFC 3339 UTC
  bool confirmed = false;
};

// The file's content. `companies` is keyed by the company id in decimal
// ("-3", "10"), so the file lists "10" before "9". As loaded, each key is the
// stored text (protected, or clear from an earlier version).
struct Keys {
  std::uint8_t version = 1;
  std::map<std::string, Entry> companies;
};

inline constexpr const char* kSupportKeysFile = "support-keys.json";

// The file operations, for callers holding the store's lock. A missing file
// loads as the empty store and is not created; a file that is not UTF-8 JSON
// of this form, or of another version, fails. Saving writes compact JSON
// through a flushed temporary file renamed over the old one, creating the
// data folder when needed.
Result<Keys> load_support_keys(const std::filesystem::path& data_dir);
Result<void> save_support_keys(const std::filesystem::path& data_dir, const Keys& keys);

// The company's entry, none, or a failure when the file cannot be loaded. An
// entry whose protected key cannot be read back (another user's key file)
// counts as none.
Result<std::optional<Entry>> support_key_for_company(const std::filesystem::path& data_dir,
                                                     std::int64_t company_id);

// Inserts or replaces the company's entry, its key protected; nothing is
// written when the file cannot be loaded or the key cannot be protected.
Result<void> store_support_key(const std::filesystem::path& data_dir, std::int64_t company_id,
                               const Entry& entry);

// The one stored company and its entry; none for any other count, for a
// company key that is not a whole number, and on any failure.
std::optional<std::pair<std::int64_t, Entry>> single_support_key(const std::filesystem::path& data_dir);

// The start-up's check: loads and saves the store back in the current form
// (a missing file created empty, unknown members dropped, clear keys
// protected). Fails, leaving the file untouched, when it cannot be loaded or
// saved.
Result<void> check_support_key_store(const std::filesystem::path& data_dir);

}  // namespace mq::remote_support
