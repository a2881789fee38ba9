// The shell's registry of managed states, looked up by type. Filled once by
// the start-up steps before the first command is served.
#pragma once

#include <map>
#include <mutex>
#include <typeindex>

namespace mq::command {

class StateRegistry {
 public:
  template <class T>
  void add(T& state) {
    std::lock_guard lock(m_mutex);
    m_states[std::type_index(typeid(T))] = &state;
  }

  // nullptr when the state was never registered.
  template <class T>
  T* find() const {
    std::lock_guard lock(m_mutex);
    auto it = m_states.find(std::type_index(typeid(T)));
    return it == m_states.end() ? nullptr : static_cast<T*>(it->second);
  }

 private:
  mutable std::mutex m_mutex;
  std::map<std::type_index, void*> m_states;
};

}  // namespace mq::command
