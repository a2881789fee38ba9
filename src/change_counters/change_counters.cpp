#include "change_counters/change_counters.hpp"

#include <functional>
#include <mutex>

namespace mq::change_counters {

namespace {

struct Counters {
  std::mutex mutex;
  std::map<std::string, std::uint64_t, std::less<>> by_topic;
};

// Never destroyed: a write during process exit may still reach the hook.
Counters& counters() {
  static Counters* instance = new Counters();
  return *instance;
}

}  // namespace

void record_table_change(int /*change_kind*/, const char* /*database*/, const char* table,
                         std::int64_t /*rowid*/) noexcept {
  if (table == nullptr) return;
  const auto topic = change_topic_for_table(table);
  if (!topic) return;
  try {
    Counters& c = counters();
    std::lock_guard lock(c.mutex);
    auto it = c.by_topic.find(*topic);
    if (it == c.by_topic.end()) it = c.by_topic.emplace(std::string(*topic), 0).first;
    ++it->second;
  } catch (...) {
    // The write must go on; a missed count is better than a failed write.
  }
}

std::map<std::string, std::uint64_t> change_versions_snapshot() {
  Counters& c = counters();
  std::lock_guard lock(c.mutex);
  return {c.by_topic.begin(), c.by_topic.end()};
}

}  // namespace mq::change_counters
