// The page's side of events: it listens with a handler number of its own and
// emits to every listener, native ones included.
#include <cstdint>
#include <string>

#include "core/json/record.hpp"
#include "core/json/writer.hpp"
#include "shell/event_hub.hpp"
#include "shell/module_functions.hpp"

namespace mq::shell {
namespace {

struct ListenArgs {
  std::string event;
  std::uint32_t handler = 0;
};
constexpr auto json_record(const ListenArgs*) { return json::record_of<ListenArgs>("ListenArgs"); }

struct UnlistenArgs {
  std::string event;
  std::int64_t event_id = 0;
};
constexpr auto json_record(const UnlistenArgs*) {
  return json::record_of<UnlistenArgs>("UnlistenArgs", json::member<&UnlistenArgs::event_id>().keyed("eventId"));
}

struct EmitArgs {
  std::string event;
  json::Json payload;
};
constexpr auto json_record(const EmitArgs*) {
  return json::record_of<EmitArgs>("EmitArgs", json::member<&EmitArgs::payload>(json::Presence::Defaulted));
}

struct EmitToArgs {
  std::string target;
  std::string event;
  json::Json payload;
};
constexpr auto json_record(const EmitToArgs*) {
  return json::record_of<EmitToArgs>("EmitToArgs", json::member<&EmitToArgs::payload>(json::Presence::Defaulted));
}

void answer(command::Reply& reply, const Result<void>& done) {
  if (done.ok()) {
    reply.resolve("null");
  } else {
    reply.reject_failure(done.error());
  }
}

}  // namespace

void add_event_module(ModuleRegistry& modules, EventHub& hub) {
  modules.add("event", "listen", [&hub](const ModuleCall& call, command::Reply reply) {
    auto args = decode_module_args<ListenArgs>(call, reply);
    if (!args) return;
    auto id = hub.listen(call.caller.webview_label, args->event, args->handler);
    if (!id.ok()) return reply.reject_failure(id.error());
    reply.resolve(json::write_text(json::Json(id.value())));
  });
  modules.add("event", "unlisten", [&hub](const ModuleCall& call, command::Reply reply) {
    auto args = decode_module_args<UnlistenArgs>(call, reply);
    if (!args) return;
    hub.unlisten(args->event, static_cast<std::uint64_t>(args->event_id));
    reply.resolve("null");
  });
  modules.add("event", "emit", [&hub](const ModuleCall& call, command::Reply reply) {
    auto args = decode_module_args<EmitArgs>(call, reply);
    if (!args) return;
    answer(reply, hub.emit(args->event, args->payload));
  });
  modules.add("event", "emit_to", [&hub](const ModuleCall& call, command::Reply reply) {
    auto args = decode_module_args<EmitToArgs>(call, reply);
    if (!args) return;
    answer(reply, hub.emit_to(args->target, args->event, args->payload));
  });
}

}  // namespace mq::shell
