// Creation, edit and deletion of clients through the command road: their
// sentences, their outbox events against outside oracles, and that a refused
// or failed call leaves the clients and the outbox as they were.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "commands/selling/clients/clients_fixture.hpp"
#include "support/failing_statement.hpp"

namespace mq {
namespace {

using json::Json;

// Requests built by new_client and edit go through the commands, and the tests then read the
// stored row, the outbox event and the answer separately. Refusals are proved by taking
// clients_and_events() before and after the call. Triggers and FailingStatement break one write or
// read at a time to show that a client and its event are stored together or not at all. Sales and
// returns with chosen fiscal columns decide whether an edit may change the identification.
class ClientWritesTest : public testing::ClientsFixture {
 protected:
  // The given fields overwrite the defaults key by key, so a case states only what differs,
  // including a blank name or a named device.
  static Json new_client(const Json& fields) {
    Json request{{"name", "Ana"}, {"device_id", ""}};
    request.update(fields);
    return Json{{"request", request}};
  }
  // An edit replaces the whole client: a field left out is cleared, not kept. Passing no fields
  // therefore also removes the identification, and a test that wants to keep it must send dni
  // again.
  static Json edit(const char* local_id, const Json& fields) {
    Json request{{"local_id", local_id}, {"name", "Ana"}, {"device_id", ""}};
    request.update(fields);
    return Json{{"request", request}};
  }
  // The trigger aborts each insert into the outbox and stays for the rest of the test, so cases
  // that use it come last in their tables.
  void fail_outbox_inserts() {
    exec("CREATE TRIGGER outbox_fails BEFORE INSERT ON sync_events BEGIN SELECT RAISE(ABORT, 'outbox roto'); END");
  }
};

TEST_F(ClientWritesTest, CreationStoresTheClientWithItsEvent) {
  const Json answer = ok("create_client", new_client({{"name", " Ana Pérez "}, {"dni", kCedula},
                                                       {"dni_kind", "05"}, {"email", "ana@example.com"}}));
  const std::string id = answer["local_id"];
  // 36 characters is the length of a UUID written with hyphens. The id is new on each run, so the
  // expectations below are built around it.
  ASSERT_EQ(id.size(), 36u);
  EXPECT_EQ(answer.dump(), Json({{"id", 0}, {"local_id", id}, {"name", " Ana Pérez "}, {"code", nullptr},
                                 {"email", "ana@example.com"}, {"phone", nullptr}, {"dni", kCedula},
                                 {"dni_kind", "05"}, {"adresse", nullptr}})
                               .dump());
  // quote() turns NULL into the word NULL; without it one NULL column would make the whole
  // concatenation NULL. The stored code equals the cédula although the answer reports code as
  // null.
  EXPECT_EQ(text_of("SELECT quote(remote_id) || '|' || empresa_id || '|' || name || '|' || code || '|' || dni || '|' || "
                    "dni_kind || '|' || quote(phone) || '|' || sync_status || '|' || updated_at || '|' || "
                    "quote(deleted_at) FROM clients_local WHERE local_id = '" + id + "'"),
            std::string("NULL|1| Ana Pérez |") + kCedula + "|" + kCedula + "|05|NULL|local|" + kNowText + "|NULL");
  // A new client has no remote id yet, and its event leaves the key out altogether. The name keeps
  // its outer blanks here too.
  EXPECT_EQ(checked_client_event("client.created", id),
            std::string("{\"client\":{\"adresse\":null,\"dni\":\"") + kCedula +
                "\",\"dni_kind\":\"05\",\"email\":\"ana@example.com\",\"local_id\":\"" + id +
                "\",\"name\":\" Ana Pérez \",\"phone\":null},\"desktop_context\":{\"app_version\":\"0.3.124\","
                "\"device_id\":\"" + kDeviceId + "\"}}");
}

TEST_F(ClientWritesTest, CreationAllowsWhatTheDuplicateRuleDoesNotCover) {
  // These three rows sit just outside the duplicate rule, which looks for an undeleted client of
  // the same company whose stored number equals the trimmed request. One is deleted, one is stored
  // with a leading blank and one belongs to company 2.
  add_client("gone", "Borrado", std::string(kRuc), "04", std::nullopt, std::nullopt, std::string("2025-01-01"));
  add_client("spaced", "Con espacios", std::string(" ") + kCedula2);
  add_client("other-company", "Otra", std::string(kCedula3), "05", std::nullopt, std::nullopt, std::nullopt, 2);
  struct Case {
    const char* label;
    Json fields;
  };
  // The created clients stay between cases, so the second and third run with a client without
  // identification already present.
  const Case cases[] = {
      {"no dni", Json::object()},
      {"no dni again", {{"dni", nullptr}, {"dni_kind", nullptr}}},
      {"blank dni", {{"dni", "  "}}},
      {"a soft-deleted client's RUC", {{"dni", kRuc}}},
      {"stored with a space, so not found", {{"dni", kCedula2}}},
      {"another company's cédula", {{"dni", kCedula3}}},
      {"passport", {{"dni", kPassport}, {"dni_kind", "06"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_TRUE(call("create_client", new_client(c.fields)).ok);
  }
  // A device named by the request is the event's device.
  const std::string id = ok("create_client", new_client({{"device_id", "tablet-9"}}))["local_id"];
  // The device appears twice in an event, in its own column and inside the payload, and both must
  // name the same one.
  EXPECT_EQ(text_of("SELECT device_id || '|' || json_extract(payload_json, '$.desktop_context.device_id') FROM "
                    "sync_events WHERE local_entity_id = '" + id + "'"),
            "tablet-9|tablet-9");
}

TEST_F(ClientWritesTest, RefusedOrFailedCreationChangesNothing) {
  add_client("c1", "Ana", std::string(kCedula), "05");
  struct Case {
    const char* label;
    Json fields;
    std::string sentence;
    bool signed_in = true;
    bool broken_outbox = false;
  };
  // The duplicate is looked up with the blanks trimmed, but the sentence quotes the number as it
  // was sent. In the outbox case nothing is wrong with the client itself, so the unchanged
  // snapshot shows that its row is undone along with the failed event.
  const Case cases[] = {
      {"blank name", {{"name", " \t"}}, "El nombre del cliente es requerido"},
      {"duplicate, sent with spaces", {{"dni", std::string(" ") + kCedula + " "}},
       std::string("Ya existe un cliente con DNI/CI ' ") + kCedula + " '"},
      {"no session", {{"dni", kRuc}}, "Sin sesion activa", false},
      {"outbox insert fails", {{"dni", kRuc}}, "Error creando evento sync: outbox roto", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (!c.signed_in) sign_out();
    if (c.broken_outbox) fail_outbox_inserts();
    // Taken after the session and trigger are set up, so a difference can come only from the
    // command.
    const std::string before = clients_and_events();
    EXPECT_EQ(refused("create_client", new_client(c.fields)), c.sentence);
    EXPECT_EQ(clients_and_events(), before);
    // Restores the session for the next case, as the one without a session would otherwise make
    // the outbox case fail for the wrong reason.
    sign_in();
  }
}

TEST_F(ClientWritesTest, EditWritesTheChangeAndItsEventWithTheRemoteIdReadAfter) {
  add_client("c1", "Ana", std::string(kCedula), "05", 41, std::string("0991"));
  const Json answer = ok("update_client", edit("c1", {{"name", "Ana María"}, {"dni", kCedula}, {"phone", "0992"}}));
  // The answer has id 0 although the client's remote id is 41; the event is what carries the 41.
  EXPECT_EQ(answer.dump(), Json({{"id", 0}, {"local_id", "c1"}, {"name", "Ana María"}, {"code", nullptr},
                                 {"email", nullptr}, {"phone", "0992"}, {"dni", kCedula}, {"dni_kind", nullptr},
                                 {"adresse", nullptr}})
                               .dump());
  // Kind and address were stored before and are NULL now because the request did not send them. An
  // edited client is marked pending, where a new one is marked local.
  EXPECT_EQ(text_of("SELECT name || '|' || quote(dni_kind) || '|' || phone || '|' || quote(adresse) || '|' || "
                    "sync_status || '|' || updated_at FROM clients_local WHERE local_id = 'c1'"),
            std::string("Ana María|NULL|0992|NULL|pending|") + kNowText);
  EXPECT_EQ(checked_client_event("client.updated", "c1"),
            std::string("{\"client\":{\"adresse\":null,\"dni\":\"") + kCedula +
                "\",\"dni_kind\":null,\"email\":null,\"local_id\":\"c1\",\"name\":\"Ana María\",\"phone\":\"0992\","
                "\"remote_id\":41},\"desktop_context\":{\"app_version\":\"0.3.124\",\"device_id\":\"" +
                kDeviceId + "\"}}");
  add_client("c2", "Sin nube");
  ok("update_client", edit("c2", Json::object()));
  // json_type answers the text null for a key that holds JSON null, and SQL NULL for a missing
  // key. The check therefore proves that an update event carries remote_id even when there is
  // none, unlike a creation event.
  EXPECT_EQ(text_of("SELECT json_type(payload_json, '$.client.remote_id') FROM sync_events WHERE local_entity_id = 'c2'"),
            "null");
}

TEST_F(ClientWritesTest, EditRefusalsAndFailuresChangeNothing) {
  add_client("c1", "Ana", std::string(kCedula), "05", 41);
  add_client("gone", "Borrada", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::string("2025-01-01"));
  add_client("other", "Otra", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 2);
  // This uncertain sale blocks a change of identification on c1, and it stays in place for all the
  // cases below.
  add_client_sale("s1", std::string("c1"), 0, "sri_transmit_uncertain = 1");
  struct Case {
    const char* label;
    Json args;
    std::string sentence;
    bool broken_outbox = false;
  };
  // The outbox case sends the stored cédula again, so the guard does not stop it and the edit gets
  // as far as the event. Clients that are deleted, unknown or of another company share one
  // sentence.
  const Case cases[] = {
      {"soft-deleted", edit("gone", Json::object()), "Cliente no encontrado"},
      {"unknown", edit("nadie", Json::object()), "Cliente no encontrado"},
      {"another company's", edit("other", Json::object()), "Cliente no encontrado"},
      {"identification change blocked", edit("c1", {{"dni", kRuc}}),
       "Este comprobante pudo llegar al SRI. Consulta su estado antes de cambiar la identificación del comprador o "
       "los totales."},
      {"outbox insert fails", edit("c1", {{"dni", kCedula}, {"phone", "1"}}),
       "Error creando evento sync: outbox roto", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.broken_outbox) fail_outbox_inserts();
    const std::string before = clients_and_events();
    EXPECT_EQ(refused("update_client", c.args), c.sentence);
    EXPECT_EQ(clients_and_events(), before);
  }
  sign_out();
  EXPECT_EQ(refused("update_client", edit("c1", Json::object())), "Sin sesion activa");
}

// A read the edit decides on that fails refuses it, named: the stored
// identification, and the client's documents its guard looks at.
TEST_F(ClientWritesTest, AnEditWhoseReadsFailRefusesNamingThem) {
  add_client("c1", "Ana", std::string(kCedula), "05", 41);
  // The client needs a sale, and the request below a different number, for the edit to reach the
  // second read, the one over the client's documents.
  add_client_sale("s1", std::string("c1"), 0);
  const struct {
    const char* statement;
    const char* sentence;
  } cases[] = {
      {"SELECT dni, dni_kind FROM clients_local", "Error leyendo el cliente: "},
      {"AS transmit_uncertain", "Error leyendo los documentos del cliente: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    const std::string before = clients_and_events();
    std::string sentence;
    {
      // The inner scope ends the failure before the snapshot is taken again, so the comparison
      // reads the tables undisturbed.
      testing::FailingStatement failing(database(), c.statement);
      sentence = refused("update_client", edit("c1", {{"dni", kRuc}}));
    }
    EXPECT_EQ(sentence, c.sentence + std::string(db::kWriteFaultMessage));
    EXPECT_EQ(clients_and_events(), before);
  }
}

// Whether an edit counts as a change of identification: only then do the
// client's documents get a say.
TEST_F(ClientWritesTest, OnlyAnIdentificationChangeRunsTheGuard) {
  struct Case {
    const char* label;
    std::optional<std::string> dni;
    std::optional<std::string> kind;
    Json fields;
    bool guarded;
  };
  // Numbers are compared trimmed, and an empty kind counts as the one the number implies: ten
  // digits imply 05, so asking for 05 changes nothing while 04 does. With no number before or
  // after, the kind is ignored. Sending no fields removes the stored RUC and counts as a change.
  const Case cases[] = {
      {"contact data only", std::string(kCedula), std::string("05"), {{"dni", kCedula}, {"dni_kind", "05"},
                                                                       {"phone", "1"}, {"name", "Otro"}}, false},
      {"a trailing space added", std::string(kCedula), std::string("05"),
       {{"dni", std::string(kCedula) + " "}, {"dni_kind", "05"}}, false},
      {"empty kind, 05 requested on ten digits", std::string(kCedula), std::string(""),
       {{"dni", kCedula}, {"dni_kind", "05"}}, false},
      {"empty kind, 04 requested on ten digits", std::string(kCedula), std::string(""),
       {{"dni", kCedula}, {"dni_kind", "04"}}, true},
      {"none before, one now", std::nullopt, std::nullopt, {{"dni", kRuc}}, true},
      {"removed", std::string(kRuc), std::nullopt, Json::object(), true},
      {"none before or after", std::nullopt, std::nullopt, {{"dni", " "}, {"dni_kind", "04"}}, false},
      {"another number", std::string(kCedula), std::string("05"), {{"dni", kCedula2}, {"dni_kind", "05"}}, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case gets its own client and sale. Several of these clients share a cédula, and an edit
    // that keeps it is not refused for that, unlike a creation.
    const std::string id = fmt::format("g{}", n++);
    add_client(id, "Cliente", c.dni, c.kind);
    // This sale blocks whenever the guard runs, so a refusal means that the edit was taken as a
    // change of identification.
    add_client_sale("sale-" + id, id, 0, "sri_transmit_uncertain = 1");
    const auto answer = call("update_client", edit(id.c_str(), c.fields));
    EXPECT_EQ(!answer.ok, c.guarded) << answer.json;
  }
}

TEST_F(ClientWritesTest, TheGuardLooksAtEveryDocumentThatMayBeAtTheSri) {
  struct Case {
    const char* label;
    std::string sale_fiscal;
    bool by_remote_id = false;
    std::string return_fiscal;
    std::string marker;  // document key of an attempt marker
    bool blocks = false;
  };
  // The base case that blocks: pending, with a number that is not merely reserved, uncertainty
  // never recorded (NULL) and no access key. The cases append an assignment to the same column to
  // change one condition at a time, and the later assignment is the one they rely on.
  const std::string pending = "sri_state = 'PENDIENTE', sri_transmit_uncertain = NULL, sri_secuencial = 12, "
                              "sri_secuencial_reserved = 0, clave_acceso = NULL";
  // There are three separate grounds for blocking: the pending combination above, an uncertainty
  // flag of 1 in whatever state, and an attempt marker for the sale or its credit note. A flag of
  // 0 differs from NULL: it says the doubt was settled, and the pending sale no longer blocks.
  const Case cases[] = {
      {"authorised invoice", "sri_state = 'AUTORIZADO', sri_secuencial = 3, clave_acceso = '0101'", false, "", "", false},
      {"pending with a number", pending, false, "", "", true},
      {"pending, state with spaces and small letters", pending + ", sri_state = ' pendiente '", false, "", "", true},
      {"pending, number only reserved", pending + ", sri_secuencial_reserved = 1", false, "", "", false},
      {"pending without a number", pending + ", sri_secuencial = NULL", false, "", "", false},
      {"pending, uncertainty cleared", pending + ", sri_transmit_uncertain = 0", false, "", "", false},
      {"pending with an access key", pending + ", clave_acceso = '0101'", false, "", "", false},
      {"uncertain whatever the state", "sri_state = 'AUTORIZADO', sri_transmit_uncertain = 1", false, "", "", true},
      {"attempt marker on the sale", "sri_state = 'AUTORIZADO'", false, "", "sale", true},
      {"credit note attempt marker", "sri_state = 'AUTORIZADO'", false, "sri_state = 'AUTORIZADO'",
       "credit_note:ret", true},
      {"uncertain return", "sri_state = 'AUTORIZADO'", false, "sri_transmit_uncertain = 1", "", true},
      {"sale found by client_id", pending, true, "", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The cases reuse the same ids, so all rows go first. A leftover marker for the sale would
    // block the later cases by itself.
    exec("DELETE FROM sales WHERE 1");
    exec("DELETE FROM sale_returns_local WHERE 1");
    exec("DELETE FROM clients_local WHERE 1");
    exec("DELETE FROM app_meta WHERE key LIKE 'fiscal_invoice_attempt:%'");
    add_client("c1", "Ana", std::string(kCedula), "05", 41);
    // To reach the sale by remote id, its local id must name no client at all; then client_id 41
    // leads to c1.
    add_client_sale("sale", c.by_remote_id ? std::optional<std::string>("no-such-client") : std::string("c1"),
                    c.by_remote_id ? 41 : 0, c.sale_fiscal);
    if (!c.return_fiscal.empty()) add_client_return("ret", "sale", c.return_fiscal);
    if (!c.marker.empty()) {
      // The key joins the company and the document key, and a credit note's part ends in the local
      // id of the return. Any row under that key blocks; the value here is a mere 'x'.
      exec("INSERT INTO app_meta (key, value, updated_at) VALUES ('fiscal_invoice_attempt:1:" + c.marker +
           "', 'x', 'x')");
    }
    // The stored number is a cédula and the request sends a RUC, so each case counts as a change
    // and runs the guard.
    const auto answer = call("update_client", edit("c1", {{"dni", kRuc}}));
    EXPECT_EQ(!answer.ok, c.blocks) << answer.json;
  }
  // A sale whose local id names another client of the company is that one's.
  exec("DELETE FROM sales WHERE 1");
  add_client("c2", "Beto", std::string(kCedula2), "05", 42);
  add_client_sale("sale", std::string("c2"), 41, pending);
  // The sale would block through client_id 41, but its local id names c2 and takes precedence, so
  // c1 may change.
  EXPECT_TRUE(call("update_client", edit("c1", {{"dni", kCedula3}})).ok);
}

TEST_F(ClientWritesTest, DeletionKeepsWhatMustStayAndSaysWhy) {
  grant({"Customers_delete"});
  add_client("sold", "Con Ventas", std::string(kCedula), "05", 50);
  // Tied to the client by local id, while the next sale is tied by remote id 50; the reason must
  // add both to reach 2.
  add_client_sale("s1", std::string("sold"), 0);
  add_client_sale("s2", std::nullopt, 50, "", 2, "2025-01-01");  // another company, deleted: still counts
  add_client("free", "Libre", std::string(kCedula2), "05", 51);
  // The three final-consumer clients are recognised in different ways: by name in mixed case, by
  // kind 07 despite a real number, and by the thirteen nines.
  add_client("cf-name", "Consumidor FINAL del local", std::string(kCedula3));
  add_client("cf-kind", "Anónimo", std::string(kRuc), "07");
  add_client("cf-nines", "Nadie", std::string("9999999999999"));
  add_client("default", "Predeterminado", std::string(kRuc2), "04", 52);
  add_client("zero", "Remoto cero", std::nullopt, std::nullopt, 0);
  add_client_sale("s3", std::nullopt, 0);  // client_id 0 names no client
  add_client("gone", "Ya borrado", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::string("2024-01-01"));
  // The default client is named here by remote id alone; further down it is named by local id
  // alone, and both must protect it.
  exec("UPDATE settings_snapshot SET default_client_local_id = NULL, default_client_id = 52 WHERE id = 1");

  // Blocked clients do not stop the others: free and zero are deleted, and the refusals come back
  // in request order. The client already deleted is neither counted nor reported.
  const Json answer = ok("delete_clients_bulk",
                         {{"request", {{"local_ids", {"sold", "nadie", "free", "cf-name", "cf-kind", "cf-nines",
                                                      "default", "zero", "gone"}}}}});
  EXPECT_EQ(answer.dump(),
            Json({{"deleted_count", 2},
                  {"blocked",
                   {{{"local_id", "sold"}, {"name", "Con Ventas"}, {"reason", "Tiene 2 venta(s) registrada(s)"}},
                    {{"local_id", "nadie"}, {"name", "(desconocido)"}, {"reason", "No encontrado"}},
                    {{"local_id", "cf-name"}, {"name", "Consumidor FINAL del local"},
                     {"reason", "Es el Consumidor Final del sistema"}},
                    {{"local_id", "cf-kind"}, {"name", "Anónimo"}, {"reason", "Es el Consumidor Final del sistema"}},
                    {{"local_id", "cf-nines"}, {"name", "Nadie"}, {"reason", "Es el Consumidor Final del sistema"}},
                    {{"local_id", "default"}, {"name", "Predeterminado"},
                     {"reason", "Es el cliente predeterminado del POS. Cámbialo en Configuración antes de "
                                "eliminarlo"}}}}})
                .dump());
  // Deletion is a date in deleted_at and the row stays. The older deletion is left out because it
  // was not made by this call.
  EXPECT_EQ(text_of("SELECT group_concat(local_id || '=' || deleted_at, ',') FROM clients_local WHERE deleted_at IS "
                    "NOT NULL AND local_id <> 'gone'"),
            std::string("free=") + kNowText + ",zero=" + kNowText);
  // Unlike creation and edit, deletion queues no event.
  EXPECT_EQ(count("sync_events"), 0);
  EXPECT_EQ(ok("search_clients", {{"query", "Libre"}}), Json::array());

  // One at a time.
  add_client("one", "Uno");
  EXPECT_EQ(call("delete_client", {{"localId", "one"}}).json, "null");
  // The single command refuses with the same reason as the bulk one, put into a sentence.
  EXPECT_EQ(refused("delete_client", {{"localId", "cf-kind"}}), "No se puede eliminar: Es el Consumidor Final del sistema.");
  exec("UPDATE settings_snapshot SET default_client_local_id = 'sold2', default_client_id = NULL WHERE id = 1");
  add_client("sold2", "Predeterminado local");
  EXPECT_EQ(refused("delete_client", {{"localId", "sold2"}}),
            "No se puede eliminar: Es el cliente predeterminado del POS. Cámbialo en Configuración antes de eliminarlo.");
}

TEST_F(ClientWritesTest, RefusedOrFailedDeletionChangesNothing) {
  add_client("a", "Primero");
  add_client("b", "Segundo");
  const std::string before = clients_and_events();
  const Json both{{"request", {{"local_ids", {"a", "b"}}}}};
  // No permission has been granted yet, and both commands must say so before they touch a client.
  EXPECT_EQ(refused("delete_clients_bulk", both), "No tienes permiso para eliminar clientes.");
  EXPECT_EQ(refused("delete_client", {{"localId", "a"}}), "No tienes permiso para eliminar clientes.");
  grant({"Customers_delete"});
  // The empty selection is tested after the grant, since the permission check would otherwise
  // answer first.
  EXPECT_EQ(refused("delete_clients_bulk", {{"request", {{"local_ids", Json::array()}}}}),
            "No se seleccionó ningún cliente.");
  // The second deletion fails: the first is undone with it.
  exec("CREATE TRIGGER second_fails BEFORE UPDATE OF deleted_at ON clients_local WHEN OLD.local_id = 'b' "
       "BEGIN SELECT RAISE(ABORT, 'disco lleno'); END");
  // The trigger fires on b alone, so a was already marked as deleted when the call failed. The
  // sentence names the client that failed, and the snapshot below shows that a is active again.
  EXPECT_EQ(refused("delete_clients_bulk", both), "Error eliminando cliente b: disco lleno");
  EXPECT_EQ(clients_and_events(), before);
  sign_out();
  // Without a session the permission is gone too, so the answer is the permission sentence and not
  // the one about a missing session.
  EXPECT_EQ(refused("delete_clients_bulk", both), "No tienes permiso para eliminar clientes.");
  EXPECT_EQ(clients_and_events(), before);
}

}  // namespace
}  // namespace mq
