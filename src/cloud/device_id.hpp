// The device identity as cloud requests and stored events need it (the
// identity itself is device_identity's).
#pragma once

#include <string>

#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
class Guard;
}

namespace mq::cloud {

// The stored identity, created when missing. Whatever is sent or stored with
// it must stop without one, so nothing else stands in for it. Errors:
// "Error leyendo el identificador del dispositivo: …", "Error guardando el
// identificador del dispositivo: …" (with the database's text) and "El
// identificador del dispositivo no quedó guardado.".
Result<std::string> current_device_id(db::Conn& c);

// A hold for the reads of a command that writes nothing but the device id
// when it is missing: a read connection once the id is stored, else the
// writer, on which current_device_id makes it. A failed read of the id
// refuses as current_device_id does.
Result<db::Guard> hold_with_device_id(db::Database& db);

}  // namespace mq::cloud
