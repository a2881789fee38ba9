// The native events the window program's page receives through its hub,
// whichever thread raises them: the hub's view posts them to the window's
// own thread.
#pragma once

#include <string_view>

#include "commands/restaurant/order_comandas/order_comandas.hpp"
#include "core/json/json.hpp"
#include "shell/event_hub.hpp"
#include "startup/app.hpp"

namespace mq {

// A null hub disconnects; the window does so before its hub goes.
inline void connect_comanda_delivery_events(App& app, shell::EventHub* events) {
  auto* comandas = app.states.find<order_comandas::ComandaDeliveryEvents>();
  if (comandas == nullptr) return;
  if (events == nullptr) {
    comandas->set_sink(nullptr);
    return;
  }
  comandas->set_sink(
      [events](std::string_view name, const json::Json& payload) { return events->emit(name, payload); });
}

}  // namespace mq
