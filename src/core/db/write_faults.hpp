// A test seam: the writing statements one connection starts are counted, and
// the `fail_at`-th (1-based; 0 fails none), or the first holding
// `fail_matching`, is answered as a database error without running. Off
// unless a test arms it; outside tests it costs one relaxed load a step.
#pragma once

#include <string>

namespace mq::db {

class Conn;

struct WriteFaults {
  int fail_at = 0;
  // When not empty, the first writing statement holding this text fails
  // instead, whatever its number.
  std::string fail_matching;
  int writes = 0;          // writing statements started while armed
  std::string failed_sql;  // the statement that was made to fail
};

inline constexpr const char* kWriteFaultMessage = "escritura fallida a propósito";

// Arms the seam on one connection (one at a time), or disarms it with
// nullptr. Both must outlive the arming; tests only.
void arm_write_faults(const Conn* conn, WriteFaults* faults);

}  // namespace mq::db
