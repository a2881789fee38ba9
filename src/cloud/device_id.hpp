// The device identity as cloud requests need it (the identity itself is
// device_identity's). Every function runs on the connection of a caller that
// holds the database lock.
#pragma once

#include <optional>
#include <string>

#include "core/result.hpp"

namespace mq::db {
class Conn;
}

namespace mq::cloud {

// For requests that must always carry an identity: the stored one (created
// when missing), or a fresh random UUID, not stored, when that fails.
std::string current_device_id(db::Conn& c);

// For operations that must stop without a stored identity. Errors:
// "Leer identidad del dispositivo: …", "Guardar identidad del dispositivo: …"
// (with the database's text) and "La identidad del dispositivo no quedó
// guardada.".
Result<std::string> require_device_id(db::Conn& c);

}  // namespace mq::cloud
