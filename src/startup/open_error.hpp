// The text the start-up dialog shows when the database does not open.
#pragma once

#include <string>

#include "core/result.hpp"

namespace mq::startup {

// A file in use (busy or locked) and a damaged file (corrupt, not a database)
// get sentences that tell the user what to do; any other failure shows its
// own text.
std::string friendly_open_error(const Error& error);

}  // namespace mq::startup
