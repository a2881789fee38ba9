// The updater's events to the page ("update://progress",
// "update://installed"). The shell connects the sink when it has a page to
// reach; before that, and without a page, events go nowhere.
#pragma once

#include <functional>
#include <string_view>

#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::updater {

using UpdateEventSink = std::function<Result<void>(std::string_view event, const json::Json& payload)>;

// An empty function disconnects.
void set_update_event_sink(UpdateEventSink sink);

// A failed or missing delivery is ignored: progress never stops an update.
void emit_update_event(std::string_view event, const json::Json& payload);

}  // namespace mq::updater
