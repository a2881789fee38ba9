// The diagnostics a hand-over sends with "prepared" and the message the page
// shows while the frontier is still out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/sync/pull_sync/pulled_section_fixture.hpp"
#include "core/json/writer.hpp"
#include "sync_outbox/handoff_diagnostics.hpp"

namespace mq::testing {
namespace {

// Works on company 7: the rows, the metadata key and the request all carry that number, and a
// mismatch would make an event look missing.
class HandoffDiagnosticsTest : public PulledSectionFixture {
 protected:
  // The texts are pasted between quotes, so an argument with an apostrophe would break the
  // statement. The doubled braces come out of fmt as {}, and a null error becomes an unquoted
  // NULL.
  void event(const std::string& id, const std::string& type, const std::string& status, const char* error) {
    run_sql(fmt::format("INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, "
                        "payload_hash, payload_json, status, error_message, created_at, updated_at) "
                        "VALUES ('{}', 7, 'd', 'l', '{}', 'x', 'h', '{{}}', '{}', {}, 'x', 'x')",
                        id, type, status, error ? fmt::format("'{}'", error) : "NULL"));
  }
  json::Json diagnostics(const std::vector<std::string>& ids) {
    auto guard = database().lock();
    return sync_outbox::build_handoff_diagnostics(guard.conn(), 7, ids).value();
  }
};

TEST_F(HandoffDiagnosticsTest, AcceptedEventsAreLeftOutAndEachOtherOneGetsItsCode) {
  // The company's last push error is the fallback for an open event without an error of its own:
  // 22222222 has a NULL error_message and so reports HTTP_5XX, while 11111111 keeps its own code,
  // the part before the colon.
  meta("channel_last_push_error:7", "HTTP_5XX");
  event("11111111-aaaa", "box.closed", "failed", "BOX_ALREADY_CLOSED: la caja ya se cerró");
  event("22222222-bbbb", "payment.deleted", "pending", nullptr);
  event("33333333-cccc", "sale.created", "synced", nullptr);
  // Four ids are asked for and three come back. 33333333 is synced and drops out; 44444444 has no
  // row, which is reported as an operation with status "missing" and type "unknown" instead of
  // failing the call.
  const json::Json found = diagnostics({"11111111-aaaa", "33333333-cccc", "22222222-bbbb", "44444444-gone"});
  EXPECT_EQ(json::write_value(found),
            R"({"operations":[{"error_code":"BOX_ALREADY_CLOSED","event_id":"11111111-aaaa","event_type":"box.closed",)"
            R"("status":"failed"},{"error_code":"HTTP_5XX","event_id":"22222222-bbbb","event_type":"payment.deleted",)"
            R"("status":"pending"},{"error_code":"LOCAL_RECORD_MISSING","event_id":"44444444-gone",)"
            R"("event_type":"unknown","status":"missing"}],"total":3,"truncated":false})");
  // Each line joins the label of the type, the first eight characters of the id and a text for the
  // code. The text comes from the code, not from the stored message "la caja ya se cerró".
  EXPECT_EQ(sync_outbox::handoff_pending_message(found),
            "3 operaciones pendientes de sincronizar. Cierre de caja · 11111111: la caja ya estaba cerrada en la nube "
            "Eliminación de cobro · 22222222: la nube no respondió correctamente "
            "Operación · 44444444: Registro local no encontrado");
}

TEST_F(HandoffDiagnosticsTest, ListsAreCutAtFortyAndTheMessageAtFourLines) {
  std::vector<std::string> ids;
  // 41 ids are one more than the list may hold. None has a row, so all of them count as missing.
  for (int i = 0; i < 41; ++i) ids.push_back(fmt::format("ñandú-{:02}", i));
  const json::Json found = diagnostics(ids);
  EXPECT_EQ(found["operations"].size(), 40u);
  // The total is counted before the cut: 41 operations are reported although the list carries 40,
  // and "truncated" tells the two apart.
  EXPECT_EQ(found["total"], 41);
  EXPECT_EQ(found["truncated"], true);
  // The ids also test the cut to eight characters. "ñandú-00" has eight characters but ten bytes
  // in UTF-8, so a cut at eight bytes would lose the digits and show "ñandú-".
  EXPECT_EQ(sync_outbox::handoff_pending_message(found),
            "41 operaciones pendientes de sincronizar. Operación · ñandú-00: Registro local no encontrado "
            "Operación · ñandú-01: Registro local no encontrado Operación · ñandú-02: Registro local no encontrado "
            "Operación · ñandú-03: Registro local no encontrado");
  // With no ids there are no operations to name, and a general sentence takes the place of the
  // count and the lines.
  EXPECT_EQ(sync_outbox::handoff_pending_message(diagnostics({})),
            "La nube todavía no confirma la frontera anterior. Consulta las referencias en Canal de ventas; se "
            "conserva el cambio pendiente.");
}

TEST_F(HandoffDiagnosticsTest, EventTypesHaveTheirLabels) {
  // The last pair is a type without a label of its own, which falls back to "Operación".
  const std::pair<const char*, const char*> labels[] = {
      {"box.opened", "Apertura de caja"},  {"box.closed", "Cierre de caja"},     {"sale.created", "Venta"},
      {"sale.cancelled", "Anulación"},     {"sale_return.created", "Devolución"}, {"order.updated", "Pedido"},
      {"client.created", "Cliente"},       {"payment.created", "Cobro"},          {"payment.updated", "Corrección de cobro"},
      {"payment.deleted", "Eliminación de cobro"}, {"raffle.drawn", "Operación"},
  };
  for (const auto& [type, label] : labels) {
    SCOPED_TRACE(type);
    // The message needs no database, so the diagnostics are written by hand. The id "abc" is
    // shorter than the cut and stays whole, and a code without a text is shown as it is.
    json::Json one = json::Json::parse(R"({"total":1,"operations":[{"event_id":"abc","error_code":"X_UNKNOWN"}]})");
    one["operations"][0]["event_type"] = type;
    EXPECT_EQ(sync_outbox::handoff_pending_message(one),
              std::string("1 operaciones pendientes de sincronizar. ") + label + " · abc: X_UNKNOWN");
  }
}

}  // namespace
}  // namespace mq::testing
