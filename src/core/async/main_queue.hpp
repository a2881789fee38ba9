// The page's commands that may write, one at a time in the order they
// arrive, as the window's thread runs them. A caller that finds nothing
// running or waiting runs its work itself, on its own thread: handing it to
// the queue's thread and the answer back would cost every write two thread
// wake-ups, which on a loaded machine take longer than a small write.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace mq::async {

class MainQueue {
 public:
  MainQueue() = default;
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  // Runs `work` here and now when the queue is idle; else queues it behind
  // the work before it for run() and returns at once.
  void run_or_queue(std::function<void()> work);

  // Runs the queued work on the calling thread, one at a time and never
  // beside a caller's own run, until quit(); the work queued before quit()
  // still runs.
  void run();

  void quit();

 private:
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::deque<std::function<void()>> m_work;  // guarded by m_mutex
  bool m_running = false;                    // a piece of work runs somewhere; guarded
  bool m_quit = false;                       // guarded by m_mutex
};

}  // namespace mq::async
