/*
 * Gets the device id in two ways: current_device_id may write it on the connection it is given,
 * while hold_with_device_id only picks a connection on which that call can succeed.
 */
#include "cloud/device_id.hpp"

#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "device_identity/device_identity.hpp"

namespace mq::cloud {

Result<std::string> current_device_id(db::Conn& c) {
  auto stored = device_identity::read_device_id(c);
  if (!stored.ok()) return db::db_error("Error leyendo el identificador del dispositivo", stored.error());
  if (stored->has_value()) return **stored;
  auto created = device_identity::get_or_create_device_id(c);
  if (!created.ok()) return db::db_error("Error guardando el identificador del dispositivo", created.error());
  if (created->has_value()) return **created;
  // Creation reported no error yet returned no id, so the caller is refused.
  return Error{"El identificador del dispositivo no quedó guardado."};
}

Result<db::Guard> hold_with_device_id(db::Database& db) {
  {
    // The inner block releases this read hold before the writer is requested below.
    auto read = TRY(db.read());
    auto stored = device_identity::read_device_id(read.conn());
    if (!stored.ok()) return db::db_error("Error leyendo el identificador del dispositivo", stored.error());
    if (stored->has_value()) return read;
  }
  return db.lock();
}

}  // namespace mq::cloud
