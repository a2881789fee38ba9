/*
 * Holds one process-wide sink behind a mutex and passes each event to whichever sink is set.
 */
#include "updater/events.hpp"

#include <mutex>

namespace mq::updater {
namespace {

std::mutex g_mutex;
UpdateEventSink g_sink;  // guarded by g_mutex

}  // namespace

void set_update_event_sink(UpdateEventSink sink) {
  std::lock_guard lock(g_mutex);
  g_sink = std::move(sink);
}

void emit_update_event(std::string_view event, const json::Json& payload) {
  UpdateEventSink sink;
  {
    // Copies the sink so that it runs unlocked and may itself set another.
    std::lock_guard lock(g_mutex);
    sink = g_sink;
  }
  if (sink) sink(event, payload).ignore("an event no page takes is lost; the next state follows");
}

}  // namespace mq::updater
