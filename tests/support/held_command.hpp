// A command that stops half-way through its transaction until the test lets
// it go: it writes the app_meta row "held_first", waits, writes "held_second"
// and commits, all in one lock hold. Tests of the command road's gate use it
// to have a command under way at a known point without sleeping.
#pragma once

#include <future>
#include <mutex>

#include "core/command/binding.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "core/result.hpp"

namespace mq::testing {

class HeldWrite {
 public:
  HeldWrite() : m_inside(m_inside_set.get_future().share()), m_released(m_release.get_future().share()) {}

  void wait_until_inside() const { m_inside.wait(); }
  // Lets the command go on; calling it again does nothing.
  void release() {
    std::call_once(m_release_once, [this] { m_release.set_value(); });
  }

 private:
  friend Result<void> write_two_rows_held(db::Database& db, HeldWrite& held);
  std::promise<void> m_inside_set;
  std::shared_future<void> m_inside;
  std::promise<void> m_release;
  std::shared_future<void> m_released;
  std::once_flag m_release_once;
};

inline Result<void> write_two_rows_held(db::Database& db, HeldWrite& held) {
  auto guard = db.lock();
  auto tx = guard.begin_immediate();
  Result<void> first = tx.ok() ? guard.conn().exec("INSERT INTO app_meta (key, value, updated_at) "
                                                   "VALUES ('held_first', '1', 'x')")
                               : Result<void>(tx.error());
  // Also on failure: the test must not wait for ever; its answer tells.
  held.m_inside_set.set_value();
  TRY(std::move(first));
  held.m_released.wait();
  TRY(guard.conn().exec("INSERT INTO app_meta (key, value, updated_at) VALUES ('held_second', '2', 'x')"));
  return tx->commit("Error guardando la prueba");
}

// The table of the held command alone, named "write_two_rows_held" (async).
inline void add_held_command(command::CommandTable& table) {
  table.add(CMD("write_two_rows_held", Async, write_two_rows_held));
}

}  // namespace mq::testing
