/*
 * Counts admitted commands per thread and in total under one mutex, beside the road's state. A
 * Pass or SwapHold undoes its own step when destroyed, and closers sleep on m_changed until the
 * counts or the state let them go on.
 */
#include "core/command/gate.hpp"

#include <utility>

namespace mq::command {
namespace {

constexpr const char* kSwapRunning = "La base de datos se está cambiando; intenta de nuevo en unos segundos.";
constexpr const char* kProgramEnding = "El programa se está cerrando.";

}  // namespace

// The source is left with a null gate, so a moved pass is counted out once.
Gate::Pass::Pass(Pass&& other) noexcept
    : m_gate(std::exchange(other.m_gate, nullptr)), m_thread(other.m_thread) {}

Gate::Pass::~Pass() {
  if (m_gate != nullptr) m_gate->leave(m_thread);
}

Gate::SwapHold::SwapHold(SwapHold&& other) noexcept : m_gate(std::exchange(other.m_gate, nullptr)) {}

Gate::SwapHold::~SwapHold() {
  if (m_gate != nullptr) m_gate->end_swap();
}

Result<Gate::Pass> Gate::enter() { return admit(std::this_thread::get_id()); }

// No running thread has the default id: a task's pass is never the closer's own.
Result<Gate::Pass> Gate::enter_for_task() { return admit(std::thread::id()); }

Result<Gate::Pass> Gate::admit(std::thread::id thread) {
  std::lock_guard lock(m_mutex);
  switch (m_state) {
    case State::Open:
      break;
    case State::Swapping:
      return Error{kSwapRunning, ErrorKind::Busy};
    case State::Ended:
      return Error{kProgramEnding, ErrorKind::Busy};
  }
  // A count and not a flag, because one thread may hold several passes at once.
  ++m_running[thread];
  ++m_running_total;
  return Pass(this, thread);
}

// Takes the id stored in the pass, which may be dropped on a thread other than the one that was
// admitted.
void Gate::leave(std::thread::id thread) {
  {
    std::lock_guard lock(m_mutex);
    auto it = m_running.find(thread);
    if (it != m_running.end() && --it->second == 0) m_running.erase(it);
    --m_running_total;
  }
  m_changed.notify_all();
}

bool Gate::wait_for_others(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds limit) {
  const auto own = [this] {
    auto it = m_running.find(std::this_thread::get_id());
    return it == m_running.end() ? std::size_t{0} : it->second;
  };
  const State closing = m_state;
  ++m_closers_waiting;
  // Wakes a swap still waiting, so that it sees Ended, and for_test_wait_until_closing().
  m_changed.notify_all();
  // A swap stops waiting as soon as the end begins: it will not run anyway.
  const bool others_ended = m_changed.wait_for(lock, limit, [&] {
    // With 3 passes in total and 1 on this thread, the wait lasts until the other 2 are gone.
    return m_running_total == own() || (closing == State::Swapping && m_state == State::Ended);
  });
  --m_closers_waiting;
  // The state is compared again because the wait also ends when the exit overtakes a swap; that
  // swap must not go ahead.
  return others_ended && m_state == closing;
}

Result<Gate::SwapHold> Gate::close_for_swap(std::chrono::milliseconds limit) {
  std::unique_lock lock(m_mutex);
  if (m_state == State::Swapping) return Error{kSwapRunning, ErrorKind::Busy};
  if (m_state == State::Ended) return Error{kProgramEnding, ErrorKind::Busy};
  m_state = State::Swapping;
  if (wait_for_others(lock, limit)) return SwapHold(this);
  // The end may have begun meanwhile; then the road stays closed.
  if (m_state == State::Ended) return Error{kProgramEnding, ErrorKind::Busy};
  m_state = State::Open;
  lock.unlock();
  m_changed.notify_all();
  return Error{"La base de datos está ocupada; intenta de nuevo en unos segundos.", ErrorKind::Busy};
}

void Gate::end_swap() {
  {
    std::lock_guard lock(m_mutex);
    // Once the state is Ended, dropping the hold must not open the road again.
    if (m_state == State::Swapping) m_state = State::Open;
  }
  m_changed.notify_all();
}

bool Gate::close_for_exit(std::chrono::milliseconds limit) {
  std::unique_lock lock(m_mutex);
  // Set whatever the state was, even during a swap; no code here leaves Ended.
  m_state = State::Ended;
  return wait_for_others(lock, limit);
}

void Gate::for_test_wait_until_closing() {
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [this] { return m_closers_waiting > 0; });
}

}  // namespace mq::command
