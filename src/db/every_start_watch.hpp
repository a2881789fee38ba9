// The watch over the data steps' work. The seeds, clean-ups and data
// migrations a start on a current schema may run find their work in rows the
// program, another version of it or any other writer writes while it runs.
// A start runs them only while kEveryStartCheckKey is missing or names other
// steps; triggers in the file drop it at each write that may give one of them
// work, whoever writes (the sqlite3 shell included), and the run that
// completes them writes it again in its own transaction.
#pragma once

#include <string>
#include <string_view>

namespace mq::db {

inline constexpr std::string_view kEveryStartCheckKey = "every_start_check";

// The triggers, one batch; each is created when missing, so a trigger whose
// text changes takes a new name.
const std::string& every_start_watch_sql();

}  // namespace mq::db
