// One push run through the command road against the fake cloud: what each
// accepted type teaches its local record, how a failed exchange leaves the
// batch, which rows a run takes, and the request as Python reads it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fmt/format.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "commands/sync/outbox_push/push_fixture.hpp"
#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "core/json/writer.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "support/python_json.hpp"

namespace mq::testing {
namespace {

// Drives a push from queued rows to the cloud and back: queue_row fills sync_events, the fake
// cloud is given its answer, and pushed or push_refused runs the command and returns the outcomes
// or the refusal text. The checks then read what the run left in the local tables and what the
// cloud recorded. Rows and the answer must be in place before the run. Database and recorded
// requests are shared within a test, so looping tests empty sync_events between cases and a
// request count covers all runs so far.
class PushRunTest : public PushFixture {};

// SQLite's virtual-machine steps of every statement run while installed:
// the work of a pass, which no clock moves. A run's count starts at its
// first step (a trigger's own start is part of its statement's run).
int count_pass_steps(unsigned type, void* steps, void* stmt, void* sql) {
  auto* st = static_cast<sqlite3_stmt*>(stmt);
  if (type == SQLITE_TRACE_STMT) {
    // SQLite reports a starting trigger with its text written as a comment, beginning with two
    // dashes. Clearing the counter there would throw away the steps the outer statement has
    // already made.
    if (!std::string_view(static_cast<const char*>(sql)).starts_with("--")) {
      // The last argument 1 clears the counter. Resetting a prepared statement does not, so a
      // reused one would bring in steps made before the trace was installed.
      sqlite3_stmt_status(st, SQLITE_STMTSTATUS_VM_STEP, 1);
    }
    return 0;
  }
  static_cast<std::atomic<std::int64_t>*>(steps)->fetch_add(sqlite3_stmt_status(st, SQLITE_STMTSTATUS_VM_STEP, 1));
  return 0;
}

// A pass sends 20 events, one of them a brand created here whose ten
// products move to the cloud's id, one a payment whose cloud id is checked
// against the others: its work is the same with 100 events waiting behind
// it (a whole selection of candidates), 20 products and 20 payments as with
// 2,000 events and 4,000 of each. It never
// reads the events it does not send nor walks the catalogue or the payments.
TEST_F(PushRunTest, APassDoesTheSameWorkWhateverWaitsBehindItAndWhateverTheCatalogueHolds) {
  // waiting is what stays queued once the batch of 20 is taken; products also sets the number of
  // payments.
  struct Size { int waiting; int products; };
  std::vector<std::int64_t> work;
  for (const Size size : {Size{100, 20}, Size{2000, 4000}}) {
    SCOPED_TRACE(size.products);
    // The fillers are waiting + 18 rows and two more are queued below: for the first size 118 + 2
    // = 120, of which 20 are sent and 100 stay. Payments are numbered from 0, so pay-0 exists
    // beside the other 20 or 4000. Products 1 to 10 take brand -9, the rest brand 3.
    exec("DELETE FROM sync_events WHERE 1; DELETE FROM products_local WHERE 1; DELETE FROM brands WHERE 1;"
         "DELETE FROM payment_sales WHERE 1; DELETE FROM sales WHERE 1;"
         "INSERT INTO brands (remote_id, empresa_id, name, updated_at) VALUES (-9, 1, 'Nueva', 'x');"
         "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, updated_at) "
         "VALUES ('sale-1', 1, 7, 2, 1, '2026-05-01', 'x', 'x');" +
         fmt::format("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
                     "INSERT INTO payment_sales (local_id, sale_local_id, empresa_id, date, payment_method_id, "
                     "montant, created_at, updated_at) SELECT 'pay-' || i, 'sale-1', 1, '2026-05-01', 1, 1, 'x', "
                     "'x' FROM n;",
                     size.products) +
         fmt::format("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
                     "INSERT INTO products_local (remote_id, empresa_id, name, brand_id, updated_at) "
                     "SELECT 100 + i, 1, 'Producto ' || i, CASE WHEN i <= 10 THEN -9 ELSE 3 END, 'x' FROM n;",
                     size.products) +
         fmt::format("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
                     "INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, "
                     "payload_hash, payload_json, status, created_at, updated_at) "
                     "SELECT 'w-' || i, 1, 'aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee', 'marca-' || i, 'brand.created', "
                     "'o', 'h', '{{}}', 'pending', printf('2026-05-01T11:%02d:%02d+00:00', i / 60 % 60, i % 60), "
                     "'u' FROM n;",
                     size.waiting + 18));
    // Created at 10:00:00, while the fillers start at 11:00:01, so this row and the payment after
    // it head the batch and 18 fillers complete it.
    queue_row({.id = "brand-new", .type = "brand.created", .entity = "marca-nueva",
               .payload = R"({"local_brand_id":-9})", .created_at = "2026-05-01T10:00:00+00:00"});
    queue_row({.id = "payment-new", .type = "payment.created", .entity = "pay-0",
               .created_at = "2026-05-01T10:00:01+00:00"});
    serve_model();
    std::atomic<std::int64_t> steps{0};
    {
      auto guard = database().lock();
      sqlite3_trace_v2(guard.conn().raw(), SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE, &count_pass_steps, &steps);
    }
    EXPECT_EQ(pushed().size(), 20u);
    {
      auto guard = database().lock();
      // Removed before the checks below, whose queries would otherwise be counted, and before
      // steps goes out of scope while the connection still points at it.
      sqlite3_trace_v2(guard.conn().raw(), 0, nullptr, nullptr);
    }
    work.push_back(steps.load());
    const std::string remote = std::to_string(model.remote_id_of("brand-new"));
    // Shows that the measured run did its work; one that skipped the products would look cheap at
    // both sizes.
    EXPECT_EQ(text_of("SELECT COUNT(*) FROM products_local WHERE brand_id = " + remote),
              "10");
    EXPECT_EQ(text_of("SELECT COUNT(*) FROM products_local WHERE brand_id < 0"), "0");
    EXPECT_EQ(text_of("SELECT remote_id FROM payment_sales WHERE local_id = 'pay-0'"),
              std::to_string(model.remote_id_of("payment-new")));
  }
  ASSERT_EQ(work.size(), 2u);
  // A tenth of slack absorbs small differences: 50000 steps at the first size would allow 55000 at
  // the second. Visiting the 3980 additional products would add at least a step for each.
  EXPECT_LE(work[1], work[0] + work[0] / 10) << work[0];
}

// Pushes one event for each of eight types and compares outcome, event row and local record with
// the id the model handed out. The records are made first because the events refer to them.
TEST_F(PushRunTest, AcceptedEventsTeachTheirRecordsTheirCloudIds) {
  add_client("cli-1", std::nullopt, "Ana", "0912345678");
  add_sale("sale-1", kUser, "2026-05-01T09:00:00+00:00", 20.0);
  add_payment({"pay-1", "sale-1", kCash, 20.0, nullptr, "2026-05-01T09:00:00+00:00", kUser});
  add_expense("exp-1", 5.0, kCash, "efectivo", nullptr, "2026-05-01T09:00:00+00:00");
  insert_box("box-1", kUser, "2026-05-01T08:00:00+00:00");
  // The box starts as local whatever insert_box wrote, so the synced state checked later has to
  // come from the run.
  exec("UPDATE boxes_local SET sync_status = 'local' WHERE local_id = 'box-1'");
  add_movement("mov-1", "box-1", "ingreso", 3.0, "2026-05-01T09:00:00+00:00");
  exec("INSERT INTO quotations (local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, updated_at) "
       "VALUES ('quo-1', 1, 7, 2, 0, '2026-05-01', 'x', 'x')");
  exec("INSERT INTO categories (remote_id, empresa_id, name, updated_at) VALUES (-4, 1, 'Nueva', 'x')");
  add_product({.id = 70, .name = "Pan"});
  exec("UPDATE products_local SET category_id = -4 WHERE remote_id = 70");
  struct Queued { const char* id; const char* type; const char* entity; const char* payload; };
  const Queued queued[] = {
      {"ev-client", "client.created", "cli-1", R"({"client":{"name":"Ana"}})"},
      {"ev-sale", "sale.created", "sale-1", R"({"sale":{"grand_total":20.0}})"},
      {"ev-pay", "payment.created", "pay-1", R"({"payment":{"montant":20.0}})"},
      {"ev-exp", "expense.created", "exp-1", "{}"},
      {"ev-box", "box.opened", "box-1", "{}"},
      {"ev-mov", "movement.created", "mov-1", "{}"},
      {"ev-quo", "quotation.created", "quo-1", "{}"},
      {"ev-cat", "category.created", "cat-new", R"({"local_category_id":-4})"},
  };
  // Creation times from 10:00:00 to 10:00:07 fix the sending order, which lets outcomes[i] be
  // compared with queued[i] below.
  int second = 0;
  for (const auto& q : queued) {
    queue_row({.id = q.id, .type = q.type, .entity = q.entity, .payload = q.payload,
               .created_at = fmt::format("2026-05-01T10:00:{:02}+00:00", second++)});
  }
  serve_model();
  const json::Json outcomes = pushed();
  ASSERT_EQ(outcomes.size(), std::size(queued)) << outcomes.dump();

  std::vector<std::string> keys;
  for (auto it = outcomes[0].begin(); it != outcomes[0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"event_id", "status", "remote_sale_id", "remote_ref",
                                            "remote_payment_statut", "remote_sri_state", "remote_doc_name", "error",
                                            "warnings", "accounting", "push_url"}));
  for (std::size_t i = 0; i < std::size(queued); ++i) {
    SCOPED_TRACE(queued[i].id);
    const auto remote = model.remote_id_of(queued[i].id);
    EXPECT_EQ(outcomes[i]["status"], "applied");
    // remote_sale_id carries the cloud id for all eight types, not just for the sale.
    EXPECT_EQ(outcomes[i]["remote_sale_id"], remote);
    EXPECT_EQ(event_column(queued[i].id, "status"), "applied");
    EXPECT_EQ(event_column(queued[i].id, "remote_id"), std::to_string(remote));
    EXPECT_EQ(event_column(queued[i].id, "next_retry_at"), "NULL");
  }
  auto id_of = [&](const char* event) { return std::to_string(model.remote_id_of(event)); };
  struct Record { const char* table; const char* local_id; const char* event; };
  const Record records[] = {{"clients_local", "cli-1", "ev-client"},   {"sales", "sale-1", "ev-sale"},
                            {"payment_sales", "pay-1", "ev-pay"},      {"expenses_local", "exp-1", "ev-exp"},
                            {"boxes_local", "box-1", "ev-box"},        {"box_cash_movements", "mov-1", "ev-mov"},
                            {"quotations", "quo-1", "ev-quo"}};
  for (const auto& r : records) {
    // Joining with a null gives null in SQLite, so a record that never got its cloud id cannot
    // match this text.
    EXPECT_EQ(text_of(fmt::format("SELECT remote_id || ' ' || sync_status FROM {} WHERE local_id = '{}'", r.table,
                                  r.local_id)),
              id_of(r.event) + " synced")
        << r.table;
  }
  EXPECT_EQ(text_of("SELECT COUNT(*) FROM categories WHERE remote_id = " + id_of("ev-cat")), "1");
  EXPECT_EQ(text_of("SELECT category_id FROM products_local WHERE remote_id = 70"), id_of("ev-cat"));
  // The inner ordering makes the joined text predictable. Six types leave a mapping; the sale and
  // the quotation do not. The category is mapped from -4, the id in its payload, not from the
  // event's entity cat-new.
  EXPECT_EQ(text_of("SELECT group_concat(entity_type || '=' || local_id || ':' || remote_id, ',') FROM (SELECT * "
                    "FROM remote_mappings ORDER BY entity_type)"),
            fmt::format("box=box-1:{},category=-4:{},client=cli-1:{},expense=exp-1:{},movement=mov-1:{},"
                        "payment=pay-1:{}",
                        id_of("ev-box"), id_of("ev-cat"), id_of("ev-client"), id_of("ev-exp"), id_of("ev-mov"),
                        id_of("ev-pay")));
  EXPECT_EQ(text_of("SELECT status || ' ' || remote_sale_id FROM sync_accounting_receipts WHERE event_id = 'ev-sale'"),
            "complete " + id_of("ev-sale"));
  EXPECT_EQ(text_of("SELECT value FROM app_meta WHERE key = 'channel_last_push_error:1'"), "");

  // Nothing is due any more: no second request.
  EXPECT_EQ(pushed(), json::Json::array());
  EXPECT_EQ(cloud.requests("POST", "/push").size(), 1u);
}

// Runs one scripted failure per case over two due events and checks three places: the text shown
// to the caller, the message stored with the event and the code kept in app_meta. Neither event
// may be lost or settled, so both stay pending with one attempt counted.
TEST_F(PushRunTest, AFailedExchangeReschedulesTheWholeBatch) {
  // The phrase has 11 characters, so 91 copies give 1001 and the cut leaves exactly 1000, well
  // over the 300 an excerpt keeps.
  std::string body_1000;
  while (body_1000.size() < 1000) body_1000 += "no es json ";
  body_1000.resize(1000);
  const std::string address = cloud.base_url() + "/push";
  struct Case {
    const char* label;
    FakeReply reply;
    // Text returned to the caller. When empty, the loop does not compare it; the long body and the
    // closed connection are checked by prefix further down.
    std::string refusal;
    std::string stored;
    // A 500 is folded into HTTP_5XX, a 409 keeps its number, and a failure without an HTTP error
    // status becomes SYNC_ERROR.
    std::string code;
  };
  const Case cases[] = {
      {"server error", FakeReply::text(500, "caido"),
       "Error del servidor HTTP 500 al enviar 2 eventos a " + address +
           ". Verifique que la URL de la nube sea correcta y el servidor este en linea. Respuesta: caido",
       "HTTP 500", "HTTP_5XX"},
      {"success that is no JSON", FakeReply::text(200, body_1000),
       "", "Respuesta no es JSON válido", "SYNC_ERROR"},
      {"no results with a message", FakeReply::json(200, {{"message", "mantenimiento"}}),
       "Respuesta sin 'results': mantenimiento", "Respuesta sin results", "SYNC_ERROR"},
      {"no results without a message", FakeReply::json(200, json::Json::object()),
       "Respuesta sin 'results': sin mensaje", "Respuesta sin results", "SYNC_ERROR"},
      {"conflict status", FakeReply::text(409, "otro"), "", "HTTP 409", "HTTP_409"},
      {"connection closed", FakeReply::status(200).hang_up(), "", "Error de transporte", "SYNC_ERROR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    exec("DELETE FROM sync_events WHERE 1");
    queue_row({.id = "f-1"});
    queue_row({.id = "f-2", .created_at = "2026-05-01T10:00:01+00:00"});
    cloud.script("POST", "/push", c.reply.times(1));
    const std::string refusal = push_refused();
    if (!c.refusal.empty()) EXPECT_EQ(refusal, c.refusal);
    for (const char* id : {"f-1", "f-2"}) {
      EXPECT_EQ(event_column(id, "status"), "pending");
      EXPECT_EQ(event_column(id, "attempts"), "1");
      EXPECT_EQ(event_column(id, "error_message"), c.stored);
    }
    EXPECT_EQ(text_of("SELECT value FROM app_meta WHERE key = 'channel_last_push_error:1'"), c.code);
  }
  // The excerpt of a long body: 300 characters and "...".
  exec("DELETE FROM sync_events WHERE 1");
  queue_row({.id = "f-3"});
  cloud.script("POST", "/push", FakeReply::text(200, body_1000).times(1));
  const std::string refusal = push_refused();
  EXPECT_TRUE(refusal.starts_with("Respuesta no es JSON: ")) << refusal;
  EXPECT_TRUE(refusal.ends_with(" => " + body_1000.substr(0, 300) + "...")) << refusal;
  // A cloud body shown in a refusal is masked.
  exec("DELETE FROM sync_events WHERE 1");
  queue_row({.id = "f-5"});
  cloud.script("POST", "/push", FakeReply::text(502, R"({"password":"Hunter2-caja"})").times(1));
  const std::string masked = push_refused();
  // A 5xx refusal quotes the body, as the caido case shows, so a password in it would reach the
  // user unless masked.
  EXPECT_EQ(masked.find("Hunter2"), std::string::npos) << masked;
  EXPECT_TRUE(masked.starts_with("Error del servidor HTTP 502 al enviar 1 eventos a ")) << masked;
  // A transport failure names the address.
  exec("DELETE FROM sync_events WHERE 1");
  queue_row({.id = "f-4"});
  cloud.script("POST", "/push", FakeReply::status(200).hang_up().times(1));
  EXPECT_TRUE(push_refused().starts_with("Error de conexion al servidor (" + address + "): "));
}

TEST_F(PushRunTest, WithoutACloudTokenNothingIsSent) {
  exec("UPDATE auth_session SET access_token = '' WHERE id = 1");
  EXPECT_EQ(pushed(), json::Json::array());
  for (const char* id : {"t-1", "t-2", "t-3"}) queue_row({.id = id});
  // Four rows are queued but the message counts three, since a row whose retry time lies ahead is
  // not due.
  queue_row({.id = "t-later", .next_retry_at = "2026-05-01T12:00:10+00:00"});
  EXPECT_EQ(push_refused(), "3 evento(s) pendiente(s). Conecte la estacion a la nube para sincronizar.");
  EXPECT_TRUE(cloud.requests().empty());
}

// Takes 26 rows of two devices through three runs, 1 + 20 + 5, to show that a request carries one
// device and at most 20 events.
TEST_F(PushRunTest, ARunSendsTheOldestTwentyOfTheFirstDevice) {
  for (int i = 0; i < 25; ++i) {
    queue_row({.id = fmt::format("d-{:02}", i), .type = "sale.cancelled",
               .created_at = fmt::format("2026-05-01T10:00:{:02}+00:00", i)});
  }
  // One second older than d-00, so this row leads the candidates and its device decides the first
  // batch.
  queue_row({.id = "other-dev", .type = "sale.cancelled", .created_at = "2026-05-01T09:59:59+00:00"});
  exec("UPDATE sync_events SET device_id = 'other-device' WHERE event_id = 'other-dev'");
  serve_model();
  // The first candidate's device is another desktop's: its batch goes alone.
  EXPECT_EQ(pushed().size(), 1u);
  const auto first = cloud.requests("POST", "/push");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].json()["device_id"], "other-device");
  EXPECT_EQ(first[0].json()["events"].size(), 1u);

  const json::Json outcomes = pushed();
  ASSERT_EQ(outcomes.size(), 20u);
  EXPECT_EQ(outcomes[0]["event_id"], "d-00");
  // The names carry the creation order, so d-00 to d-19 are the oldest twenty and d-20 to d-24
  // stay for the last run.
  EXPECT_EQ(outcomes[19]["event_id"], "d-19");
  EXPECT_EQ(pushed().size(), 5u);
}

TEST_F(PushRunTest, TheRequestAsPythonReadsIt) {
  // Already sorted and compact, so Python can rebuild it byte for byte and arrive at the same
  // hash. Writing 100.0 as 100 would fail the check on number forms.
  const std::string cash_payload = R"({"amount":100.0,"cash_reservation":null,"rate":0.25})";
  queue_row({.id = "py-1", .type = "movement.created", .entity = "42", .payload = cash_payload});
  const std::string revision_payload = R"({"b":2.50,"a":"ñandú \"x\"","c":1e-07})";
  // The entity is already a UUID and goes out unchanged, capital A included; 42 and pay 9 are
  // turned into version 5 UUIDs of their text.
  queue_row({.id = "py-2", .type = "client.updated", .entity = "8c1f5b80-0000-4000-8000-00000000000A",
             .payload = revision_payload, .created_at = "2026-05-01T10:00:01+00:00"});
  queue_row({.id = "py-3", .type = "payment.deleted", .entity = "pay 9", .payload = "{}",
             .created_at = "2026-05-01T10:00:02+00:00"});
  queue_row({.id = "py-4", .type = "payment.updated", .entity = "pay 9", .payload = "{}",
             .created_at = "2026-05-01T10:00:03+00:00"});
  answer_once(json::Json::array());
  (void)pushed();
  const auto requests = cloud.requests("POST", "/push");
  ASSERT_EQ(requests.size(), 1u);
  const std::filesystem::path scratch = home().path() / "push_body.json";
  {
    // Binary mode keeps the bytes as sent, and the block closes the stream so the file is complete
    // before Python opens it.
    std::ofstream out(scratch, std::ios::binary);
    out << requests[0].body;
  }
  // The quoted PY keeps the shell from expanding anything in the script. keys_sorted runs for
  // objects at every depth, and the one space allowed in the text is inside the string value of a.
  // A failed assertion ends the script before it prints ok.
  const std::string checked = command_output(
      "/usr/bin/python3 - '" + scratch.string() + "' <<'PY'\n"
      "import hashlib, json, sys, uuid\n"
      "text = open(sys.argv[1], encoding='utf-8').read()\n"
      "body = json.loads(text)\n"
      "def keys_sorted(pairs):\n"
      "    keys = [k for k, _ in pairs]\n"
      "    assert keys == sorted(keys), keys\n"
      "    return dict(pairs)\n"
      "json.loads(text, object_pairs_hook=keys_sorted)\n"
      "assert ' ' not in text.replace('ñandú \\\\\"x', ''), 'compact'\n"
      "assert body['schema_version'] == 1 and body['app_version'] == '0.3.124'\n"
      "ev = {e['event_id']: e for e in body['events']}\n"
      "assert list(ev) == ['py-1', 'py-2', 'py-3', 'py-4']\n"
      "assert ev['py-1']['local_entity_id'] == str(uuid.uuid5(uuid.NAMESPACE_OID, '42'))\n"
      "assert ev['py-3']['local_entity_id'] == str(uuid.uuid5(uuid.NAMESPACE_OID, 'pay 9'))\n"
      "assert ev['py-2']['local_entity_id'] == '8c1f5b80-0000-4000-8000-00000000000A'\n"
      "cash = json.dumps(ev['py-1']['payload'], sort_keys=True, separators=(',', ':'), ensure_ascii=False)\n"
      "assert ev['py-1']['payload_hash'] == 'sha256:' + hashlib.sha256(cash.encode()).hexdigest()\n"
      "assert '\"amount\":100.0' in text and '\"b\":2.5' in text, 'number forms'\n"
      "assert [e.get('operation_version') for e in body['events']] == [None, 2, None, 2]\n"
      "print('ok')\n"
      "PY");
  EXPECT_TRUE(checked == "ok\n" || checked == "ok") << checked << requests[0].body;
  // The revision goes with its producer's digest, its payload rewritten in
  // the system's number form.
  const json::Json sent = requests[0].json();
  // The stored b, a, c with 2.50 and 1e-07 goes out as a, b, c with 2.5 and 1e-7, so a hash over
  // the sent payload would differ. The expected one covers the text as stored.
  EXPECT_EQ(sent["events"][1]["payload_hash"], "sha256:" + sha256sum_of(revision_payload));
  EXPECT_NE(requests[0].body.find(R"("payload":{"a":"ñandú \"x\"","b":2.5,"c":1e-7})"), std::string::npos);
}

}  // namespace
}  // namespace mq::testing
