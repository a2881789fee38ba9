// What the files of the connection (conn*.cpp) share among themselves; no
// other file includes it.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

#include "core/db/conn.hpp"
#include "core/db/write_faults.hpp"
#include "core/result.hpp"

struct sqlite3_value;

namespace mq::db::detail {

// conn.cpp: a run of white space only.
bool is_blank(const char* begin, const char* end);

// conn_fault_seam.cpp: the armed counter of a connection (none when it is
// not armed on it or on its writer), the connections opened and closed
// while the seam follows them, and how a step is counted and admitted.
WriteFaults* faults_for(const Conn* conn);
void note_opened(const Conn* conn);
void note_closed(const Conn* conn);
bool admit_write(WriteFaults& faults, const char* sql);
bool starts_with_word(const char* sql, std::string_view word);
bool ends_transaction(const char* sql);
// Whether a step that failed with this code may still have put its commit
// on the disk: an I/O error (the log's sync among them), or a full disk
// refusing a write of the log the commit's own frame may already be ahead
// of. Such a commit is read back before it is answered.
inline bool commit_may_be_on_disk(int rc) { return (rc & 0xff) == SQLITE_IOERR || (rc & 0xff) == SQLITE_FULL; }
bool read_step(sqlite3_stmt* stmt, bool after_rollback);
bool counted_step(sqlite3_stmt* stmt, const WriteFaults& faults, bool after_rollback);
Result<void> exec_counting_writes(const Conn& c, WriteFaults& faults, const std::string& text);

// conn_row_changes.cpp: a stored value as its type and bytes.
void append_value(std::string& to, sqlite3_value* value);

}  // namespace mq::db::detail
