// Dismissing outbox events: the guards in their order with their sentences,
// and a dismissed payment correction undone in the same transaction.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fmt/format.h>

#include <functional>
#include <string_view>

#include "commands/sync/push_admin/outbox_admin_fixture.hpp"
#include "support/table_dump.hpp"

namespace mq::testing {
namespace {

// Expected for an unsent sale and for the events of its payments (created, updated, deleted)
// alike. The tests compare the whole sentence, so a change of wording in the command must be made
// here too.
constexpr const char* kNotInCloudText =
    "Esta venta todavía no está en la nube. No se puede descartar: pulsa Reintentar. Si el error sigue, avisa a "
    "soporte.";
// Expected when the event's id is in the recorded list of a prepared adoption that names this
// device.
constexpr const char* kAdoptionText =
    "Esta operación debe sincronizarse para completar la configuración del almacén. No se puede descartar; pulsa "
    "Reintentar todo y Sincronizar ahora.";

// Seeds two sales of 100, each with a payment of 40. Only cloud-sale has a remote_id, so a case
// picks whether the cloud knows the sale just by naming one entity or the other.
class DismissSyncEventTest : public OutboxAdminFixture {
 protected:
  void SetUp() override {
    OutboxAdminFixture::SetUp();
    // A fatal gtest failure inside the base SetUp returns from that function only, so without this
    // check the seeding would go on over a shop that was not set up.
    if (HasFatalFailure()) return;
    add_sale("local-sale", kUser, "2025-03-01T09:00:00+00:00", 100);
    add_sale("cloud-sale", kUser, "2025-03-01T09:00:00+00:00", 100);
    exec("UPDATE sales SET remote_id = 500 WHERE local_id = 'cloud-sale'");
    add_payment({"local-pay", "local-sale", kCash, 40, nullptr, "2025-03-01T09:00:00+00:00", kUser});
    add_payment({"cloud-pay", "cloud-sale", kCash, 40, nullptr, "2025-03-01T09:00:00+00:00", kUser});
  }

  // The company's channel set-up with one warehouse adopting for this device.
  void store_adoption(const std::string& request_id_json, const char* prepared, const char* frontier) {
    // Doubled braces are fmt's escape for literal ones. request_id_json is pasted as raw JSON, so
    // the caller brings its own quotes: "\"r1\"" gives a string, while "7" gives a number, which
    // the guard refuses as an invalid request.
    exec(fmt::format("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('sales_channels', "
                     "'{{\"_empresa_id\":1,\"mode\":\"warehouse\",\"warehouses\":[{{\"warehouse_id\":2,"
                     "\"pending\":{{\"adoption\":true,\"request_id\":{},\"required_device_ids\":[\"{}\"]}}}},"
                     "{{\"warehouse_id\":3,\"pending\":{{\"adoption\":false,\"request_id\":\"r-off\","
                     "\"required_device_ids\":[\"{}\"]}}}}]}}', 'x')",
                     request_id_json, kDeviceId, kDeviceId));
    // Warehouse 3 has adoption off but keeps a prepared mark and a list naming cash-op. A guard
    // that looked at these rows without checking the adoption flag would wrongly hold cash-op
    // back.
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('channel_ack:r-off:prepared', '1', 'x'), "
         "('channel_frontier:r-off', '[\"cash-op\"]', 'x')");
    if (prepared) {
      exec(fmt::format("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES "
                       "('channel_ack:r1:prepared', '{}', 'x')",
                       prepared));
    }
    // A null frontier writes no row, but it does not remove one stored earlier either. The case
    // without its record therefore depends on the loop clearing the channel_ keys first.
    if (frontier) {
      exec(fmt::format("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES "
                       "('channel_frontier:r1', '{}', 'x')",
                       frontier));
    }
  }

  // Reads the can_dismiss flag that the failed list gives for this event. An unlisted id is
  // reported as a failure of its own, because the false returned for it would otherwise pass as
  // the expected answer in each case that ends in a refusal.
  bool listed_as_dismissable(const char* id) {
    for (const auto& e : ok("get_failed_sync_events")) {
      if (e["event_id"] == id) return e["can_dismiss"].get<bool>();
    }
    ADD_FAILURE() << id << " is not listed";
    return false;
  }
};

TEST_F(DismissSyncEventTest, GuardsRefuseInTheirOrder) {
  struct Case {
    const char* label;
    OutboxRow row;
    const char* sentence;  // none: dismissed
    // The empty default lets a case that needs no extra rows leave the set-up out.
    std::function<void()> setup = [] {};
  };
  // A case without a sentence must end in a dismissal. Payloads are told apart finely: text that
  // does not parse is refused, while valid JSON that is no object passes, and a cash_reservation
  // of null counts as released. The list ["zz","needed","needed"] shows that an id is found in a
  // list that is unsorted and repeats it.
  const Case cases[] = {
      {"sale not in the cloud", {.id = "e", .type = "sale.created", .entity = "local-sale"}, kNotInCloudText},
      {"its new payment", {.id = "e", .type = "payment.created", .entity = "local-pay"}, kNotInCloudText},
      {"its corrected payment", {.id = "e", .type = "payment.updated", .entity = "local-pay"}, kNotInCloudText},
      {"its deleted payment", {.id = "e", .type = "payment.deleted", .entity = "local-pay"}, kNotInCloudText},
      {"a soft-deleted sale", {.id = "e", .type = "sale.created", .entity = "local-sale"}, nullptr,
       [&] { exec("UPDATE sales SET deleted_at = 'x' WHERE local_id = 'local-sale'"); }},
      {"the payment of a soft-deleted sale", {.id = "e", .type = "payment.created", .entity = "local-pay"}, nullptr,
       [&] { exec("UPDATE sales SET deleted_at = 'x' WHERE local_id = 'local-sale'"); }},
      {"sale in the cloud", {.id = "e", .type = "sale.created", .entity = "cloud-sale"}, nullptr},
      {"its payment", {.id = "e", .type = "payment.created", .entity = "cloud-pay"}, nullptr},
      {"unreadable payload", {.id = "e", .payload = "{nope"},
       "No se pudo verificar la operación. No se puede descartar."},
      {"cash turn", {.id = "e", .type = "movement.created", .payload = R"({"cash_reservation":{"turn":"t1"}})"},
       "Esta operación pertenece a un turno de caja y debe sincronizarse en orden. No se puede descartar."},
      {"cash turn released", {.id = "e", .payload = R"({"cash_reservation":null})"}, nullptr},
      {"a payload that is no object", {.id = "e", .payload = "[1]"}, nullptr},
      {"another company's event", {.id = "e", .status = "failed", .empresa_id = 2}, "Operación no encontrada."},
      {"needed by the adoption", {.id = "needed"}, kAdoptionText,
       [&] { store_adoption("\"r1\"", "1", R"(["zz","needed","needed"])"); }},
      {"the adoption's other events", {.id = "e"}, nullptr,
       [&] { store_adoption("\"r1\"", "1", R"(["needed"])"); }},
      {"a warehouse no longer adopting", {.id = "cash-op"}, nullptr,
       [&] { store_adoption("\"r1\"", "1", R"(["needed"])"); }},
      {"adoption before it is prepared", {.id = "needed"}, nullptr,
       [&] { store_adoption("\"r1\"", "0", R"(["needed"])"); }},
      {"adoption of another company", {.id = "needed"}, nullptr,
       [&] {
         store_adoption("\"r1\"", "1", R"(["needed"])");
         // Turns the configuration's company from the number 1 into the text "1". The dismissal
         // must then go through, so the guard applies the adoption only when the company id
         // matches as a number.
         exec("UPDATE app_meta SET value = replace(value, '\"_empresa_id\":1', '\"_empresa_id\":\"1\"') WHERE key = "
              "'sales_channels'");
       }},
      {"adoption's device unknown", {.id = "e"}, "No se pudo comprobar el equipo. No se puede descartar.",
       [&] {
         store_adoption("\"r1\"", "1", R"(["needed"])");
         // Event "e" is not in the adoption's list, yet it is refused: without a device id the
         // guard cannot tell whether this device is one of those the adoption requires.
         exec("DELETE FROM app_meta WHERE key = 'device_id'");
       }},
      {"adoption without request id", {.id = "e"}, "Solicitud de recuperación inválida",
       [&] { store_adoption("7", "1", R"(["needed"])"); }},
      {"adoption without its record", {.id = "e"}, "Falta el registro original de las operaciones por sincronizar",
       [&] { store_adoption("\"r1\"", "1", nullptr); }},
  };
  const std::vector<std::string> tables = {"sync_events", "sales", "payment_sales"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Cases share the ids "e" and "needed", so the row left by the case before has to go.
    exec("DELETE FROM sync_events WHERE 1");
    // sales_channels is named apart because the pattern only matches keys that begin with
    // "channel". A leftover adoption would add its guard to the cases that follow.
    exec("DELETE FROM app_meta WHERE key = 'sales_channels' OR key LIKE 'channel_%'");
    // Puts back the device id that the unknown-device case deletes; otherwise later adoption cases
    // would stop at that refusal.
    exec(std::string("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('device_id', '") + kDeviceId +
         "', 'x')");
    // Undoes the soft deletion made by two of the cases, which would lift the not-in-the-cloud
    // guard for later ones.
    exec("UPDATE sales SET deleted_at = NULL");
    OutboxRow row = c.row;
    // The shop's own events become "failed", so that they appear in the failed list. The other
    // company's event keeps the status its case gave it.
    row.status = row.empresa_id == kCompany ? "failed" : row.status;
    row.attempts = 1;
    add_event(row);
    c.setup();
    // The list's flag and the command must agree: a dismiss button is offered exactly when the
    // dismissal would succeed. The other company's event is left out, since the list does not show
    // it.
    if (row.empresa_id == kCompany) EXPECT_EQ(listed_as_dismissable(row.id), c.sentence == nullptr);
    // Taken after the case's set-up, so the comparison below sees only what the command itself
    // wrote.
    const auto before = table_dump(database(), tables);
    if (c.sentence) {
      EXPECT_EQ(refused("dismiss_sync_event", {{"eventId", row.id}}), c.sentence);
      EXPECT_EQ(table_dump(database(), tables), before);
    } else {
      EXPECT_TRUE(ok("dismiss_sync_event", {{"eventId", row.id}}).is_null());
      // Only status and updated_at move. The row was
      // "failed|1|2025-03-01T12:00:00+00:00|2025-03-01T10:00:00+00:00|NULL" before; its attempts,
      // retry time and message stay, and updated_at becomes the test clock's time.
      EXPECT_EQ(event_state(row.id), std::string("dismissed|1|2025-03-01T12:00:00+00:00|") + kNowText + "|NULL");
    }
  }
}

// The adoption guard reads the channel configuration: one that cannot be
// read refuses the dismiss. Read as none, the event the warehouse's
// adoption waits for was dismissed.
TEST_F(DismissSyncEventTest, AnUnreadableChannelConfigurationRefusesTheDismiss) {
  add_event({.id = "needed", .status = "failed", .attempts = 1});
  // With the configuration readable, this set-up is refused with kAdoptionText. The different
  // sentence expected below shows that the refusal comes from the failed read and not from the
  // adoption guard.
  store_adoption("\"r1\"", "1", R"(["needed"])");
  expect_refused_while_unreadable({"channels", "app_meta", "value",
                                   "Error leyendo la configuración de canales: la base de datos no autorizó la operación."},
                                  "dismiss_sync_event", {{"eventId", "needed"}}, {"sync_events"});
}

TEST_F(DismissSyncEventTest, AskedIdsThatNeedNoGuard) {
  // An id made only of spaces counts as missing, which is a different answer from an id that
  // matches no event.
  EXPECT_EQ(refused("dismiss_sync_event", {{"eventId", "  "}}), "event_id requerido");
  EXPECT_EQ(refused("dismiss_sync_event", {{"eventId", "missing"}}), "Operación no encontrada.");
  add_event({.id = "done", .status = "applied", .attempts = 1});
  // Stored with a leading space: asking for "padded" must not find it, so ids are compared exactly
  // as stored.
  add_event({.id = " padded", .status = "failed"});
  EXPECT_EQ(refused("dismiss_sync_event", {{"eventId", "padded"}}), "Operación no encontrada.");
  // An event already finished answers success and stays as it was.
  EXPECT_TRUE(ok("dismiss_sync_event", {{"eventId", "done"}}).is_null());
  // updated_at is still the 10:00 that add_event writes by default, so the success answer did not
  // even touch the timestamp.
  EXPECT_EQ(event_state("done"), "applied|1|2025-03-01T12:00:00+00:00|2025-03-01T10:00:00+00:00|NULL");
}

// Builds on the seeded cloud sale, since a payment of local-sale would be stopped by the
// not-in-the-cloud guard before any undo. SetUp leaves the shop as if the correction had been made
// here, and each test then queues its event in the state it needs.
class DismissCorrectionTest : public DismissSyncEventTest {
 protected:
  // The cloud sale's payment deleted locally, with the correction's event.
  void SetUp() override {
    DismissSyncEventTest::SetUp();
    if (HasFatalFailure()) return;
    exec("UPDATE payment_sales SET deleted_at = '2025-03-01T11:00:00+00:00' WHERE local_id = 'cloud-pay'");
    // Without the deleted 40 the sale of 100 has 60 paid. Undoing the correction has to add the 40
    // back and return the status to paid.
    exec("UPDATE sales SET paid_amount = 60, payment_statut = 'partial' WHERE local_id = 'cloud-sale'");
  }
  // Status and message are the caller's, as they decide whether the dismissal undoes the payment.
  // The payload's "before" holds the payment's values from before the deletion, and its ids name
  // the same payment and sale as the seeded rows.
  void add_correction(const char* status, const char* error) {
    add_event({.id = "corr", .type = "payment.deleted", .status = status, .attempts = 1, .error = error,
               .entity = "cloud-pay",
               .payload = R"({"payment":{"before":{"change_amount":0,"montant":40,"notes":"n","payment_method_id":31},)"
                          R"("local_id":"cloud-pay","sale_local_id":"cloud-sale"}})"});
  }
  std::string payment_and_sale() {
    // COALESCE is needed because joining text to NULL in SQLite gives NULL, which would lose the
    // whole line for a live payment. A result reads like "live 100.0 paid".
    return text_of("SELECT COALESCE(p.deleted_at, 'live') || ' ' || s.paid_amount || ' ' || s.payment_statut FROM "
                   "payment_sales p JOIN sales s ON s.local_id = p.sale_local_id WHERE p.local_id = 'cloud-pay'");
  }
  // The journal table is included because undoing a correction can also restore journal entries,
  // so a failed undo must leave that table unchanged too.
  const std::vector<std::string> m_tables = {"sync_events", "sales", "payment_sales", "journal_entries_local"};
};

TEST_F(DismissCorrectionTest, DismissingACorrectionUndoesItWithTheDismissal) {
  add_correction("failed", "HTTP 503");
  EXPECT_TRUE(ok("dismiss_sync_event", {{"eventId", "corr"}}).is_null());
  // The payment is live again and 60 + 40 gives 100, so both the payment row and the sale's totals
  // were restored.
  EXPECT_EQ(payment_and_sale(), "live 100.0 paid");
  EXPECT_EQ(text_of("SELECT status FROM sync_events WHERE event_id = 'corr'"), "dismissed");
}

TEST_F(DismissCorrectionTest, AnUndoThatFailsDismissesNothingUnlessTheCloudGaveUp) {
  // A journal backup that cannot be read fails the undo after the payment
  // row was already put back.
  exec("INSERT INTO payment_correction_restore (payment_local_id, empresa_id, pagos_json, created_at) VALUES "
       "('cloud-pay', 1, '{roto', 'x')");
  add_correction("failed", "HTTP 503");
  const auto before = table_dump(database(), m_tables);
  // rfind with position 0 tests for a prefix; the detail after the colon is left unchecked.
  EXPECT_EQ(refused("dismiss_sync_event", {{"eventId", "corr"}}).rfind("Respaldo del asiento ilegible: ", 0), 0u);
  // The payment row had already been put back when the backup failed to parse, so equal dumps
  // prove that the whole transaction was rolled back, not just the dismissal.
  EXPECT_EQ(table_dump(database(), m_tables), before);

  // Refused for good by the cloud: the event is dismissed, the payment kept.
  exec("UPDATE sync_events SET status = 'failed_permanent' WHERE event_id = 'corr'");
  // The unreadable backup is still in place, yet with status failed_permanent it no longer blocks
  // the dismissal. Otherwise such an event could never leave the list.
  EXPECT_TRUE(ok("dismiss_sync_event", {{"eventId", "corr"}}).is_null());
  EXPECT_EQ(payment_and_sale(), "2025-03-01T11:00:00+00:00 60.0 partial");
  EXPECT_EQ(text_of("SELECT status FROM sync_events WHERE event_id = 'corr'"), "dismissed");
}

// Refuses every read of sync_events.error_message, which only the dismissal's
// own look-up of the event reads.
int refuse_dismissal_lookup(void*, int action, const char* table, const char* column, const char*, const char*) {
  // SQLite calls this while it prepares a statement. For SQLITE_READ the two names are table and
  // column, but other actions may pass null, and building a string_view from null is undefined,
  // hence the checks before the comparison.
  if (action == SQLITE_READ && table != nullptr && column != nullptr && std::string_view(table) == "sync_events" &&
      std::string_view(column) == "error_message") {
    // SQLITE_DENY makes preparing the statement fail. SQLITE_IGNORE would read the column as NULL
    // and let the look-up succeed.
    return SQLITE_DENY;
  }
  return SQLITE_OK;
}

TEST_F(DismissCorrectionTest, AnEventThatCannotBeReadIsNotDismissed) {
  add_correction("failed", "HTTP 503");
  const auto before = table_dump(database(), m_tables);
  {
    // The inner block gives the connection back before the command runs; the authorizer stays on
    // the connection until it is replaced.
    auto g = database().lock();
    sqlite3_set_authorizer(g.conn().raw(), refuse_dismissal_lookup, nullptr);
  }
  const std::string answer = refused("dismiss_sync_event", {{"eventId", "corr"}});
  {
    auto g = database().lock();
    // Taken off before the dump below, because a dump that reads error_message would be denied as
    // well.
    sqlite3_set_authorizer(g.conn().raw(), nullptr, nullptr);
  }
  EXPECT_EQ(answer.rfind("Error descartando", 0), 0u) << answer;
  EXPECT_EQ(table_dump(database(), m_tables), before);
}

TEST_F(DismissCorrectionTest, AnUndoneCorrectionIsNotUndoneTwice) {
  // A message starting with REVERTIDO marks a correction that has already been undone. The payment
  // is deliberately left deleted here so that any further undo would be visible.
  add_correction("failed_permanent", "REVERTIDO PAYMENT_STALE: cambió");
  // Retrying everything queues nothing, as the only event in the outbox is the undone one.
  EXPECT_EQ(ok("retry_failed_sync_event", {{"eventId", ""}}), 0);
  EXPECT_TRUE(ok("dismiss_sync_event", {{"eventId", "corr"}}).is_null());
  // An undo would have turned this into "live 100.0 paid".
  EXPECT_EQ(payment_and_sale(), "2025-03-01T11:00:00+00:00 60.0 partial");
  EXPECT_EQ(text_of("SELECT status FROM sync_events WHERE event_id = 'corr'"), "dismissed");
}

}  // namespace
}  // namespace mq::testing
