/*
 * Keeps a process-wide list of companions and runs their close and resume callbacks around a
 * scope. Callers copy the list under its mutex, release it, then take each entry's own mutex for
 * the call, so no callback runs with the list locked.
 */
#include "core/db/file_companions.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace mq::db {

namespace {

// Each entry has a lock of its own, held across its calls: a removal waits
// for a call in flight, and a companion that waits for its own thread never
// holds the list meanwhile.
struct CompanionEntry {
  std::uint64_t id = 0;
  std::mutex mutex;
  bool alive = true;
  FileCompanion companion;
};

struct Companions {
  std::mutex mutex;
  std::uint64_t next_id = 0;
  std::vector<std::shared_ptr<CompanionEntry>> entries;
};

// Never destroyed, so a removal during static destruction still finds the list.
Companions& companions() {
  static auto* instance = new Companions();
  return *instance;
}

std::vector<std::shared_ptr<CompanionEntry>> companion_entries() {
  Companions& all = companions();
  std::lock_guard lock(all.mutex);
  return all.entries;
}

}  // namespace

std::uint64_t add_file_companion(FileCompanion companion) {
  auto entry = std::make_shared<CompanionEntry>();
  entry->companion = std::move(companion);
  Companions& all = companions();
  std::lock_guard lock(all.mutex);
  // Ids start at 1, so 0 can stand for no registration.
  entry->id = ++all.next_id;
  all.entries.push_back(entry);
  return entry->id;
}

void remove_file_companion(std::uint64_t id) {
  std::shared_ptr<CompanionEntry> removed;
  {
    Companions& all = companions();
    std::lock_guard lock(all.mutex);
    auto it = std::find_if(all.entries.begin(), all.entries.end(), [id](const auto& e) { return e->id == id; });
    if (it == all.entries.end()) return;
    removed = *it;
    all.entries.erase(it);
  }
  // The entry may still sit in a copied list; clearing alive under its mutex makes that walk skip
  // it. A callback must not remove its own entry, since this mutex is already held.
  std::lock_guard lock(removed->mutex);
  removed->alive = false;
}

CompanionsClosed::CompanionsClosed(std::string file) : m_file(std::move(file)) {
  for (const auto& entry : companion_entries()) {
    std::lock_guard lock(entry->mutex);
    // One refusal does not stop the walk.
    if (entry->alive && entry->companion.close && !entry->companion.close(m_file)) m_all = false;
  }
}

CompanionsClosed::~CompanionsClosed() {
  // Takes the list afresh and resumes even entries whose close answered false.
  for (const auto& entry : companion_entries()) {
    std::lock_guard lock(entry->mutex);
    if (entry->alive && entry->companion.resume) entry->companion.resume(m_file);
  }
}

}  // namespace mq::db
