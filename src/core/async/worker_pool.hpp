// The threads that run asynchronous command bodies. Bodies are plain blocking
// code, so a body waiting on a lock or a cloud call holds its thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace asio {
class thread_pool;
}

namespace mq::async {

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threads);
  // Stops, then waits for the tasks already running; tasks not started are dropped.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs `task` on one of the pool's threads; nobody waits for it. A task that
  // throws is logged and ends without taking the pool down. Tasks posted after
  // stop() or join() never run.
  void post(std::function<void()> task);

  // Waits until every posted task (and every task those post) has run, then
  // ends the threads. Never call it from a task of this pool.
  void join();

  // Asks the threads to end after their current task; tasks not started are
  // dropped. join() then waits for the threads.
  void stop();

  std::size_t size() const { return m_size; }

 private:
  std::size_t m_size;
  std::unique_ptr<asio::thread_pool> m_pool;
};

// The program's pool, created on first use. The program stops and joins it
// before leaving main, while the state its tasks use is still alive.
WorkerPool& shared_worker_pool();

}  // namespace mq::async
