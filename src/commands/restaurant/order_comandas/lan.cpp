// A paired terminal's kitchen tickets, printed on this desktop's printers:
// what they could not take stays in this desktop's queue for the cashier,
// whose page is told, and the terminal is answered the print with
// "station_delivered".
#include <string>

#include "commands/printing/printer/printer.hpp"
#include "commands/restaurant/order_comandas/operations.hpp"
#include "core/command/lan_step.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/json/decode.hpp"
#include "core/log/log.hpp"

namespace mq::order_comandas {
namespace {

// A missing key, a null or an empty list all count as nothing left over, so such an answer queues
// nothing.
bool holds_comandas(const json::Json& result, const char* key) {
  const auto found = result.find(key);
  return found != result.end() && found->is_array() && !found->empty();
}

// Only with the terminal user's session: without one the print would run as
// nobody, or as whoever is signed in on this desktop.
template <command::LanHandler Print>
Result<json::Json> lan_comanda_print(const command::LanCall& call) {
  if (!call.has_session) return Error{"Inicia sesión para imprimir la comanda."};
  // A print that fails returns here: nothing is queued, and the terminal gets the error instead of
  // "station_delivered".
  json::Json result = TRY(Print(call));
  auto* db = TRY(command::lan_database(call));
  std::int64_t empresa_id = 0;
  {
    // The read guard must end with this block, because the hand-off below takes the database lock
    // itself.
    auto guard = TRY(db->read());
    empresa_id = TRY(read_current_empresa_id(call.ctx, guard.conn()));
  }
  return build_comanda_routing_result(*db, call.shell.states.find<ComandaDeliveryEvents>(), std::move(result),
                                      empresa_id);
}

}  // namespace

void ComandaDeliveryEvents::set_sink(PageEventSink sink) {
  std::lock_guard lock(m_mutex);
  m_sink = std::move(sink);
}

Result<void> ComandaDeliveryEvents::notify_pending() {
  // The sink is called with the mutex held, so set_sink waits for a notice in progress. A sink
  // that calls back into this object would deadlock.
  std::lock_guard lock(m_mutex);
  if (!m_sink) return Error{"no hay una página conectada"};
  json::Json payload = json::Json::object();
  payload["pending"] = true;
  return m_sink("comanda-delivery", payload);
}

Result<void> enqueue_lan_comanda_delivery(db::Database& db, ComandaDeliveryEvents* events,
                                          const json::Json& payload) {
  {
    auto guard = db.lock();
    const json::Json none;
    // Hands back a reference, so the null it falls back on lives outside the lambda. A payload
    // that is no object reads like one with the key missing.
    const auto field = [&](const char* key) -> const json::Json& {
      if (!payload.is_object()) return none;
      const auto found = payload.find(key);
      return found == payload.end() ? none : *found;
    };
    auto result = json::decode<printer::PrintOrderResult>(field("result"));
    if (!result.ok()) return Error{"No se pudo conservar la comanda."};
    const auto empresa_id = json::decode<std::int64_t>(field("empresa_id"));
    if (!empresa_id.ok()) return Error{"No se pudo identificar la empresa de la comanda."};
    TRY(printer::queue_comanda_delivery(guard.conn(), *empresa_id, *result));
  }
  // Told only after the block above has released the lock, with the comandas already stored.
  const Result<void> told =
      events != nullptr ? events->notify_pending() : Result<void>(Error{"el programa no tiene página"});
  if (!told.ok()) {
    log::warn("app_lib::commands::lan", "Comanda guardada; el cajero la recibirá al revisar la cola: {}",
              told.error().message);
  }
  // Success even when the page was not told: an error would reach the terminal as a failed print
  // although its tickets may be out and the rest is queued.
  return success();
}

Result<json::Json> build_comanda_routing_result(db::Database& db, ComandaDeliveryEvents* events,
                                                json::Json result, std::int64_t empresa_id) {
  // Once for the whole result, not once per list.
  if (holds_comandas(result, "manual_comandas") || holds_comandas(result, "unrouted")) {
    json::Json payload = json::Json::object();
    payload["empresa_id"] = empresa_id;
    // Copied, not moved, since the same result is answered to the terminal below.
    payload["result"] = result;
    TRY(enqueue_lan_comanda_delivery(db, events, payload));
  }
  // Set whether or not something was left over: with one comanda printed and one queued the
  // terminal still reads true, and the lists in the result tell the two apart.
  result["station_delivered"] = true;
  return result;
}

Result<json::Json> lan_print_order_commands(const command::LanCall& call) {
  // The names follow print_order_commands' parameters after the context, database and port, the
  // same list the command table registers.
  return lan_comanda_print<&command::lan_record_step<&print_order_commands, "saleLocalId", "detailLocalIds",
                                                     "titulo", "esReimpresion">>(call);
}

Result<json::Json> lan_print_comanda_lines(const command::LanCall& call) {
  return lan_comanda_print<&command::lan_record_step<&print_comanda_lines, "saleLocalId", "lines", "titulo">>(call);
}

}  // namespace mq::order_comandas
