// Events between the native side and the pages. A page listens to an event by
// name with a handler number of its own; an event emitted by either side
// reaches every listener of that name (emit_to: only those of one view).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::shell {

// Letters, digits, "-", "/", ":" and "_"; not empty.
bool valid_event_name(std::string_view name);

class EventHub {
 public:
  // Hands one event to a page: the page's handler number and the event as
  // {"event": name, "id": listener id, "payload": value}. Called on the
  // emitting thread; a view that must be reached on its own thread posts.
  using ViewSink = std::function<void(std::uint32_t handler, const json::Json& event)>;
  using NativeListener = std::function<void(const json::Json& payload)>;

  void attach_view(std::string label, ViewSink sink);
  // Forgets the view and its listeners.
  void detach_view(std::string_view label);

  // The listener's id, for unlisten.
  Result<std::uint64_t> listen(std::string_view view_label, std::string_view event,
                               std::uint32_t handler);
  // An unknown id is ignored.
  void unlisten(std::string_view event, std::uint64_t id);

  // A native listener; the id is the same kind as a page listener's.
  Result<std::uint64_t> on(std::string_view event, NativeListener listener);

  Result<void> emit(std::string_view event, const json::Json& payload);
  // Only the page listeners of the view labelled `target`.
  Result<void> emit_to(std::string_view target, std::string_view event, const json::Json& payload);

 private:
  struct Listener {
    std::uint64_t id = 0;
    std::string event;
    std::string view;  // empty for a native listener
    std::uint32_t handler = 0;
    NativeListener native;
  };
  Result<void> deliver(const std::string* target, std::string_view event,
                       const json::Json& payload);

  std::mutex m_mutex;
  std::uint64_t m_next_id = 1;
  std::map<std::string, ViewSink, std::less<>> m_views;
  std::vector<Listener> m_listeners;
};

}  // namespace mq::shell
