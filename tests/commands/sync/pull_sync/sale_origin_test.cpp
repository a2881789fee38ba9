// A pulled sale linked back to the local sale this desktop's outbox pushed:
// the adoption of its cloud id, every case that is held or fails with
// nothing written, and a pushed sale whose answer was lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "commands/sync/outbox_push/push_fixture.hpp"
#include "commands/sync/pull_sales_page/operations.hpp"
#include "commands/sync/pull_sync/pull_sync.hpp"
#include "commands/sync/pull_sync/pulled_section_fixture.hpp"
#include "core/crypto/sha256.hpp"
#include "db/db_test_support.hpp"
#include "sync_outbox/outbox_transport.hpp"
#include "support/table_dump.hpp"

namespace mq::testing {
namespace {

// Ties pulled sales to the local ones they came from, at two levels. The first fixture calls
// link_pulled_sale_to_origin on hand-made rows and compares its outcome as text, together with a
// dump of sales and remote_mappings that shows what was written. The second goes through the push
// and the sales page around an answer that was lost, and watches which sales land, which wait in
// sales_pull_deferred and what the event records. The local sale and its outbox event have to
// exist before the pull, because the decision to link, wait or refuse is taken from them.
constexpr const char* kOriginSaleId = "7F3C2A10-55AA-4B2C-9D8E-0123456789AB";
// Stored bare in sync_events but sent as "sha256:d1c2" in the origin; the two forms have to be
// taken as equal for a link to succeed.
constexpr const char* kOriginHash = "d1c2";
constexpr const char* kLinkedAt = "2026-03-04T05:06:07+00:00";

class PulledSaleOriginTest : public PulledSectionFixture {
 protected:
  void SetUp() override {
    PulledSectionFixture::SetUp();
    // Gives this desktop the identity that an origin's device_id is compared with.
    run_sql("INSERT OR REPLACE INTO app_meta(key,value,updated_at) VALUES('device_id','dev-1','x')");
    fresh_origin();
  }
  // One local sale and the pending creation event that pushed it.
  void fresh_origin() {
    // The cases write to these four tables between them, and a leftover event, mapping or second
    // sale would change the next outcome.
    for (const char* table : {"sales", "sync_events", "remote_mappings", "cash_cycle_wire_events"}) {
      run_sql(std::string("DELETE FROM ") + table);
    }
    local_sale(kOriginSaleId);
    // The stored device ends in a blank while the origin sends "dev-1", so each successful link
    // from this arrangement shows that the stored side is trimmed. The reverse, a blank in the
    // origin, is a mismatch.
    outbox("ev-1", kOriginSaleId, "dev-1 ", "sale.created", "pending");
  }

 public:
  // The cases' arrangements reach these through the fixture.
  using PulledSectionFixture::run_sql;
  // The remote id goes into the SQL unquoted, so "NULL" becomes a real null and "500" a number;
  // the local id is quoted and must not hold a quote itself.
  void local_sale(const std::string& local_id, const std::string& remote = "NULL") {
    run_sql("INSERT INTO sales (local_id, remote_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, "
            "updated_at) VALUES ('" + local_id + "', " + remote + ", 7, 3, 1, 1, 'x', 'x', 'x')");
  }
  // Each event gets the same short hash whatever its payload. It is no digest of '{}', so the link
  // can be compared with the stored hash but not with one computed anew.
  void outbox(const std::string& event_id, const std::string& entity, const std::string& device,
              const std::string& type, const std::string& status) {
    run_sql("INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, "
            "payload_hash, payload_json, status, created_at, updated_at) VALUES ('" + event_id + "', 7, '" + device +
            "', '" + entity + "', '" + type + "', 'x', '" + kOriginHash + "', '{}', '" + status + "', 'x', 'x')");
  }

 protected:
  // Starts from an origin that matches the default event. The changes replace members of the same
  // name or add new ones, so a case states just what differs. The entity id is the lower-case form
  // of the stored upper-case one.
  static json::Json pulled(std::int64_t remote_id, json::Json origin_changes = json::Json::object()) {
    json::Json origin = {{"event_id", "ev-1"},
                         {"local_entity_id", "7f3c2a10-55aa-4b2c-9d8e-0123456789ab"},
                         {"device_id", "dev-1"},
                         {"payload_hash", std::string("sha256:") + kOriginHash}};
    for (auto& [key, value] : origin_changes.items()) origin[key] = value;
    return {{"remote_id", remote_id}, {"sync_origin", origin}};
  }
  std::string link(const json::Json& sale) {
    auto guard = database().lock();
    // Company 7 is the one the rows above belong to, and the time passed in is what a new mapping
    // carries as synced_at.
    const auto outcome = pull_sync::link_pulled_sale_to_origin(guard.conn(), sale, 7, kLinkedAt);
    switch (outcome.kind) {
      case pull_sync::PulledSaleKind::Held: return "held: " + outcome.message;
      case pull_sync::PulledSaleKind::Failed: return "failed: " + outcome.message;
      case pull_sync::PulledSaleKind::Ready:
        // An ambiguous pair arrives as Ready with a message, not as Held, so it has to be told
        // apart here or it would read as a plain state number.
        if (outcome.value == pull_sync::LocalSaleState::Ambiguous) return "ambiguous: " + outcome.message;
        // The state is shown as its number. In these tests 0 comes back with no open local event,
        // 1 while an event is pending or failed, and 2 for a local sale marked as deleted.
        return "ready " + std::to_string(static_cast<int>(outcome.value));
    }
    return "?";
  }
  // Dumps both tables the link may write to, so comparing two dumps also catches a mapping written
  // without its sale, or the other way round.
  std::vector<std::string> links() {
    return table_dump(database(), {"sales", "remote_mappings"});
  }
};

TEST_F(PulledSaleOriginTest, APushedSaleComesBackAsItselfOnce) {
  EXPECT_EQ(link(pulled(500)), "ready 1") << "its creation event is still pending";
  // The row keeps its own upper-case local id although the origin named it in lower case: the sale
  // is adopted, not rewritten.
  EXPECT_EQ(dump("SELECT local_id, remote_id FROM sales WHERE remote_id = 500"),
            std::vector<std::string>{std::string(kOriginSaleId) + "|500"});
  EXPECT_EQ(dump("SELECT local_id, remote_id, entity_type, empresa_id, synced_at FROM remote_mappings"),
            std::vector<std::string>{std::string(kOriginSaleId) + "|500|sale|7|" + kLinkedAt});
  // The push's late acknowledgement sets the same id; a second pull writes
  // nothing new.
  run_sql("UPDATE sync_events SET status = 'applied', remote_id = 500 WHERE event_id = 'ev-1'");
  // Taken after the acknowledgement, so a difference below can come from the second link alone.
  const auto before = links();
  // With the event applied nothing local is open any more, so the state drops from 1 to 0.
  EXPECT_EQ(link(pulled(500)), "ready 0");
  EXPECT_EQ(links(), before);
  EXPECT_EQ(dump("SELECT COUNT(*) FROM sales WHERE remote_id = 500"), std::vector<std::string>{"1"});
}

// A pair of local rows is no proof either: reported apart, so that the pull
// holds that sale back and goes on.
TEST_F(PulledSaleOriginTest, WhatCannotBeProvenIsHeldWithNothingWritten) {
  // One text for several differing members: wrong hash, entity, device or remote id all end here,
  // and the message does not say which one it was.
  const std::string mismatch = "held: El origen de la venta no coincide con su creación local.";
  // The rows without an arrangement differ in the pulled JSON alone, the others in the local rows.
  // An origin that is present but null is refused, whereas a sale without the member is accepted
  // further down. An id that is 0, fractional or a text is refused before anything is looked up by
  // it.
  const struct {
    const char* name;
    std::function<void(PulledSaleOriginTest&)> arrange;
    json::Json sale;
    std::string expected;
  } cases[] = {
      {"remote id 0", nullptr, pulled(0), "held: Venta sin ID remoto válido."},
      {"remote id 12.5", nullptr, {{"remote_id", 12.5}}, "held: Venta sin ID remoto válido."},
      {"remote id as text", nullptr, {{"remote_id", "15"}}, "held: Venta sin ID remoto válido."},
      {"origin null", nullptr, {{"remote_id", 500}, {"sync_origin", nullptr}}, "held: Origen de venta inválido: event_id."},
      {"conflict true", nullptr, pulled(500, {{"conflict", true}}),
       "held: Origen de venta ambiguo en la nube; se conserva para conciliación."},
      {"event id of 129 bytes", nullptr, pulled(500, {{"event_id", std::string(129, 'e')}}),
       "held: Origen de venta inválido: event_id."},
      {"empty payload hash", nullptr, pulled(500, {{"payload_hash", ""}}),
       "held: Origen de venta inválido: payload_hash."},
      {"a wrong payload hash", nullptr, pulled(500, {{"payload_hash", "sha256:otro"}}), mismatch},
      {"another entity", nullptr, pulled(500, {{"local_entity_id", "otra"}}), mismatch},
      {"a blank in the origin's device", nullptr, pulled(500, {{"device_id", "dev-1 "}}), mismatch},
      {"the event knows another id",
       [](PulledSaleOriginTest& t) { t.run_sql("UPDATE sync_events SET remote_id = 499"); }, pulled(500), mismatch},
      {"the local sale is gone", [](PulledSaleOriginTest& t) { t.run_sql("DELETE FROM sales"); }, pulled(500),
       "held: La creación existe pero falta su venta local; requiere recuperación."},
      {"the local sale holds another id",
       [](PulledSaleOriginTest& t) { t.run_sql("UPDATE sales SET remote_id = 499"); }, pulled(500),
       "held: La venta local ya identifica otra venta remota."},
      {"a remote-sale row", [](PulledSaleOriginTest& t) { t.local_sale("remote-sale-500"); }, pulled(500),
       "ambiguous: Dos filas locales podrían identificar la venta; no se fusionan automáticamente."},
      {"another row holding the id", [](PulledSaleOriginTest& t) { t.local_sale("otra", "500"); }, pulled(500),
       "ambiguous: Dos filas locales podrían identificar la venta; no se fusionan automáticamente."},
      {"a mapping to another id",
       [](PulledSaleOriginTest& t) {
         // No column list is given, so the values follow the table's own order: local id, remote
         // id, type, company, time.
         t.run_sql(std::string("INSERT INTO remote_mappings VALUES ('") + kOriginSaleId + "', 499, 'sale', 7, 'x')");
       },
       pulled(500), "held: Mapping de venta incompatible; requiere conciliación."},
      {"the id mapped to another sale",
       [](PulledSaleOriginTest& t) { t.run_sql("INSERT INTO remote_mappings VALUES ('otra', 500, 'sale', 7, 'x')"); },
       pulled(500), "held: Mapping de venta incompatible; requiere conciliación."},
      {"a frozen payload without its reservation",
       [](PulledSaleOriginTest& t) {
         // The one case that ends in Failed and not in Held or ambiguous: the event has a frozen
         // payload whose cash reservation is a text that cannot be used.
         t.run_sql("INSERT INTO cash_cycle_wire_events VALUES ('ev-1', 7, '{\"cash_reservation\":\"x\"}')");
       },
       pulled(500), "failed: Origen congelado sin reserva física válida."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_origin();
    if (c.arrange) c.arrange(*this);
    // Taken after the arrangement, so the case's own edits do not count as something the link
    // wrote.
    const auto before = links();
    EXPECT_EQ(link(c.sale), c.expected);
    EXPECT_EQ(links(), before);
  }
}

TEST_F(PulledSaleOriginTest, TheOriginsIdentityAcceptsTheFormsPeersSend) {
  // An entity matches when both sides are the same UUID in whatever letter case, or, for ids that
  // are no UUID, when the text is the same. A blank stored device is taken as this desktop's own.
  const struct {
    const char* name;
    std::string stored_entity;
    std::string stored_device;
    std::string origin_entity;
    std::string expected;
  } cases[] = {
      {"upper-case stored UUID, lower-case origin", kOriginSaleId, "dev-1", "7f3c2a10-55aa-4b2c-9d8e-0123456789ab",
       "ready 1"},
      {"the stored text itself", "venta-local-1", "dev-1", "venta-local-1", "ready 1"},
      {"a blank stored device is this desktop", kOriginSaleId, "  ", "7f3c2a10-55aa-4b2c-9d8e-0123456789ab",
       "ready 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_origin();
    // Drops the default sale and event, since the case brings its own event under the same id
    // "ev-1" and must be the sole candidate.
    run_sql("DELETE FROM sales");
    run_sql("DELETE FROM sync_events");
    local_sale(c.stored_entity);
    outbox("ev-1", c.stored_entity, c.stored_device, "sale.created", "pending");
    EXPECT_EQ(link(pulled(500, {{"local_entity_id", c.origin_entity}})), c.expected);
    // The sale is found under the id as it was stored, so linking does not replace it with the
    // origin's spelling.
    EXPECT_EQ(dump("SELECT local_id FROM sales WHERE remote_id = 500"), std::vector<std::string>{c.stored_entity});
  }
}

TEST_F(PulledSaleOriginTest, WithoutALocalOriginOnlyTheStateOfTheIdIsReported) {
  // With no event to match, the origin proves nothing about a local sale. That is no error: the
  // sale is reported with state 0, like any new one.
  run_sql("DELETE FROM sync_events");
  EXPECT_EQ(link(pulled(500)), "ready 0") << "created on another device";
  local_sale("cancelada", "600");
  // A failed event counts as open work just as a pending one does, and it need not be the
  // creation: this cancellation is enough for state 1.
  outbox("ev-9", "cancelada", "dev-1", "sale.cancelled", "failed");
  EXPECT_EQ(link({{"remote_id", 600}}), "ready 1");
  // The failed cancellation is still there, so state 2 shows that the deletion takes precedence
  // over the open event.
  run_sql("UPDATE sales SET deleted_at = 'x' WHERE local_id = 'cancelada'");
  EXPECT_EQ(link({{"remote_id", 600}}), "ready 2");
  // The first row is marked as deleted by now and still counts, so two rows hold the id 600 and
  // neither is picked.
  local_sale("doble", "600");
  EXPECT_EQ(link({{"remote_id", 600}}), "ambiguous: Hay más de una venta local para el mismo ID remoto.");
  // A local row that already holds the remote id is reported without a mapping being created for
  // it.
  EXPECT_TRUE(dump("SELECT * FROM remote_mappings").empty());
}

// A sale pushed whose answer was lost comes back in the pull: the pull gives
// the local sale its cloud id, and the push's late acknowledgement agrees.
class PulledSaleAfterLostPushTest : public PushFixture {
 protected:
  // Leaves out sync_origin and any naming of id or device, so by default the total is all that can
  // tie the sale to a local one.
  static json::Json pulled_sale(std::int64_t remote_id, double total) {
    return {{"remote_id", remote_id},     {"grand_total", total},        {"paid_amount", 0},
            {"payment_statut", "unpaid"}, {"details", json::Json::array()}, {"payments", json::Json::array()}};
  }
  // Gives the number of sales that landed. Sales held back by an earlier page are tried again and
  // counted as well, so an empty page can return more than 0.
  std::int64_t pull_page(std::vector<json::Json> sales) { return pull_sales_page(std::move(sales)); }
  std::vector<std::string> sales_of(std::int64_t remote_id) {
    return rows(database(),
                "SELECT local_id FROM sales WHERE remote_id = " + std::to_string(remote_id) + " ORDER BY local_id");
  }
  std::vector<std::string> held() { return rows(database(), "SELECT remote_id FROM sales_pull_deferred ORDER BY remote_id"); }
  // The cloud's answer to one pushed event, naming the remote id it gave to the sale.
  static json::Json applied(const std::string& event_id, std::int64_t sale_id) {
    return {{"event_id", event_id},
            {"status", "applied"},
            {"operation_version", 2},
            {"remote", {{"type", "sale"}, {"sale_id", sale_id}}}};
  }
};

// Without an origin the pull cannot tell this desktop's sale from one made
// elsewhere. While a push of a sale here went out and is not settled, a new
// pulled sale waits; once the answer comes it lands on the sale itself. A
// sale whose push never went out cannot be in the cloud: the pull does not
// wait for it.
TEST_F(PulledSaleAfterLostPushTest, WithoutAnOriginAPulledSaleWaitsUntilThePushIsSettled) {
  add_sale("sale-b", kUser, "2026-05-01T09:00:00+00:00", 15.0);
  queue_row({.id = "sb-1", .type = "sale.created", .entity = "sale-b", .payload = R"({"sale":{}})"});
  // A pending event alone does not hold the page back: this one has no attempt yet, so the pulled
  // sale cannot be sale-b and gets a row of its own.
  EXPECT_EQ(pull_page({pulled_sale(778, 8.5)}), 1) << "sale-b was never sent";
  EXPECT_EQ(sales_of(778), std::vector<std::string>{"remote-sale-778"});

  // sale-a was sent; the cloud applied it and its answer was lost.
  add_sale("sale-a", kUser, "2026-05-01T09:30:00+00:00", 29.90);
  queue_row({.id = "sa-1", .type = "sale.created", .entity = "sale-a", .payload = R"({"sale":{}})",
             .created_at = "2026-05-01T09:30:00+00:00", .attempts = 1});
  // One recorded attempt means the cloud may already know sale-a, so the pulled sale is put aside
  // instead of becoming a second copy.
  EXPECT_EQ(pull_page({pulled_sale(777, 29.90)}), 0);
  EXPECT_TRUE(sales_of(777).empty());
  EXPECT_EQ(held(), std::vector<std::string>{"777"});
  EXPECT_EQ(pull_page({}), 0) << "still unsettled";

  // Takes sale-b's event out of the outbox, so that the push sends sa-1 alone and its single
  // answer fits.
  exec("DELETE FROM sync_events WHERE event_id = 'sb-1'");
  answer_once(json::Json::array({applied("sa-1", 777)}));
  ASSERT_EQ(pushed().size(), 1u);
  // The empty page picks up the held sale. Its id has by now been given to sale-a by the answer,
  // so it lands there.
  EXPECT_EQ(pull_page({}), 1);
  EXPECT_EQ(sales_of(777), std::vector<std::string>{"sale-a"});
  EXPECT_TRUE(held().empty());
  // A single row with this total shows that no copy was made beside the local sale.
  EXPECT_EQ(text_of("SELECT COUNT(*) FROM sales WHERE grand_total = 29.9"), "1");
}

// While a sale of this desktop waits after a lost answer (the cloud took it,
// then answered 500), only a pulled sale that could be it waits with it: one
// naming its local id or this desktop's device, or, naming neither, one of
// its total. The rest of the page arrives at once; once the answer comes the
// held ones land, the one that was it on it.
TEST_F(PulledSaleAfterLostPushTest, OnlyAPulledSaleThatMayBeTheUnsettledOneWaits) {
  add_sale("sale-a", kUser, "2026-05-01T09:30:00+00:00", 29.90);
  queue_row({.id = "sa-1", .type = "sale.created", .entity = "sale-a", .payload = R"({"sale":{}})"});
  // The model takes in the request before the 500 goes out, so the cloud side has the sale and a
  // remote id for it while this desktop is left without either.
  cloud.route("POST", "/push", [this](const RecordedRequest& request) {
    (void)model.answer(request.json());
    return FakeReply::status(500);
  });
  (void)push_refused();
  const std::int64_t own = model.remote_id_of("sa-1");
  // Takes the sale by value, so each case gets its own changed copy.
  const auto naming = [](json::Json sale, const char* key, const std::string& value) {
    sale[key] = value;
    return sale;
  };
  // A name given by the cloud outranks the total. Sales 804 and 806 share the total of 29.90 but
  // name another sale or device, so they arrive; 803 and 805 have another total but name this one,
  // so they wait. The total decides when neither is named, as for 802.
  const struct {
    const char* label;
    json::Json sale;
    bool held;
  } cases[] = {
      {"another till's sale", pulled_sale(801, 8.5), false},
      {"its total", pulled_sale(802, 29.90), true},
      {"its local id as the cloud keys it",
       naming(pulled_sale(803, 8.5), "local_id", sync_outbox::canonical_uuid_text("sale-a")), true},
      {"another local id and its total", naming(pulled_sale(804, 29.90), "local_id", "venta-de-otra-caja"), false},
      {"this desktop's device", naming(pulled_sale(805, 8.5), "device_id", kDeviceId), true},
      {"another device and its total", naming(pulled_sale(806, 29.90), "device_id", "otra-caja"), false},
      {"the sale itself", pulled_sale(own, 29.90), true},
  };
  std::vector<json::Json> page;
  std::vector<std::int64_t> held_ids;
  for (const auto& c : cases) {
    page.push_back(c.sale);
    if (c.held) held_ids.push_back(c.sale["remote_id"].get<std::int64_t>());
  }
  // The model chooses the remote id of sale-a, which may fall before or after the 800s, so the
  // list is sorted to match the query's order.
  std::sort(held_ids.begin(), held_ids.end());
  std::vector<std::string> expected_held;
  for (const std::int64_t id : held_ids) expected_held.push_back(std::to_string(id));
  // Three of the seven land at once: 801, 804 and 806.
  EXPECT_EQ(pull_page(page), 3);
  EXPECT_EQ(held(), expected_held);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The sale itself has no row under its remote id yet either, because sale-a does not learn
    // that id until the answer comes.
    EXPECT_EQ(sales_of(c.sale["remote_id"].get<std::int64_t>()).size(), c.held ? 0u : 1u);
  }

  // The refused push left the event waiting for its next retry; without clearing that time the
  // push below would not take it up.
  exec("UPDATE sync_events SET next_retry_at = NULL WHERE status = 'pending'");
  serve_model();
  ASSERT_EQ(pushed().size(), 1u);
  // All four held sales land together: one on sale-a and 802, 803 and 805 as rows of their own.
  EXPECT_EQ(pull_page({}), 4);
  EXPECT_TRUE(held().empty());
  EXPECT_EQ(sales_of(own), std::vector<std::string>{"sale-a"});
  EXPECT_EQ(sales_of(805), std::vector<std::string>{"remote-sale-805"});
  // Three rows from the first page, three from the held ones and sale-a itself; an eighth would
  // mean that the lost push had been stored twice.
  EXPECT_EQ(text_of("SELECT COUNT(*) FROM sales"), "7");
}

// A pair an older version left (the pulled copy and the pushed sale) is
// never given one cloud id twice, and the pull goes on past it.
TEST_F(PulledSaleAfterLostPushTest, APairNeitherTakesTheIdTwiceNorStopsThePull) {
  add_sale("sale-a", kUser, "2026-05-01T09:30:00+00:00", 29.90);
  // Puts the pulled copy in place before the push, so that the id 777 is already taken when the
  // cloud's answer names it for sale-a.
  exec("INSERT INTO sales (local_id, remote_id, empresa_id, user_id, warehouse_id, client_id, date, grand_total, "
       "sync_status, created_at, updated_at) VALUES ('remote-sale-777', 777, 1, 7, 1, 1, '2026-05-01', 29.9, "
       "'synced', 'x', 'x')");
  queue_row({.id = "sa-1", .type = "sale.created", .entity = "sale-a", .payload = R"({"sale":{}})", .attempts = 1});
  answer_once(json::Json::array({applied("sa-1", 777)}));
  const json::Json outcomes = pushed();
  ASSERT_EQ(outcomes.size(), 1u) << outcomes.dump();
  // The cloud did apply the event, but its id cannot be stored on a second row, so the event ends
  // as a permanent failure that names both sides.
  EXPECT_EQ(outcomes[0]["status"], "failed_permanent");
  const std::string conflict =
      "La nube identificó esta venta con el ID remoto 777, que ya tiene la venta local remote-sale-777; se conserva "
      "para conciliación.";
  EXPECT_EQ(outcomes[0]["error"], conflict);
  // The same text is kept on the event row, so the reason can still be read after the push has
  // returned.
  EXPECT_EQ(event_column("sa-1", "status") + " " + event_column("sa-1", "error_message"),
            "failed_permanent " + conflict);
  // sale-a has not taken the id; the row that already held it stays its sole owner.
  EXPECT_EQ(sales_of(777), std::vector<std::string>{"remote-sale-777"});

  // The pair as an older acknowledgement left it: a sale of the page after it
  // still arrives, the pair waits for a person.
  exec("UPDATE sales SET remote_id = 777 WHERE local_id = 'sale-a'");
  // Set up before both pulls, because the warnings checked at the end come one from each of them.
  LogCapture log;
  // The pair holds back sale 777 alone, and 779, which comes after it in the same page, is still
  // stored.
  EXPECT_EQ(pull_page({pulled_sale(777, 29.90), pulled_sale(779, 4.0)}), 1);
  EXPECT_EQ(sales_of(779), std::vector<std::string>{"remote-sale-779"});
  EXPECT_EQ(held(), std::vector<std::string>{"777"});
  // The held sale is tried again and stays held: as long as both rows keep the id, a retry cannot
  // settle it.
  EXPECT_EQ(pull_page({}), 0);
  EXPECT_EQ(held(), std::vector<std::string>{"777"});
  std::vector<std::string> warnings;
  for (const auto& line : log.lines()) {
    // Keeps the lines of the sales page's own target, so messages logged elsewhere cannot disturb
    // the exact comparison.
    if (line.target == "app_lib::commands::pull_sync::sales_page") warnings.push_back(line.message);
  }
  // The first text comes from the page that brought the sale, the second from the later retry of
  // the deferred one, so the order of the list matters.
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "Venta 777 retenida: Hay más de una venta local para el mismo ID remoto. Otras operaciones "
                          "continúan.",
                          "Proyección diferida de venta 777 retenida por validación: Hay más de una venta local para "
                          "el mismo ID remoto. Otras operaciones continúan."}));
}

TEST_F(PulledSaleAfterLostPushTest, ThePullAndTheLateAcknowledgementGiveOneSaleTheSameId) {
  add_sale("sale-a", kUser, "2026-05-01T09:00:00+00:00", 20.0);
  // Kept in a variable because the same bytes are queued and then hashed for the origin; a
  // difference of one blank would make the link a mismatch.
  const std::string payload = R"({"sale":{}})";
  queue_row({.id = "sa-1", .type = "sale.created", .entity = "sale-a", .payload = payload});

  // The push reached the cloud but its answer never came: the event is still
  // pending when the sale comes back in a sales page.
  const json::Json pulled = {{"remote_id", 777},
                             {"sync_origin",
                              {{"event_id", "sa-1"},
                               {"local_entity_id", "sale-a"},
                               {"device_id", "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"},
                               {"payload_hash", "sha256:" + crypto::sha256_hex(payload)}}}};
  {
    // The inner scope releases the lock before the push and the queries below, which reach the
    // database for themselves.
    auto guard = database().lock();
    const auto linked = pull_sync::link_pulled_sale_to_origin(guard.conn(), pulled, 1, kPushNow);
    ASSERT_EQ(linked.kind, pull_sync::PulledSaleKind::Ready) << linked.message;
    // The link has given the sale its id, but the event is not acknowledged yet, and the state
    // says so.
    EXPECT_EQ(linked.value, pull_sync::LocalSaleState::PendingLocalEvent);
  }
  EXPECT_EQ(text_of("SELECT remote_id FROM sales WHERE local_id = 'sale-a'"), "777");
  EXPECT_EQ(text_of("SELECT remote_id || ' ' || entity_type FROM remote_mappings WHERE local_id = 'sale-a'"),
            "777 sale");

  // The late answer names the same id 777 that the pull has already stored, which has to be taken
  // as agreement and not as a conflict.
  answer_once(json::Json::array({{{"event_id", "sa-1"},
                                  {"status", "applied"},
                                  {"operation_version", 2},
                                  {"remote", {{"type", "sale"}, {"sale_id", 777}}}}}));
  const json::Json outcomes = pushed();
  ASSERT_EQ(outcomes.size(), 1u) << outcomes.dump();
  EXPECT_EQ(outcomes[0]["remote_sale_id"], 777);
  // Sale and mapping are counted separately: an acknowledgement that added a row to either table
  // would show here as 2.
  EXPECT_EQ(text_of("SELECT COUNT(*) FROM sales WHERE remote_id = 777"), "1");
  EXPECT_EQ(text_of("SELECT COUNT(*) FROM remote_mappings WHERE remote_id = 777 AND entity_type = 'sale'"), "1");

  // The same sale pulled again is the settled sale itself.
  auto guard = database().lock();
  const auto again = pull_sync::link_pulled_sale_to_origin(guard.conn(), pulled, 1, kPushNow);
  ASSERT_EQ(again.kind, pull_sync::PulledSaleKind::Ready) << again.message;
  // The event was settled by the push in between, so the same input now gives Clear where it gave
  // PendingLocalEvent before.
  EXPECT_EQ(again.value, pull_sync::LocalSaleState::Clear);
}

}  // namespace
}  // namespace mq::testing
