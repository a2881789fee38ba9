#include "cloud/device_id.hpp"

#include "core/db/conn.hpp"
#include "device_identity/device_identity.hpp"

namespace mq::cloud {

std::string current_device_id(db::Conn& c) {
  auto id = device_identity::get_or_create_device_id(c);
  if (id.ok() && id->has_value()) return **id;
  return device_identity::new_uuid_string();
}

Result<std::string> require_device_id(db::Conn& c) {
  auto stored = device_identity::read_device_id(c);
  if (!stored.ok()) return db::db_error("Leer identidad del dispositivo", stored.error());
  if (stored->has_value()) return **stored;
  auto created = device_identity::get_or_create_device_id(c);
  if (!created.ok()) return db::db_error("Guardar identidad del dispositivo", created.error());
  if (created->has_value()) return **created;
  return Error{"La identidad del dispositivo no quedó guardada."};
}

}  // namespace mq::cloud
