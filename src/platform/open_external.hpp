// Opening a web address, an e-mail address or an existing file or folder with
// the desktop's default application (xdg-open), after checking the target.
#pragma once

#include <functional>
#include <string_view>
#include <sys/types.h>

#include "core/result.hpp"

namespace mq::platform {

// Accepts "http://", "https://" and "mailto:" addresses and absolute paths of
// existing files or folders; refuses anything else, and any target with a
// control byte or that could be read as an option.
Result<void> validate_open_target(std::string_view target);

// Validates, then starts the opener with the target as its one argument (no
// shell) and answers its process id; the caller waits for it.
Result<pid_t> start_opener(std::string_view target);

// start_opener, with the opener reaped in the background: it may keep running
// as long as the application it started.
Result<void> open_external(std::string_view target);

// Tests put a recorder in the opener's place, so that no viewer starts: while
// it is set, open_external validates the target and hands it to the recorder
// instead. An empty function puts the opener back.
using OpenerForTest = std::function<Result<void>(std::string_view target)>;
void for_test_replace_opener(OpenerForTest opener);

}  // namespace mq::platform
