// The command road's admission. A command runs only while the road is open:
// replacing the active database file closes it for the length of the swap,
// the program's end closes it for good. Both first wait, up to a limit, for
// the commands under way, so that none of them spans two database files or
// is cut off by the exit. Commands on the calling thread are the caller's own
// (the sign-in that switches the company, the update that restarts the
// program) and are not waited for: the caller would wait for itself.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <thread>

#include "core/result.hpp"

namespace mq::command {

class Gate {
 public:
  // Held by an admitted command until its body has returned.
  class Pass {
   public:
    Pass(Pass&& other) noexcept;
    Pass& operator=(Pass&&) = delete;
    Pass(const Pass&) = delete;
    ~Pass();

   private:
    friend class Gate;
    Pass(Gate* gate, std::thread::id thread) : m_gate(gate), m_thread(thread) {}
    Gate* m_gate;
    std::thread::id m_thread;
  };

  // The road closed for a swap. Dropping it opens the road again, unless the
  // program's end closed it meanwhile.
  class SwapHold {
   public:
    SwapHold(SwapHold&& other) noexcept;
    SwapHold& operator=(SwapHold&&) = delete;
    SwapHold(const SwapHold&) = delete;
    ~SwapHold();

   private:
    friend class Gate;
    explicit SwapHold(Gate* gate) : m_gate(gate) {}
    Gate* m_gate;
  };

  Gate() = default;
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  // A pass for a command about to run, or its refusal: "La base de datos se
  // está cambiando; intenta de nuevo en unos segundos." during a swap, "El
  // programa se está cerrando." once the end has begun. Never waits.
  Result<Pass> enter();

  // The same for background work taken on now and run later on some other
  // thread (a task a command posts): the pass belongs to no thread, so every
  // swap and the end wait for it, whichever thread closes the road. Move it
  // into the task; the gate must outlive it.
  Result<Pass> enter_for_task();

  // Closes the road for a swap of the database file: new commands are
  // refused at once, and the commands under way on other threads get up to
  // `limit` to end. Refused with the swap's sentence while another swap holds
  // the road, with the end's sentence once the end has begun, and with "La
  // base de datos está ocupada; intenta de nuevo en unos segundos." when the
  // commands under way did not end in time (the road is open again then).
  Result<SwapHold> close_for_swap(std::chrono::milliseconds limit);

  // Closes the road for good: every later command is refused with the end's
  // sentence. True when the commands under way on other threads ended within
  // `limit`, false when some still run. Calling it again waits again.
  bool close_for_exit(std::chrono::milliseconds limit);

  // Blocks until a close_for_swap or close_for_exit call is waiting for the
  // commands under way.
  void for_test_wait_until_closing();

 private:
  enum class State { Open, Swapping, Ended };

  Result<Pass> admit(std::thread::id thread);
  void leave(std::thread::id thread);
  void end_swap();
  // Waits, holding `lock`, until no command runs on a thread other than the
  // caller's; false when `limit` passes first.
  bool wait_for_others(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds limit);

  std::mutex m_mutex;
  std::condition_variable m_changed;
  State m_state = State::Open;                     // guarded by m_mutex
  std::map<std::thread::id, std::size_t> m_running;  // commands under way by thread; guarded
  std::size_t m_running_total = 0;                 // guarded by m_mutex
  std::size_t m_closers_waiting = 0;               // guarded by m_mutex
};

}  // namespace mq::command
