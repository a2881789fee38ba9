// Text handed over by SQLite is not guaranteed to be UTF-8 (a blob cast to
// text keeps its bytes); the day functions count characters, so they read it
// repaired first.
#pragma once

#include <string>
#include <string_view>

namespace mq::datetime {

// The text with every ill-formed sequence (each maximal invalid subpart)
// replaced by U+FFFD.
std::string repair_utf8(std::string_view bytes);

}  // namespace mq::datetime
