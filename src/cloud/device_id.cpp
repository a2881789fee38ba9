#include "cloud/device_id.hpp"

#include <uuid/uuid.h>

#include "core/db/conn.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::cloud {
namespace {

// Version 4, lower-case hyphenated.
std::string new_random_uuid() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return text;
}

}  // namespace

Result<std::optional<std::string>> read_device_id(db::Conn& c) {
  auto stmt = TRY(c.prepare("SELECT value FROM app_meta WHERE key = 'device_id'"));
  const bool row = TRY(stmt.step());
  if (!row || stmt.is_null(0)) return std::optional<std::string>{};
  std::string value = stmt.text(0);
  if (text::trim_unicode_space(value).empty()) return std::optional<std::string>{};
  return std::optional<std::string>{std::move(value)};
}

Result<std::optional<std::string>> get_or_create_device_id(db::Conn& c) {
  auto stored = TRY(read_device_id(c));
  if (stored) return stored;
  const std::string id = new_random_uuid();
  const std::string now = time::now_rfc3339();
  {
    // read_device_id found no usable value: a blank one (white space of any
    // kind, which SQL's TRIM would not see) is replaced.
    auto update = TRY(c.prepare("UPDATE app_meta SET value = ?1, updated_at = ?2 WHERE key = 'device_id'"));
    TRY(update.bind(1, id).bind(2, now).run());
  }
  {
    // Fills the row only when there is none, whatever key constraint the
    // table has.
    auto insert = TRY(c.prepare(
        "INSERT INTO app_meta (key, value, updated_at) SELECT 'device_id', ?1, ?2 "
        "WHERE NOT EXISTS (SELECT 1 FROM app_meta WHERE key = 'device_id')"));
    TRY(insert.bind(1, id).bind(2, now).run());
  }
  return read_device_id(c);
}

std::string current_device_id(db::Conn& c) {
  auto id = get_or_create_device_id(c);
  if (id.ok() && id->has_value()) return **id;
  return new_random_uuid();
}

Result<std::string> require_device_id(db::Conn& c) {
  auto stored = read_device_id(c);
  if (!stored.ok()) return db::db_error("Leer identidad del dispositivo", stored.error());
  if (stored->has_value()) return **stored;
  auto created = get_or_create_device_id(c);
  if (!created.ok()) return db::db_error("Guardar identidad del dispositivo", created.error());
  if (created->has_value()) return **created;
  return Error{"La identidad del dispositivo no quedó guardada."};
}

}  // namespace mq::cloud
