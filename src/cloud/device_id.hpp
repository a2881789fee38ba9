// The installation's device identity: a UUID kept in `app_meta` under
// "device_id", sent with cloud requests and stamped on outbox events. Every
// function runs on the connection of a caller that holds the database lock.
#pragma once

#include <optional>
#include <string>

#include "core/result.hpp"

namespace mq::db {
class Conn;
}

namespace mq::cloud {

// The stored identity when it is not blank (Unicode white space), untrimmed;
// nullopt when missing or blank. A database error is returned as it is.
Result<std::optional<std::string>> read_device_id(db::Conn& c);

// The stored identity, or a new random UUID stored in place of a missing or
// empty one and read back. nullopt only when the value still is not there
// after storing (a value of tabs or line breaks: the store step's SQL TRIM
// removes blanks only, so it neither fills nor replaces it).
Result<std::optional<std::string>> get_or_create_device_id(db::Conn& c);

// For requests that must always carry an identity: the stored one (created
// when missing), or a fresh random UUID, not stored, when that fails.
std::string current_device_id(db::Conn& c);

// For operations that must stop without a stored identity. Errors:
// "Leer identidad del dispositivo: …", "Guardar identidad del dispositivo: …"
// (with the database's text) and "La identidad del dispositivo no quedó
// guardada.".
Result<std::string> require_device_id(db::Conn& c);

}  // namespace mq::cloud
