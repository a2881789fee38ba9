/*
 * Settles one device UUID for the process and hands it to later callers. sync_device_identity
 * takes the first usable source, saves the id to the file when it came from elsewhere, and
 * publishes it through g_published, an atomic pointer read without a lock. new_uuid_string reads
 * that pointer and get_or_create_device_id stores what it gets in app_meta, so the sync has to
 * come first: before it, an empty database would receive a random id. Texts from the file, the
 * store and the machine go through normalize_uuid_text, which gives them one spelling.
 */
#include "device_identity/device_identity.hpp"

#include <uuid/uuid.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "core/log/log.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "platform/file_sync.hpp"
#include "platform/machine_id.hpp"

namespace mq::device_identity {
namespace {

namespace fs = std::filesystem;

// Never change: every installation derives its id from the machine with it.
constexpr const char* kNamespace = "3f6d1c8e-9a2b-4e57-8c4d-2b7e5a9f0c61";
constexpr const char* kIdentityFile = "device_identity";

// Set once, read without a lock; a replaced value is never freed, since a
// reader may still hold it.
std::atomic<const std::string*> g_published{nullptr};

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// uuid_unparse_lower writes 36 characters and a closing zero, hence 37; the returned string is
// built from the 36.
std::string unparse(const uuid_t id) {
  char text[37];
  uuid_unparse_lower(id, text);
  return std::string(text, 36);
}

std::string random_uuid() {
  uuid_t id;
  uuid_generate_random(id);
  return unparse(id);
}

// A missing file, a failed read and text that is no UUID give the same nullopt, so the sync goes
// on to the other sources and then replaces the file.
std::optional<std::string> read_identity_file(const fs::path& data_dir) {
  std::ifstream in(data_dir / kIdentityFile, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return normalize_uuid_text(text.str());
}

void warn_not_saved(std::string_view reason) {
  log::warn("app_lib::device_identity", "[device] No se pudo guardar la identidad del equipo: {}",
            reason);
}

// Through "device_identity.tmp": a failed save leaves any earlier file whole.
void save_identity_file(const fs::path& data_dir, const std::string& id) {
  if (auto made = platform::make_private_folders(data_dir); !made.ok()) return warn_not_saved(made.error().message);
  if (auto saved = platform::replace_file(data_dir / kIdentityFile, id); !saved.ok()) {
    warn_not_saved(saved.error().message);
  }
}

// The exchange succeeds only while nothing is published. Of two threads arriving together one
// wins; the other frees its own copy, which nobody else has seen, and answers the winner's string,
// which the failed exchange left in `expected`. The returned reference stays valid because a
// published string is not freed.
const std::string& publish(std::string id) {
  auto* fresh = new std::string(std::move(id));
  const std::string* expected = nullptr;
  if (!g_published.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) {
    delete fresh;
    return *expected;
  }
  return *fresh;
}

}  // namespace

bool is_uuid_text(std::string_view text) {
  return !text.empty() && text::trim_unicode_space(text).size() == text.size() &&
         normalize_uuid_text(text).has_value();
}

std::optional<std::string> normalize_uuid_text(std::string_view text) {
  std::string_view s = text::trim_unicode_space(text);
  // Braces add 2 to the 36 characters, giving 38; "urn:uuid:" adds 9, giving 45. What is left must
  // be 32 or 36 long.
  if (s.size() == 38 && s.front() == '{' && s.back() == '}') {
    s = s.substr(1, 36);
  } else if (s.size() == 45 && s.starts_with("urn:uuid:")) {
    s.remove_prefix(9);
  }
  std::string digits;
  if (s.size() == 32) {
    digits = s;
  } else if (s.size() == 36) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      const bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
      if (dash_place != (s[i] == '-')) return std::nullopt;
      if (!dash_place) digits += s[i];
    }
  } else {
    return std::nullopt;
  }
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (!is_hex(digits[i])) return std::nullopt;
    // The places count digits, not output characters: dashes put before digits 8, 12, 16 and 20
    // land at 8, 13, 18 and 23 of the result.
    if (i == 8 || i == 12 || i == 16 || i == 20) out += '-';
    out += lower(digits[i]);
  }
  return out;
}

std::optional<std::string> read_machine_guid() {
  auto text = platform::read_machine_id_text();
  if (!text) return std::nullopt;
  return normalize_uuid_text(*text);
}

std::string derive_device_id(std::string_view machine_guid) {
  uuid_t ns;
  uuid_parse(kNamespace, ns);
  uuid_t id;
  // The characters of the text are hashed, not the 16 bytes they stand for, so the same identifier
  // in upper case would give another id; hence the normalized form that read_machine_guid returns.
  uuid_generate_sha1(id, ns, machine_guid.data(), machine_guid.size());
  return unparse(id);
}

std::string sync_device_identity(const fs::path& data_dir, const std::optional<std::string>& stored_id,
                                 const std::optional<std::string>& machine_guid) {
  std::string id;
  if (auto from_file = read_identity_file(data_dir)) {
    id = std::move(*from_file);
  } else {
    std::optional<std::string> from_store = stored_id ? normalize_uuid_text(*stored_id) : std::nullopt;
    if (from_store) {
      id = std::move(*from_store);
    } else if (machine_guid) {
      id = derive_device_id(*machine_guid);
    } else {
      id = random_uuid();
    }
    save_identity_file(data_dir, id);
  }
  return publish(std::move(id));
}

Result<std::optional<std::string>> read_device_id(db::Conn& c) {
  auto stmt = TRY(c.prepare("SELECT value FROM app_meta WHERE key = 'device_id'"));
  const bool row = TRY(stmt.step());
  if (!row || stmt.is_null(0)) return std::optional<std::string>();
  std::string value = stmt.text(0);
  if (text::trim_unicode_space(value).empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(value));
}

Result<std::optional<std::string>> stored_device_id(db::Database& db) {
  auto guard = db.lock();
  auto id = read_device_id(guard.conn());
  if (!id.ok()) return db::db_error("Error leyendo el identificador del dispositivo", id.error());
  return id;
}

Result<std::optional<std::string>> get_or_create_device_id(db::Conn& c) {
  auto existing = TRY(read_device_id(c));
  // A value that is not blank is kept even if it is no UUID, since read_device_id does not check
  // the form.
  if (existing) return existing;
  const std::string id = new_uuid_string();
  const std::string now = time::now_rfc3339();
  {
    // No usable value was read: a blank one (white space of any kind, which
    // SQL's TRIM would not see) is replaced.
    auto update = TRY(c.prepare("UPDATE app_meta SET value = ?1, updated_at = ?2 WHERE key = 'device_id'"));
    TRY(update.bind(1, id).bind(2, now).run());
  }
  {
    // Adds the row only if there is none; when the update above matched, the row exists and this
    // changes nothing.
    auto insert = TRY(c.prepare(
        "INSERT INTO app_meta (key, value, updated_at) SELECT 'device_id', ?1, ?2\n"
        "WHERE NOT EXISTS (SELECT 1 FROM app_meta WHERE key = 'device_id')"));
    TRY(insert.bind(1, id).bind(2, now).run());
  }
  return read_device_id(c);
}

std::string new_uuid_string() {
  const std::string* published = g_published.load(std::memory_order_acquire);
  return published != nullptr ? *published : random_uuid();
}

void for_test_forget_published_id() {
  // Kept reachable rather than freed: a reader may still hold it.
  static auto* forgotten = new std::vector<const std::string*>();
  forgotten->push_back(g_published.exchange(nullptr, std::memory_order_acq_rel));
}

}  // namespace mq::device_identity
