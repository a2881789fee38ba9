#include "remote_support/support_keys.hpp"

#include <fmt/format.h>

#include <mutex>
#include <system_error>

#include "core/json/decode.hpp"
#include "core/json/decode_text.hpp"
#include "core/json/json.hpp"
#include "core/json/record.hpp"
#include "core/json/writer.hpp"
#include "core/text/integer.hpp"
#include "core/text/utf8.hpp"
#include "platform/file_sync.hpp"
#include "platform/secrets.hpp"

namespace mq::remote_support {

constexpr auto json_record(const Entry*) {
  return json::record_of<Entry>("Entry", json::member<&Entry::key>().as_secret(),
                                json::member<&Entry::confirmed>(json::Presence::Defaulted));
}

namespace {

namespace fs = std::filesystem;

// The file as read: the entries are decoded one by one, so that every one is
// checked and a bad entry makes the whole file unreadable.
struct KeysFile {
  std::uint8_t version = 0;
  json::Json companies;
};

constexpr auto json_record(const KeysFile*) { return json::record_of<KeysFile>("Keys"); }

std::mutex g_store_lock;

Error unreadable(std::string_view why) {
  return Error{fmt::format("El archivo de claves de soporte no se puede leer: {}", why)};
}

Result<Keys> parse_keys(std::string_view text) {
  if (!text::is_utf8(text)) return unreadable("no es UTF-8");
  auto file = json::decode_text<KeysFile>(text);
  if (!file.ok()) return unreadable(file.error().message);
  if (!file->companies.is_object()) return unreadable("companies no es un objeto");
  Keys keys;
  keys.version = file->version;
  for (const auto& [company, value] : file->companies.items()) {
    auto entry = json::decode<Entry>(value);
    if (!entry.ok()) return unreadable(entry.error().message);
    keys.companies[company] = std::move(entry).value();
  }
  if (keys.version != 1) return unreadable(fmt::format("versión {}", keys.version));
  return keys;
}

std::string keys_text(const Keys& keys) {
  json::Json companies = json::Json::object();
  for (const auto& [company, entry] : keys.companies) {
    companies[company] = json::Json{{"key", entry.key},
                                    {"device_id", entry.device_id},
                                    {"base_url", entry.base_url},
                                    {"registered_at", entry.registered_at},
                                    {"confirmed", entry.confirmed}};
  }
  json::Json out = json::Json::object();
  out["version"] = keys.version;
  out["companies"] = std::move(companies);
  return json::write_text(out);
}

// The key as it goes to the file: protected, or unchanged when it already is.
Result<std::string> stored_key(const std::string& key) {
  if (key.starts_with("mqsec1:")) return key;
  return platform::protect_secret(key);
}

std::optional<Entry> readable_entry(Entry entry) {
  auto plain = platform::unprotect_secret(entry.key);
  if (!plain) return std::nullopt;
  entry.key = std::move(*plain);
  return entry;
}

}  // namespace

Result<Keys> load_support_keys(const fs::path& data_dir) {
  auto text = platform::read_file_if_present(data_dir / kSupportKeysFile);
  if (!text.ok()) return unreadable(text.error().message);
  if (!*text) return Keys{};
  return parse_keys(**text);
}

Result<void> save_support_keys(const fs::path& data_dir, const Keys& keys) {
  if (auto made = platform::make_private_folders(data_dir); !made.ok()) {
    return Error{fmt::format("No se pudo crear la carpeta de datos: {}", made.error().message)};
  }
  return platform::replace_file(data_dir / kSupportKeysFile, keys_text(keys));
}

Result<std::optional<Entry>> support_key_for_company(const fs::path& data_dir, std::int64_t company_id) {
  std::lock_guard lock(g_store_lock);
  auto keys = TRY(load_support_keys(data_dir));
  const auto found = keys.companies.find(std::to_string(company_id));
  if (found == keys.companies.end()) return std::optional<Entry>{};
  return readable_entry(found->second);
}

Result<void> store_support_key(const fs::path& data_dir, std::int64_t company_id, const Entry& entry) {
  std::lock_guard lock(g_store_lock);
  auto keys = TRY(load_support_keys(data_dir));
  Entry stored = entry;
  stored.key = TRY(stored_key(entry.key));
  keys.companies[std::to_string(company_id)] = std::move(stored);
  return save_support_keys(data_dir, keys);
}

std::optional<std::pair<std::int64_t, Entry>> single_support_key(const fs::path& data_dir) {
  std::lock_guard lock(g_store_lock);
  auto keys = load_support_keys(data_dir);
  if (!keys.ok() || keys->companies.size() != 1) return std::nullopt;
  const auto& [company, entry] = *keys->companies.begin();
  const auto id = text::parse_int64(company);
  if (!id) return std::nullopt;
  auto readable = readable_entry(entry);
  if (!readable) return std::nullopt;
  return std::pair{*id, std::move(*readable)};
}

Result<void> check_support_key_store(const fs::path& data_dir) {
  std::lock_guard lock(g_store_lock);
  auto text = platform::read_file_if_present(data_dir / kSupportKeysFile);
  if (!text.ok()) return unreadable(text.error().message);
  auto keys = *text ? TRY(parse_keys(**text)) : Keys{};
  for (auto& [company, entry] : keys.companies) {
    // A key kept in clear by an earlier version is protected now; when the
    // secret store cannot serve, it stays as it was rather than being lost.
    if (auto protected_key = stored_key(entry.key); protected_key.ok()) entry.key = std::move(*protected_key);
  }
  // A file already in its current form is left alone: every start checks
  // it, and a rewrite costs two syncs to disk.
  if (*text && **text == keys_text(keys)) return success();
  return save_support_keys(data_dir, keys);
}

}  // namespace mq::remote_support
