// The device identity as cloud requests and stored events need it (the
// identity itself is device_identity's). Every function runs on the
// connection of a caller that holds the database lock.
#pragma once

#include <string>

#include "core/result.hpp"

namespace mq::db {
class Conn;
}

namespace mq::cloud {

// The stored identity, created when missing. Whatever is sent or stored with
// it must stop without one, so nothing else stands in for it. Errors:
// "Error leyendo el identificador del dispositivo: …", "Error guardando el
// identificador del dispositivo: …" (with the database's text) and "El
// identificador del dispositivo no quedó guardado.".
Result<std::string> current_device_id(db::Conn& c);

}  // namespace mq::cloud
