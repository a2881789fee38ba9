// A test seam: the steps an armed connection starts are counted (its writing
// statements and the COMMIT or RELEASE that keeps them; with `reads`, every
// statement, and the steps past a statement's first row), and the `fail_at`-th (1-based; 0 fails none), or the first
// holding `fail_matching`, is answered as a database error without running;
// with `stays`, every step from the `fail_at`-th on fails, as on a full disk.
// Off unless a test arms it; outside tests it costs one relaxed load a step.
#pragma once

#include <string>
#include <vector>

namespace mq::db {

class Conn;

struct WriteFaults {
  int fail_at = 0;
  // When not empty, the first writing statement holding this text fails
  // instead, whatever its number.
  std::string fail_matching;
  // A fault that stays: the refusal's own steps run under it too.
  bool stays = false;
  // Reads count too, and may fail. A ROLLBACK never does: it is the undo.
  bool reads = false;
  // A statement's steps past its first row count as reads too: with
  // `every_row` each of them, else the one after its first row (where a
  // loop over rows meets a failure its first step does not show).
  bool every_row = false;
  int writes = 0;          // steps counted while armed
  int steps = 0;           // the steps `reads` would count, whichever is armed
  std::string failed_sql;  // the first statement that was made to fail
  // With `keep_statements`, every writing statement started, in order.
  bool keep_statements = false;
  std::vector<std::string> statements;
};

inline constexpr const char* kWriteFaultMessage = "escritura fallida a propósito";

// Arms the seam on one connection (one at a time), or disarms it with
// nullptr. Both must outlive the arming; tests only.
void arm_write_faults(const Conn* conn, WriteFaults* faults);

// The same for a command that puts another database in place of the running
// one: the seam also counts on every connection opened while it is armed
// (the new live one, a staged file's check), but not on those of a thread
// that keeps a connection of its own.
void arm_write_faults_following(const Conn* conn, WriteFaults* faults);

// The connections the calling thread opens are never followed by the seam:
// a background writer's (the error log's) are no command's writes.
void keep_thread_out_of_write_faults();
// Whether the calling thread was kept out, for the test seams below the
// statement to leave its writes alone too.
bool thread_kept_out_of_write_faults();

}  // namespace mq::db
