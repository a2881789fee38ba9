// A new random version-4 UUID in its lower-case hyphenated 36-character form.
#pragma once

#include <string>

namespace mq::text {

std::string random_uuid();

}  // namespace mq::text
