// The first statement holding a text fails, reads too, for the life of the
// object, as the fault sweep fails it: a unit's test of what a command
// answers when one of its reads or writes fails.
#pragma once

#include <string>

#include "core/db/database.hpp"
#include "core/db/write_faults.hpp"

namespace mq::testing {

class FailingStatement {
 public:
  FailingStatement(db::Conn& c, std::string text, bool stays = false)
      : m_faults{.fail_matching = std::move(text), .stays = stays, .reads = true} {
    db::arm_write_faults(&c, &m_faults);
  }
  FailingStatement(db::Database& db, std::string text, bool stays = false)
      : FailingStatement(db.lock().conn(), std::move(text), stays) {}
  ~FailingStatement() { db::arm_write_faults(nullptr, nullptr); }
  FailingStatement(const FailingStatement&) = delete;
  FailingStatement& operator=(const FailingStatement&) = delete;

  // The statement that was made to fail; empty when none held the text.
  const std::string& failed_sql() const { return m_faults.failed_sql; }

 private:
  db::WriteFaults m_faults;
};

// The n-th statement (1-based) the connection starts fails, reads too (and
// every one after it, stays=true), for the life of the object: a walk over
// every step of one command.
class FailingStep {
 public:
  FailingStep(db::Database& db, int n, bool stays = false) : m_faults{.fail_at = n, .stays = stays, .reads = true} {
    auto guard = db.lock();
    db::arm_write_faults(&guard.conn(), &m_faults);
  }
  ~FailingStep() { db::arm_write_faults(nullptr, nullptr); }
  FailingStep(const FailingStep&) = delete;
  FailingStep& operator=(const FailingStep&) = delete;

  // The statement that was made to fail; empty when the command took fewer
  // steps.
  const std::string& failed_sql() const { return m_faults.failed_sql; }

 private:
  db::WriteFaults m_faults;
};

}  // namespace mq::testing
