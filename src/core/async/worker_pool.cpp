#include "core/async/worker_pool.hpp"

#include <algorithm>
#include <exception>
#include <thread>
#include <utility>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include "core/log/log.hpp"

namespace mq::async {

WorkerPool::WorkerPool(std::size_t threads)
    : m_size(std::max<std::size_t>(threads, 1)), m_pool(std::make_unique<asio::thread_pool>(m_size)) {}

WorkerPool::~WorkerPool() {
  stop();
  join();
}

void WorkerPool::post(std::function<void()> task) {
  asio::post(*m_pool, [task = std::move(task)] {
    // An exception leaving a pool thread would end the process; the callers
    // that answer the page catch their own, so this is the last resort.
    try {
      task();
    } catch (const std::exception& e) {
      log::error("app_lib::async", "[async] Una tarea terminó con una excepción: {}", e.what());
    } catch (...) {
      log::error("app_lib::async", "[async] Una tarea terminó con una excepción desconocida");
    }
  });
}

void WorkerPool::join() { m_pool->join(); }

void WorkerPool::stop() { m_pool->stop(); }

WorkerPool& shared_worker_pool() {
  // Bodies block on locks and cloud calls, so the pool is wider than the
  // number of cores.
  static WorkerPool pool(std::max(16u, std::thread::hardware_concurrency()));
  return pool;
}

}  // namespace mq::async
