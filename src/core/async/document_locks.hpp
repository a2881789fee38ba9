// Per-document serialisation with sharing of identical requests. Each key
// (a document) has a FIFO mutex held for a whole operation; a request equal
// to one whose operation is running joins it and receives a copy of its
// outcome instead of queueing. Bodies are blocking code on worker threads,
// so callers that wait occupy a thread each: the number of callers waiting
// on one key is bounded, and a caller over the bound is refused at once.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/async/fifo_mutex.hpp"

namespace mq::async {

// Written once by its producer, read by any number of subscribers. When the
// producer goes away without writing (its caller threw or unwound), the
// subscribers are told so instead of waiting for ever.
template <class T>
class OutcomeCell {
 public:
  void publish(T value) {
    {
      std::lock_guard lk(m_mutex);
      m_value = std::move(value);
    }
    m_changed.notify_all();
  }
  void producer_gone() {
    {
      std::lock_guard lk(m_mutex);
      m_gone = true;
    }
    m_changed.notify_all();
  }
  bool empty() const {
    std::lock_guard lk(m_mutex);
    return !m_value.has_value();
  }
  // A copy of the outcome; nullopt when the producer went away without one.
  std::optional<T> wait() const {
    std::unique_lock lk(m_mutex);
    m_changed.wait(lk, [&] { return m_value.has_value() || m_gone; });
    return m_value;
  }

 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::optional<T> m_value;
  bool m_gone = false;
};

// The producing side of one cell: dropping it unpublished tells the subscribers.
template <class T>
class OutcomeProducer {
 public:
  OutcomeProducer() : m_cell(std::make_shared<OutcomeCell<T>>()) {}
  ~OutcomeProducer() {
    if (!m_published) m_cell->producer_gone();
  }
  OutcomeProducer(const OutcomeProducer&) = delete;
  OutcomeProducer& operator=(const OutcomeProducer&) = delete;

  void publish(const T& value) {
    m_cell->publish(value);
    m_published = true;
  }
  const std::shared_ptr<OutcomeCell<T>>& cell() const { return m_cell; }

 private:
  std::shared_ptr<OutcomeCell<T>> m_cell;
  bool m_published = false;
};

enum class DocumentTurn {
  Led,     // this caller ran the operation
  Joined,  // it received the outcome of an identical running operation
  Lost,    // it joined an operation whose producer went away without an outcome
  Refused  // too many callers were already waiting on the document
};

template <class T>
struct DocumentRun {
  std::optional<T> outcome;  // empty for Lost and Refused
  DocumentTurn turn = DocumentTurn::Refused;
};

// `Key` names a document, `Inflight` an identical-request class on it; both
// need operator<. Registry and in-flight tables hold weak references only:
// a document's lock lives while a caller holds it, and dead entries are
// pruned by the next caller.
template <class Key, class Inflight, class T>
class DocumentLocks {
 public:
  explicit DocumentLocks(std::size_t max_waiting_per_document) : m_max_waiting(max_waiting_per_document) {}
  DocumentLocks(const DocumentLocks&) = delete;
  DocumentLocks& operator=(const DocumentLocks&) = delete;

  // Joins the identical running operation, or waits for the document's turn
  // and runs `lead` under its mutex. `lead` may throw: the exception reaches
  // this caller, the mutex is released and joined callers see Lost.
  DocumentRun<T> run(const Key& key, const Inflight& inflight, const std::function<T()>& lead) {
    std::shared_ptr<Lock> lock = lock_of(key);
    std::shared_ptr<OutcomeCell<T>> joined;
    std::shared_ptr<OutcomeProducer<T>> producer;
    {
      std::lock_guard lk(lock->table_mutex);
      std::erase_if(lock->inflight, [](const auto& e) { return e.second.expired(); });
      if (lock->waiting >= m_max_waiting) return DocumentRun<T>{std::nullopt, DocumentTurn::Refused};
      auto found = lock->inflight.find(inflight);
      std::shared_ptr<OutcomeProducer<T>> running = found == lock->inflight.end() ? nullptr : found->second.lock();
      if (running && running->cell()->empty()) {
        joined = running->cell();
      } else {
        producer = std::make_shared<OutcomeProducer<T>>();
        lock->inflight[inflight] = producer;
      }
      ++lock->waiting;
    }
    WaitingMark mark{*lock};
    if (joined) {
      std::optional<T> got = joined->wait();
      if (!got) return DocumentRun<T>{std::nullopt, DocumentTurn::Lost};
      return DocumentRun<T>{std::move(got), DocumentTurn::Joined};
    }
    auto turn = lock->mutex.guard();
    mark.release();
    T outcome = lead();
    producer->publish(outcome);
    turn.unlock();
    producer.reset();
    return DocumentRun<T>{std::move(outcome), DocumentTurn::Led};
  }

  // Blocks until `count` callers wait for (or hold) the document's mutex, so
  // a test can line requests up in a known order.
  void for_test_wait_until_queued(const Key& key, std::uint64_t count) { lock_of(key)->mutex.for_test_wait_until_queued(count); }
  // Blocks until `count` callers are waiting on the document, joined ones included.
  void for_test_wait_until_waiting(const Key& key, std::size_t count) {
    std::shared_ptr<Lock> lock = lock_of(key);
    std::unique_lock lk(lock->table_mutex);
    lock->waiting_changed.wait(lk, [&] { return lock->waiting >= count; });
  }

 private:
  struct Lock {
    FifoMutex mutex;
    std::mutex table_mutex;
    std::condition_variable waiting_changed;
    std::map<Inflight, std::weak_ptr<OutcomeProducer<T>>> inflight;  // guarded by table_mutex
    std::size_t waiting = 0;  // callers joined or queued for the mutex; guarded by table_mutex
  };

  // Counts the caller as waiting until it holds the mutex or has its outcome.
  class WaitingMark {
   public:
    explicit WaitingMark(Lock& lock) : m_lock(&lock) { m_lock->waiting_changed.notify_all(); }
    ~WaitingMark() { release(); }
    WaitingMark(const WaitingMark&) = delete;
    WaitingMark& operator=(const WaitingMark&) = delete;
    void release() {
      if (!m_lock) return;
      {
        std::lock_guard lk(m_lock->table_mutex);
        --m_lock->waiting;
      }
      m_lock->waiting_changed.notify_all();
      m_lock = nullptr;
    }

   private:
    Lock* m_lock;
  };

  std::shared_ptr<Lock> lock_of(const Key& key) {
    std::lock_guard lk(m_registry_mutex);
    std::erase_if(m_locks, [](const auto& e) { return e.second.expired(); });
    if (auto found = m_locks.find(key); found != m_locks.end()) {
      if (auto live = found->second.lock()) return live;
    }
    auto made = std::make_shared<Lock>();
    m_locks[key] = made;
    return made;
  }

  const std::size_t m_max_waiting;
  std::mutex m_registry_mutex;
  std::map<Key, std::weak_ptr<Lock>> m_locks;  // guarded by m_registry_mutex
};

}  // namespace mq::async
