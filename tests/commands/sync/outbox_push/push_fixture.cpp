/*
 * Plays the cloud's side of a push and prepares the shop's side. Rows go straight into
 * sync_events, the push command posts them to the fake cloud, and once serve_model has set the
 * route the model answers each event from its memory of ids, records and payments. That memory
 * sits behind one mutex which the model's methods take themselves, so none may be called with it
 * held. A payment correction takes a path of its own once keep_payment_books was called.
 */
#include "commands/sync/outbox_push/push_fixture.hpp"

#include <fmt/format.h>

#include "commands/sync/pull_sales_page/pull_sales_page.hpp"
#include "core/crypto/sha256.hpp"
#include "core/db/database.hpp"
#include "sync_outbox/outbox_transport.hpp"

namespace mq::testing {

namespace {

// The entity the cloud names for an event type, as it answers it.
std::string model_entity_of(const std::string& type) {
  // The part before the dot: "sale_return.created" gives "sale_return", while "order.created" ends
  // up as "sale". A type without a dot is taken whole.
  std::string entity = type.substr(0, type.find('.'));
  if (entity == "order") return "sale";
  if (entity == "expense") return "purchase";
  return entity;
}

}  // namespace

// Locks in short stretches, because remote_id_of and correct_payment lock the same non-recursive
// mutex and would deadlock under an outer lock.
json::Json PushModel::answer(const json::Json& body) {
  json::Json results = json::Json::array();
  for (const auto& event : body.at("events")) {
    const std::string id = event.at("event_id").get<std::string>();
    const std::string type = event.at("type").get<std::string>();
    const std::string entity = model_entity_of(type);
    if (m_payment_books && (type == "payment.updated" || type == "payment.deleted")) {
      results.push_back(correct_payment(event));
      continue;
    }
    // A revision names a record the cloud has: its id, once it has one.
    if (type.ends_with("updated")) {
      // Must come before remote_id_of: with client X known as 900, the id 900 is stored for this
      // event and found below, where otherwise a new one such as 5000 would be drawn.
      std::lock_guard lock(m_mutex);
      const auto known = m_entities.find(entity + " " + event.value("local_entity_id", std::string()));
      if (known != m_entities.end()) m_ids.emplace(id, known->second);
    }
    const std::int64_t remote = remote_id_of(id);
    {
      std::lock_guard lock(m_mutex);
      // emplace keeps the first id a record got, so later events of the same record cannot move
      // it. The 0.0 only marks a created payment as known; its amount is not read from the
      // payload.
      m_entities.emplace(entity + " " + event.value("local_entity_id", std::string()), remote);
      if (type == "payment.created") m_payments.emplace(remote, 0.0);
    }
    {
      std::lock_guard lock(m_mutex);
      ++m_received[id];
    }
    json::Json remote_record = {{"type", entity}};
    // A purchase carries its id under "id", other entities under their own name, such as
    // "client_id".
    remote_record[entity == "purchase" ? "id" : entity + "_id"] = remote;
    results.push_back({{"event_id", id}, {"status", "applied"}, {"operation_version", 2}, {"remote", remote_record}});
  }
  return json::Json{{"results", results}};
}

json::Json PushModel::correct_payment(const json::Json& event) {
  const std::string id = event.at("event_id").get<std::string>();
  const json::Json& body = event.at("payload").at("payment");
  std::lock_guard lock(m_mutex);
  // Counted before the replay check, so received() includes repeats.
  ++m_received[id];
  // An event sent again is answered as the first time.
  if (const auto first = m_corrections.find(id); first != m_corrections.end()) return first->second;
  // By the cloud's own id when the event names one, else by the local id it
  // was sent.
  std::optional<std::int64_t> target;
  // A named cloud id that is not in the books leaves the target empty; the local id is tried only
  // when the event names no integer remote_id.
  if (const auto named = body.find("remote_id"); named != body.end() && named->is_number_integer()) {
    if (m_payments.count(named->get<std::int64_t>())) target = named->get<std::int64_t>();
  } else if (const auto known = m_entities.find("payment " + event.value("local_entity_id", std::string()));
             known != m_entities.end() && m_payments.count(known->second)) {
    target = known->second;
  }
  // This tests whether an amount is present, not its value: a payment at 0.0 can be corrected, a
  // deleted one cannot. The refusal is stored too, so a resend gets it again.
  if (!target || !m_payments[*target]) {
    return m_corrections[id] = {
               {"event_id", id},
               {"status", "failed"},
               {"error", {{"code", "PAYMENT_NOT_FOUND"}, {"message", "Pago no encontrado"}, {"retryable", false}}}};
  }
  if (event.at("type") == "payment.deleted") {
    // Only the amount goes; the key stays, so the books say "deleted" rather than "unknown".
    m_payments[*target].reset();
  } else {
    m_payments[*target] = body.at("changes").at("montant").get<double>();
  }
  // Ties the event to the payment's id, so a later remote_id_of(id) returns that instead of
  // drawing a new one.
  m_ids.emplace(id, *target);
  return m_corrections[id] = {{"event_id", id},
          {"status", "applied"},
          {"operation_version", 2},
          {"remote", {{"type", "payment"}, {"payment_id", *target}}}};
}

void PushModel::keep_payment_books() {
  std::lock_guard lock(m_mutex);
  m_payment_books = true;
}

void PushModel::holds_payment(std::int64_t remote_id, double montant) {
  std::lock_guard lock(m_mutex);
  // Overwrites an amount already held. No local id is learnt, so a correction reaches a payment
  // known only this way by its remote_id.
  m_payments[remote_id] = montant;
}

std::string PushModel::payment_in_books(std::int64_t remote_id) const {
  std::lock_guard lock(m_mutex);
  const auto found = m_payments.find(remote_id);
  if (found == m_payments.end()) return "unknown";
  return found->second ? fmt::format("{:.2f}", *found->second) : "deleted";
}

// The first call for an event fixes its id, 5000 and then upwards, so a test may ask before the
// push. Asked early for a revision, it draws a new id that answer() then keeps.
std::int64_t PushModel::remote_id_of(const std::string& event_id) {
  std::lock_guard lock(m_mutex);
  auto [it, added] = m_ids.emplace(event_id, m_next);
  if (added) ++m_next;
  return it->second;
}

void PushModel::knows(const std::string& entity, const std::string& local_id, std::int64_t remote_id) {
  std::lock_guard lock(m_mutex);
  // The wire names a local id by its UUID.
  m_entities.emplace(entity + " " + sync_outbox::canonical_uuid_text(local_id), remote_id);
  // A payment it knows by a local id it keeps books of too; its amount is
  // the one a correction's `before` holds until one is applied.
  if (entity == "payment") m_payments.emplace(remote_id, 0.0);
}

std::map<std::string, int> PushModel::received() const {
  std::lock_guard lock(m_mutex);
  return m_received;
}

void PushFixture::SetUp() {
  SaleFixture::SetUp();
  // A fatal failure in the base SetUp only returns from that function, so it is checked before
  // going on.
  if (HasFatalFailure()) return;
  point_at_fake_cloud();
  set_clock(kPushNow);
  give_cloud_token();
  exec("INSERT OR IGNORE INTO companies (remote_id, updated_at) VALUES (1, 'x')");
}

void PushFixture::point_at_fake_cloud() {
  exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('cloud_base_url', '" + cloud.base_url() +
       "', 'x')");
}

void PushFixture::give_cloud_token() {
  // An UPDATE, so the session row must exist already; without it nothing is stored and no error
  // shows.
  exec("UPDATE auth_session SET access_token = 'eyJhbGciOi.cGF5bG9hZA.c2lnLTQy' WHERE id = 1");
}

void PushFixture::TearDown() {
  // Lets go of replies still held, so that a push waiting on one can end before the base tears
  // down.
  cloud.release();
  SaleFixture::TearDown();
}

void PushFixture::queue_row(const PushRow& row) {
  auto guard = database().lock();
  auto st = guard.conn().prepare(
      "INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, payload_hash, "
      "payload_json, status, attempts, created_at, updated_at, next_retry_at, sent_at_least_once) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?6, ?6, ?11, ?12)");
  ASSERT_TRUE(st.ok());
  st->bind(1, row.id).bind(2, row.empresa_id).bind(3, row.device).bind(4, row.entity).bind(5, row.type);
  st->bind(6, row.created_at).bind(7, crypto::sha256_hex(row.payload)).bind(8, row.payload).bind(9, row.status);
  // A row tried or reserved went out, as the push marks it.
  st->bind(10, row.attempts).bind(11, row.next_retry_at).bind(12, row.attempts > 0 || row.next_retry_at ? 1 : 0);
  ASSERT_TRUE(st->run().ok()) << row.id;
}

void PushFixture::serve_model() {
  cloud.route("POST", "/push", [this](const RecordedRequest& request) {
    return FakeReply::json(200, model.answer(request.json()));
  });
}

void PushFixture::answer_once(const json::Json& results) {
  cloud.script("POST", "/push", FakeReply::json(200, json::Json{{"results", results}}).times(1));
}

std::string PushFixture::event_column(const std::string& id, const std::string& column) {
  auto guard = database().lock();
  // A column name cannot be bound, so it is joined into the SQL; pass only literal names.
  auto st = guard.conn().prepare("SELECT COALESCE(" + column + ", 'NULL') FROM sync_events WHERE event_id = ?1");
  if (!st.ok()) return "<bad column>";
  st->bind(1, id);
  auto row = st->step();
  return row.ok() && *row ? st->text(0) : "<no row>";
}

std::int64_t PushFixture::pull_sales_page(std::vector<json::Json> sales) {
  json::Json page{{"sales", json::Json::array()}, {"has_more", false}, {"server_time", "2026-05-01T11:59:00Z"}};
  for (auto& sale : sales) page["sales"].push_back(std::move(sale));
  auto guard = database().lock();
  const auto applied = pull_sales_page::check_sales_page(guard.conn(), page, std::nullopt, kPushNow);
  // EXPECT rather than ASSERT, which cannot be used in a function returning a value; -1 keeps a
  // refused page apart from one that wrote 0 sales.
  EXPECT_TRUE(applied.ok()) << applied.error().message;
  return applied.ok() ? applied.value().applied : -1;
}

json::Json PushFixture::pushed() { return ok("sync_pending_events"); }

std::string PushFixture::push_refused() { return refused("sync_pending_events"); }

}  // namespace mq::testing
