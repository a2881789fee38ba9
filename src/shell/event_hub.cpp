#include "shell/event_hub.hpp"

#include <algorithm>

namespace mq::shell {
namespace {

Error bad_event_name() {
  return Error{"Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.",
               ErrorKind::InvalidArgs};
}

}  // namespace

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '/' || c == ':' || c == '_';
  });
}

void EventHub::attach_view(std::string label, ViewSink sink) {
  std::lock_guard lock(m_mutex);
  m_views.insert_or_assign(std::move(label), std::move(sink));
}

void EventHub::detach_view(std::string_view label) {
  std::lock_guard lock(m_mutex);
  if (auto it = m_views.find(label); it != m_views.end()) m_views.erase(it);
  std::erase_if(m_listeners, [&](const Listener& l) { return !l.native && l.view == label; });
}

Result<std::uint64_t> EventHub::listen(std::string_view view_label, std::string_view event,
                                       std::uint32_t handler) {
  if (!valid_event_name(event)) return bad_event_name();
  std::lock_guard lock(m_mutex);
  const std::uint64_t id = m_next_id++;
  m_listeners.push_back(Listener{id, std::string(event), std::string(view_label), handler, {}});
  return id;
}

void EventHub::unlisten(std::string_view event, std::uint64_t id) {
  std::lock_guard lock(m_mutex);
  std::erase_if(m_listeners, [&](const Listener& l) { return l.id == id && l.event == event; });
}

Result<std::uint64_t> EventHub::on(std::string_view event, NativeListener listener) {
  if (!valid_event_name(event)) return bad_event_name();
  std::lock_guard lock(m_mutex);
  const std::uint64_t id = m_next_id++;
  m_listeners.push_back(Listener{id, std::string(event), {}, 0, std::move(listener)});
  return id;
}

Result<void> EventHub::emit(std::string_view event, const json::Json& payload) {
  return deliver(nullptr, event, payload);
}

Result<void> EventHub::emit_to(std::string_view target, std::string_view event,
                               const json::Json& payload) {
  const std::string label(target);
  return deliver(&label, event, payload);
}

Result<void> EventHub::deliver(const std::string* target, std::string_view event,
                               const json::Json& payload) {
  if (!valid_event_name(event)) return bad_event_name();
  // Sinks and listeners run outside the lock: a listener may listen or emit.
  std::vector<std::function<void()>> calls;
  {
    std::lock_guard lock(m_mutex);
    for (const auto& l : m_listeners) {
      if (l.event != event) continue;
      if (l.native) {
        if (target == nullptr) calls.push_back([fn = l.native, &payload] { fn(payload); });
        continue;
      }
      if (target != nullptr && l.view != *target) continue;
      auto view = m_views.find(l.view);
      if (view == m_views.end()) continue;
      json::Json message = json::Json::object();
      message["event"] = std::string(event);
      message["id"] = l.id;
      message["payload"] = payload;
      calls.push_back([sink = view->second, handler = l.handler, message = std::move(message)] {
        sink(handler, message);
      });
    }
  }
  for (auto& call : calls) call();
  return success();
}

}  // namespace mq::shell
