// The "/pull" window with its real steps against the fake cloud: a product
// delta walked page by page from its stored checkpoint, the page applier's
// refusals, and a failed call that changes nothing but its attempt's wait.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/sync/pull_window_scan/pull_window_scan.hpp"
#include "commands/sync/pull_window_scan/window_scan_inputs.hpp"
#include "core/db/database.hpp"
#include "core/json/decode_text.hpp"
#include "core/json/encode.hpp"
#include "db/db_test_support.hpp"
#include "support/cloud_company.hpp"
#include "support/table_dump.hpp"

namespace mq::testing {
namespace {

// Runs the product window pull at two levels on a signed-in company 9: whole scans against
// scripted cloud pages, then single answers handed straight to apply_pull_changes and the
// reservation functions. Most checks rest on rows of app_meta: the pull cursor, the product
// checkpoint, its revision and the attempt reservation must move together with the catalogue or
// not at all. The helpers lock the database themselves, so tests close their own guard before
// calling them. Refusals are checked by comparing table dumps from before and after.
const std::string kAppliedScope(64, 'e');
constexpr const char* kWindowFrom = "2026-05-01T00:00:00+00:00";
constexpr const char* kWindowUntil = "2026-05-02T00:00:00+00:00";

// Only after_id changes from page to page; the scope and both dates stay those of the one window,
// the same dates delta_page puts in sync_window.
std::string applied_cursor(std::int64_t after_id) {
  return json::Json{{"v", 2},          {"kind", "product-delta"}, {"empresa_id", 9},       {"scope", kAppliedScope},
                    {"from", kWindowFrom}, {"until", kWindowUntil}, {"after_id", after_id}}
      .dump();
}

json::Json applied_product(std::int64_t id) {
  return {{"id", id},
          {"name", "Producto " + std::to_string(id)},
          {"Unit_price", 3},
          {"prices", json::Json::array()},
          {"warehouses", json::Json::array({{{"warehouse_id", 1}, {"qte", 2}}})}};
}

// One delta page of products [first, last], continuing when `next` is set.
json::Json delta_page(std::int64_t first, std::int64_t last, bool more) {
  json::Json created = json::Json::array();
  for (std::int64_t id = first; id <= last; ++id) created.push_back(applied_product(id));
  // delta_page(3, 4, true) holds products 3 and 4, a next cursor with after_id 4, and category 73.
  // The category id follows the first product, which lets a test tell whose categories were
  // written. The last page has a null next_cursor.
  return {{"server_time", kWindowUntil},
          {"sync", {{"strategy", "incremental_v2"}}},
          {"sync_window", {{"products_mode", "incremental"}, {"from", kWindowFrom}, {"until", kWindowUntil}}},
          {"product_page",
           {{"version", 2},
            {"authoritative", true},
            {"has_more", more},
            {"next_cursor", more ? json::Json(applied_cursor(last)) : json::Json()}}},
          {"changes",
           {{"products", {{"created", created}, {"updated", json::Json::array()}, {"deleted", json::Json::array()}}},
            {"categories", {{"created", json::Json::array({{{"id", 70 + first}, {"name", "Cat"}}})}}}}}};
}

// Signs in before each test, so there is a stored session to derive contexts and reservations
// from.
class PullWindowAppliedTest : public CloudCompanyFixture {
 protected:
  void SetUp() override {
    CloudCompanyFixture::SetUp();
    ASSERT_TRUE(sign_in().ok);
  }
  pull_window_scan::WindowScanInputs inputs(std::optional<std::string> since, bool incremental) {
    return window_scan_inputs(database(), std::move(since), incremental, kAccessToken, cloud.base_url());
  }
  std::string meta(const std::string& key) {
    auto guard = database().lock();
    const auto found = rows(guard.conn(), "SELECT value FROM app_meta WHERE key = '" + key + "'");
    return found.empty() ? "<none>" : found.front();
  }
  void set_meta(const std::string& key, const std::string& value) {
    auto guard = database().lock();
    // The third column is the constant 'x', so writing an old value back restores the row exactly.
    // Some tests rely on that when they compare dumps.
    exec(guard.conn(), "INSERT OR REPLACE INTO app_meta(key,value,updated_at) VALUES('" + key + "','" + value + "','x')");
  }
  // The text form of the stored session. Checkpoints and attempts keep it as their context or
  // scope, so a test must use this value for its rows to be taken as belonging to the current
  // session.
  std::string context() {
    auto guard = database().lock();
    return cloud::sync_session_to_json(cloud::load_sync_session(guard.conn()).value());
  }
  std::vector<std::string> products() {
    auto guard = database().lock();
    // Limited to company 9; a product held by another company does not show here.
    return rows(guard.conn(), "SELECT remote_id, sync_status FROM products_local WHERE empresa_id = 9 ORDER BY 1");
  }
};

// No checkpoint exists at the start, so the first request goes out with since, and each later one
// carries the cursor returned by the page before it.
TEST_F(PullWindowAppliedTest, TheDeltaIsWalkedFromItsCheckpointToTheWindowsEnd) {
  // times(1) uses each reply up after one request, which makes the three pages come in order.
  cloud.script("GET", "/pull", FakeReply::json(200, delta_page(1, 2, true)).times(1));
  cloud.script("GET", "/pull", FakeReply::json(200, delta_page(3, 4, true)).times(1));
  cloud.script("GET", "/pull", FakeReply::json(200, delta_page(5, 5, false)).times(1));
  const auto scanned = pull_window_scan::scan_pull_window(database(), inputs(kWindowFrom, true));
  ASSERT_TRUE(scanned.ok()) << scanned.error().message;
  EXPECT_TRUE(scanned.value().complete);
  EXPECT_TRUE(scanned.value().server_incremental);
  // Two products, two more and a last one: the count adds up over all pages of the scan.
  EXPECT_EQ(scanned.value().products, 5);

  const auto sent = cloud.requests("GET", "/pull");
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].param("since"), kWindowFrom);
  EXPECT_EQ(sent[0].param("products_cursor"), std::nullopt);
  EXPECT_EQ(sent[1].param("products_cursor"), applied_cursor(2));
  EXPECT_EQ(sent[2].param("products_cursor"), applied_cursor(4));
  EXPECT_EQ(products(), (std::vector<std::string>{"1|synced", "2|synced", "3|synced", "4|synced", "5|synced"}));
  {
    auto guard = database().lock();
    // The continuing pages carry products only: their categories wait.
    EXPECT_EQ(rows(guard.conn(), "SELECT remote_id FROM categories ORDER BY 1"), std::vector<std::string>{"71"});
  }
  EXPECT_EQ(meta("pending_product_pull_v2"), "<none>");
  EXPECT_EQ(meta("product_window_attempt:9"), "<none>") << "an applied answer ends its claim";
  EXPECT_EQ(meta("last_pull_cursor"), kWindowUntil);
  EXPECT_EQ(meta("initial_pull_done"), "1");
}

// The stored checkpoint stands after product 2. The page that follows brings 3, which could be
// written, and 4, which cannot, so a dump equal to the first proves that 3 was rolled back with
// it.
TEST_F(PullWindowAppliedTest, AFailedCallChangesNothingButItsAttemptsWait) {
  const std::vector<std::string> tables = {"app_meta", "products_local", "product_prices_local",
                                           "product_warehouses_local", "categories"};
  set_meta("last_pull_cursor", "2026-04-30T00:00:00+00:00");
  set_meta("pending_product_pull_v2",
           json::encode_text(pull_sync::Pending{context(), applied_cursor(2)}));
  // The second page's product already belongs to another company.
  {
    auto guard = database().lock();
    exec(guard.conn(), "INSERT INTO products_local (remote_id, local_id, empresa_id, name, sync_status, updated_at) "
                       "VALUES (4, 'product-4', 3, 'Ajeno', 'synced', 'x')");
  }
  // Taken after the cursor, the checkpoint and the foreign product are in place, so they are part
  // of what must not change.
  const auto before = table_dump(database(), tables);
  cloud.script("GET", "/pull", FakeReply::json(200, delta_page(3, 4, true)));
  const auto scanned = pull_window_scan::scan_pull_window(database(), inputs(std::nullopt, true));
  ASSERT_FALSE(scanned.ok());
  EXPECT_EQ(scanned.error().message, "El ID del producto pertenece a otra empresa.");

  auto after = table_dump(database(), tables);
  const std::string attempt_row = "app_meta: product_window_attempt:9|";
  std::string attempt;
  // The attempt row is the one permitted difference. It is lifted out of the dump and kept for the
  // checks below; everything left must equal the earlier dump.
  std::erase_if(after, [&](const std::string& line) {
    if (line.rfind(attempt_row, 0) != 0) return false;
    attempt = line;
    return true;
  });
  EXPECT_EQ(after, before) << "every cursor, the checkpoint and the catalogue stay";
  ASSERT_FALSE(attempt.empty());
  // The value lies between the key and the last bar of the line. Searching from the right keeps a
  // bar inside the JSON from cutting it short.
  const auto value = attempt.substr(attempt_row.size(), attempt.rfind('|') - attempt_row.size());
  const auto stored = json::decode_text<pull_sync::Attempt>(value);
  ASSERT_TRUE(stored.ok()) << value;
  EXPECT_EQ(stored.value().attempts, 1);
  EXPECT_EQ(stored.value().scope, context());

  // The wait holds the next run back, and only forcing takes it.
  const auto held = pull_window_scan::scan_pull_window(database(), inputs(std::nullopt, true));
  ASSERT_TRUE(held.ok());
  // Being held back is not an error: the scan succeeds as incomplete, and the request count stays
  // at 1 because the cloud was not called.
  EXPECT_FALSE(held.value().complete);
  EXPECT_EQ(cloud.requests("GET", "/pull").size(), 1u);
}

// Takes the answer by value, so the caller's copy stays as it was and can serve the next case.
json::Json with_section(json::Json answer, const char* key, json::Json section) {
  answer["changes"][key] = std::move(section);
  return answer;
}

class PullChangesPageTest : public PullWindowAppliedTest {
 protected:
  // Gives the error message or the counts as one string, so refusals and successes are compared
  // the same way. With the default context there is no session, delta or reservation to check,
  // which is how a normal answer is applied here.
  std::string apply(const json::Json& answer, const pull_window_scan::PullChangesContext& context = {}) {
    auto guard = database().lock();
    const auto counts = pull_window_scan::apply_pull_changes(guard.conn(), answer, context);
    if (!counts.ok()) return counts.error().message;
    return "products " + std::to_string(counts.value().products) + " clients " +
           std::to_string(counts.value().clients);
  }
};

TEST_F(PullChangesPageTest, AnAnswerIsRefusedWholeBeforeAnythingIsWritten) {
  // Accepted as it stands, with one new product and two new clients. Each refusal changes one
  // thing in it, so the message can only come from that change.
  const json::Json good = {{"server_time", kWindowUntil},
                           {"changes",
                            {{"products", {{"created", json::Json::array({applied_product(8)})}}},
                             {"clients", {{"created", json::Json::array({{{"id", 5}, {"name", "Nuevo"}},
                                                                         {{"id", 6}, {"name", "Otro"}}})}}}}}};
  const auto with = [&](const char* key, json::Json value) {
    json::Json answer = good;
    answer[key] = std::move(value);
    return answer;
  };
  json::Json no_time = good;
  no_time.erase("server_time");
  json::Json foreign_price = good;
  // Product 8 carries a price that names product 99. The shape is valid, so the refusal comes from
  // the products' own applier and not from the checks on section types.
  foreign_price["changes"]["products"]["created"][0]["prices"] =
      json::Json::array({{{"id", 1}, {"product_id", 99}, {"price", 1}}});
  foreign_price["changes"]["products"]["created"][0]["prices_complete"] = true;
  const std::vector<std::string> tables = {"app_meta", "products_local", "clients_local"};
  const auto before = table_dump(database(), tables);
  const struct {
    const char* name;
    json::Json answer;
    std::string expected;
  } refusals[] = {
      {"no server time", no_time, "La ventana no tiene server_time."},
      {"a numeric server time", with("server_time", 5), "La ventana no tiene server_time."},
      {"a server time that is no date", with("server_time", "mañana"), "El cursor recibido no es una fecha válida."},
      {"changes a list", with("changes", json::Json::array()), "La ventana no contiene changes válido."},
      {"success false", with("success", false), "La nube no confirmó la ventana."},
      {"another company", with("company", {{"id", 10}}),
       "La empresa de la respuesta no coincide con la sesión; se conserva el cursor."},
      {"a section the applier refuses", foreign_price, "El precio pertenece a otro producto; no se confirmó la página."},
      {"a section as a list", with_section(good, "categories", json::Json::array()),
       "Catálogo categories inválido; se conserva el cursor."},
      {"a section as text", with_section(good, "settings", "x"), "Catálogo settings inválido; se conserva el cursor."},
      {"created not a list", with_section(good, "brands", {{"created", json::Json::object()}}),
       "Catálogo brands.created inválido; se conserva el cursor."},
      {"deleted not a list", with_section(good, "warehouses", {{"deleted", 4}}),
       "Catálogo warehouses.deleted inválido; se conserva el cursor."},
      {"permissions not a list", with("permissions", "ventas"), "Permisos del pull inválidos."},
      {"a permission that is no text", with("permissions", json::Json::array({"ventas", 3})),
       "Permiso del pull inválido."},
  };
  for (const auto& r : refusals) {
    EXPECT_EQ(apply(r.answer), r.expected) << r.name;
    // Compared after each case, so a case that wrote something is named here and does not surface
    // in a later one.
    EXPECT_EQ(table_dump(database(), tables), before) << r.name;
  }
  // The same body with the right company goes through, which shows that the refusals left nothing
  // behind: both clients still count as new.
  EXPECT_EQ(apply(with("company", {{"id", 9}})), "products 1 clients 2");
  EXPECT_EQ(meta("last_pull_cursor"), kWindowUntil);
  EXPECT_EQ(apply(with("company", nullptr)), "products 1 clients 0") << "known clients are not new";
}

TEST_F(PullChangesPageTest, ANormalAnswerAlsoSetsPermissionsStrategyAndTheDefaultWarehouse) {
  {
    auto guard = database().lock();
    // Two companies are needed: with a single row, the permissions would go to it whatever its id.
    // Here 9 takes them and 10 keeps its empty object.
    exec(guard.conn(), "DELETE FROM permissions; DELETE FROM warehouses; DELETE FROM companies; "
                       "INSERT INTO permissions (name, enabled) VALUES ('antiguo', 1); "
                       "INSERT INTO companies (remote_id, updated_at) VALUES (9, 'x'), (10, 'x')");
  }
  json::Json answer = {{"server_time", kWindowUntil},
                       {"sync", {{"strategy", "incremental_v2"}}},
                       {"company", {{"id", 9}, {"global_permissions", {{"ventas", true}}}}},
                       {"changes",
                        {{"warehouses", {{"created", json::Json::array({{{"id", 4}, {"name", "Norte"}},
                                                                        {{"id", 2}, {"name", "Sur"}}})}}},
                         {"cash_accounts", json::Json::array()}}}};
  const auto table = [&](const std::string& sql) {
    auto guard = database().lock();
    return rows(guard.conn(), sql);
  };
  ASSERT_EQ(apply(answer), "products 0 clients 0");
  EXPECT_EQ(table("SELECT name FROM permissions"), std::vector<std::string>{"antiguo"}) << "no list, no change";
  // With no default in the table, the lowest id takes it: 2, although 4 comes first in the answer.
  EXPECT_EQ(table("SELECT remote_id, is_default FROM warehouses ORDER BY 1"),
            (std::vector<std::string>{"2|1", "4|0"}));
  EXPECT_EQ(meta("desktop_sync_strategy"), "incremental_v2");
  EXPECT_EQ(table("SELECT remote_id, global_permissions_json FROM companies ORDER BY 1"),
            (std::vector<std::string>{"9|{\"ventas\":true}", "10|{}"}));

  // A default already there stays; the list replaces the permissions.
  answer["changes"]["warehouses"]["created"] = json::Json::array({{{"id", 1}, {"name", "Centro"}}});
  // "ventas" comes twice and must be stored once; "antiguo", absent from the list, goes.
  answer["permissions"] = json::Json::array({"ventas", "caja", "ventas"});
  // Without a sync section the strategy is written back to legacy_full_v1; the earlier value is
  // not kept.
  answer.erase("sync");
  ASSERT_EQ(apply(answer), "products 0 clients 0");
  EXPECT_EQ(table("SELECT remote_id, is_default FROM warehouses ORDER BY 1"),
            (std::vector<std::string>{"1|0", "2|1", "4|0"}));
  EXPECT_EQ(table("SELECT name FROM permissions ORDER BY 1"), (std::vector<std::string>{"caja", "ventas"}));
  EXPECT_EQ(meta("desktop_sync_strategy"), "legacy_full_v1");
  answer["permissions"] = json::Json::array();
  ASSERT_EQ(apply(answer), "products 0 clients 0");
  EXPECT_TRUE(table("SELECT name FROM permissions").empty()) << "an empty list empties the table";
}

// Permissions, strategy and categories are all in the answer, but a page that continues a walk
// writes products only. Both created and updated ones count here, 8 and 9 giving 2.
TEST_F(PullChangesPageTest, AContinuationAnswerWritesItsProductsOnly) {
  cloud::SyncSession session;
  {
    auto guard = database().lock();
    session = cloud::load_sync_session(guard.conn()).value();
  }
  set_meta("pending_product_pull_v2", json::encode_text(pull_sync::Pending{context(), applied_cursor(7)}));
  pull_window_scan::PullChangesContext continuing;
  continuing.session = &session;
  pull_sync::CheckedProductDelta delta;
  delta.context = context();
  // The same cursor as the stored checkpoint: a continuing page is accepted only if the checkpoint
  // it was fetched from is still there.
  delta.previous = applied_cursor(7);
  delta.empresa_id = 9;
  delta.until = kWindowUntil;
  continuing.delta = delta;
  const json::Json answer = {
      {"server_time", kWindowUntil},
      {"sync", {{"strategy", "incremental_v2"}}},
      {"permissions", json::Json::array({"ventas"})},
      {"changes",
       {{"products", {{"created", json::Json::array({applied_product(8)})},
                      {"updated", json::Json::array({applied_product(9)})}}},
        {"categories", {{"created", json::Json::array({{{"id", 71}, {"name", "Cat"}}})}}}}}};
  ASSERT_EQ(apply(answer, continuing), "products 2 clients 0");
  EXPECT_EQ(products(), (std::vector<std::string>{"8|synced", "9|synced"}));
  auto guard = database().lock();
  EXPECT_TRUE(rows(guard.conn(), "SELECT 1 FROM categories WHERE remote_id = 71").empty());
  EXPECT_TRUE(rows(guard.conn(), "SELECT 1 FROM app_meta WHERE key = 'desktop_sync_strategy'").empty());
}

// Follows one window through its two commits, the page that leaves a checkpoint and the last page
// that removes it, with a refused attempt before each.
TEST_F(PullChangesPageTest, TheCheckpointIsWrittenOnlyForTheContextItWasCheckedIn) {
  cloud::SyncSession session;
  {
    auto guard = database().lock();
    session = cloud::load_sync_session(guard.conn()).value();
  }
  pull_window_scan::PullChangesContext context;
  context.session = &session;
  pull_sync::CheckedProductDelta delta;
  // Not the context of the stored session, though delta and next agree with each other. The
  // comparison is made against the session in the database when the page is applied.
  delta.context = std::string(64, 'f');
  delta.next = pull_sync::Pending{delta.context, applied_cursor(8)};
  context.delta = delta;
  const json::Json answer = {{"server_time", kWindowUntil},
                             {"changes", {{"products", {{"created", json::Json::array({applied_product(8)})}}}}}};
  EXPECT_EQ(apply(answer, context), "Cambió el contexto antes de confirmar los productos.");
  EXPECT_EQ(meta("pending_product_pull_v2"), "<none>");
  EXPECT_TRUE(products().empty());

  // Both copies of the context have to change together, the one of the delta and the one inside
  // its next checkpoint.
  context.delta->context = context.delta->next->context = cloud::sync_session_to_json(session);
  context.delta->empresa_id = 9;
  context.delta->until = kWindowUntil;
  // With next set, the page saves its checkpoint and a new revision, but the pull cursor waits for
  // the end of the window.
  ASSERT_EQ(apply(answer, context), "products 1 clients 0");
  EXPECT_EQ(json::decode_text<pull_sync::Pending>(meta("pending_product_pull_v2")).value().cursor, applied_cursor(8));
  EXPECT_EQ(meta("last_pull_cursor"), "<none>") << "a window with a page pending keeps the pull cursor";
  const std::string first_revision = meta("product_pull_revision_v2");
  EXPECT_EQ(first_revision.size(), 36u);

  // The next page must find what this pull began from.
  context.delta->previous = applied_cursor(8);
  context.delta->next.reset();
  EXPECT_EQ(apply(answer, context), "Cambió el checkpoint durante la aplicación de productos.")
      << "the revision written by the first page is not the one this pull began with";
  // With the revision the first page wrote, the same answer passes. A caller walking several pages
  // must carry the new revision forward after each commit.
  context.cursors.product_pull_revision = first_revision;
  // Product 8 is already in the table and still counts, so this number is the products of the
  // page, not the new rows.
  ASSERT_EQ(apply(answer, context), "products 1 clients 0");
  EXPECT_EQ(meta("pending_product_pull_v2"), "<none>") << "the window's last page removes the checkpoint";
  EXPECT_NE(meta("product_pull_revision_v2"), first_revision);
  // The end of the window is recorded with the context and the date it reached.
  EXPECT_EQ(meta("product_window_v2_terminal"), json::Json({{"context", context.delta->context},
                                                             {"until", kWindowUntil}}).dump());
  EXPECT_EQ(meta("last_pull_cursor"), kWindowUntil);
}

// A reservation is a row in app_meta that the committing pull must still own. The page is tried
// first with another owner in the row, then with the original text back.
TEST_F(PullChangesPageTest, APageCommitsOnlyWithTheReservationItClaimed) {
  cloud::SyncSession session;
  std::optional<pull_sync::PullAttemptClaim> claim;
  {
    auto guard = database().lock();
    session = cloud::load_sync_session(guard.conn()).value();
    claim = pull_sync::claim_pull_attempt(guard.conn(), session, 1000, false).value();
  }
  ASSERT_TRUE(claim);
  pull_window_scan::PullChangesContext context;
  context.session = &session;
  context.claim = claim;
  const json::Json answer = {{"server_time", kWindowUntil},
                             {"changes", {{"products", {{"created", json::Json::array({applied_product(8)})}}}}}};
  // Another pull claimed the window meanwhile: same key, another owner.
  const std::string ours = meta("product_window_attempt:9");
  auto theirs = json::decode_text<pull_sync::Attempt>(ours).value();
  // Only the owner changes; key, scope and attempt count still match, so the owner alone is enough
  // to refuse the page.
  theirs.owner = "0b5c5c3e-6d1f-4f52-9d1e-2a1f7a6b9c01";
  set_meta("product_window_attempt:9", json::encode_text(theirs));
  EXPECT_EQ(apply(answer, context), "La reserva de pull fue reemplazada; no se altera el trabajo vigente.");
  EXPECT_TRUE(products().empty());
  EXPECT_EQ(meta("last_pull_cursor"), "<none>");
  {
    auto guard = database().lock();
    // Setting the retry wait is refused for the same reason, since it would overwrite the
    // reservation of the pull now at work.
    EXPECT_EQ(pull_delta::schedule_product_retry_clock(*claim, guard.conn(), session, 2000).error().message,
              "La reserva de pull fue reemplazada; no se altera el trabajo vigente.");
    // Only the lock is held here and no transaction is open. That is refused first, before the
    // changed owner is looked at: a reservation may end only in the transaction that writes its
    // page.
    EXPECT_EQ(pull_delta::confirm_pull_reservation(*claim, guard.conn(), session).error().message,
              "La reserva debe confirmarse junto con su página.");
  }

  set_meta("product_window_attempt:9", ours);
  ASSERT_EQ(apply(answer, context), "products 1 clients 0");
  // The commit that writes the page deletes the reservation too, so no wait is left after a
  // success.
  EXPECT_EQ(meta("product_window_attempt:9"), "<none>");
}

// The wait grows with the attempt count and then gets a small addition taken from the scope, so
// the expected time can be computed exactly.
TEST_F(PullChangesPageTest, AFailedPageLeavesTheReservationUnownedWithItsWait) {
  cloud::SyncSession session;
  std::string scope;
  {
    auto guard = database().lock();
    session = cloud::load_sync_session(guard.conn()).value();
    scope = cloud::sync_session_to_json(session);
  }
  std::int64_t byte_sum = 0;
  // Bytes are summed as unsigned, so a character above 127 adds to the sum and does not subtract
  // from it.
  for (const unsigned char ch : scope) byte_sum += ch;
  // The base wait for each attempt count; from the fifth on it stays at 3600.
  const struct {
    std::int64_t attempts;
    std::int64_t base;
  } cases[] = {{1, 30}, {2, 120}, {4, 1800}, {5, 3600}, {9, 3600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attempts);
    pull_sync::Attempt claimed{1, scope, std::string("0b5c5c3e-6d1f-4f52-9d1e-2a1f7a6b9c01"), c.attempts, 5000};
    // The row and the claim must hold the same encoded attempt, or the claim would not be
    // recognised as the owner.
    set_meta("product_window_attempt:9", json::encode_text(claimed));
    const pull_sync::PullAttemptClaim claim{"product_window_attempt:9", json::encode_text(claimed), scope,
                                            c.attempts};
    auto guard = database().lock();
    // A negative clock is refused without touching the row: the next call succeeds with the very
    // same claim.
    EXPECT_EQ(pull_delta::schedule_product_retry_clock(claim, guard.conn(), session, -1).error().message,
              "Reloj de reintento inválido.");
    ASSERT_TRUE(pull_delta::schedule_product_retry_clock(claim, guard.conn(), session, 1000).ok());
    const auto stored = json::decode_text<pull_sync::Attempt>(
        rows(guard.conn(), "SELECT value FROM app_meta WHERE key = 'product_window_attempt:9'").at(0));
    ASSERT_TRUE(stored.ok());
    // Without an owner another pull can take the reservation once the wait is over. The attempt
    // count stays, so the next failure waits longer.
    EXPECT_FALSE(stored.value().owner);
    EXPECT_EQ(stored.value().attempts, c.attempts);
    // The addition is 0 to 20 percent of the base, in whole numbers. With a remainder of 10, a
    // base of 30 gives 1000 + 30 + 300 / 100 = 1033. The 5000 stored before is replaced, not
    // extended.
    EXPECT_EQ(stored.value().until, 1000 + c.base + c.base * (byte_sum % 21) / 100);
  }
}

TEST_F(PullChangesPageTest, WrongKindsAreRefusedAndTheLooseSectionsPass) {
  // The smallest answer that passes: a valid time and an empty changes object.
  const json::Json base = {{"server_time", kWindowUntil}, {"changes", json::Json::object()}};
  const auto with = [&](const char* key, json::Json value) {
    json::Json answer = base;
    answer[key] = std::move(value);
    return answer;
  };
  const auto changes = [&](json::Json value) { return with("changes", std::move(value)); };
  const std::vector<std::string> tables = {"app_meta", "categories", "brands", "boxes_local", "cash_managements_local",
                                           "permissions", "companies"};
  const auto before = table_dump(database(), tables);
  // Types are compared strictly: "true" is not true, and neither "9" nor 9.0 is company 9. A
  // company object without an id is refused too, whereas a null or absent company is accepted.
  // With two bad sections the error names categories, although tables is written first.
  const struct {
    const char* name;
    json::Json answer;
    const char* expected;
  } cases[] = {
      {"success as the text true", with("success", "true"), "La nube no confirmó la ventana."},
      {"a date without its time", with("server_time", "2026-05-02"), "El cursor recibido no es una fecha válida."},
      {"the company id as text", with("company", {{"id", "9"}}),
       "La empresa de la respuesta no coincide con la sesión; se conserva el cursor."},
      {"the company id with a fraction", with("company", {{"id", 9.0}}),
       "La empresa de la respuesta no coincide con la sesión; se conserva el cursor."},
      {"a company without id", with("company", {{"global_permissions", {{"ventas", true}}}}),
       "La empresa de la respuesta no coincide con la sesión; se conserva el cursor."},
      {"brands as text", changes({{"brands", "marcas"}}), "Catálogo brands inválido; se conserva el cursor."},
      {"units.deleted a number", changes({{"units", {{"deleted", 3}}}}),
       "Catálogo units.deleted inválido; se conserva el cursor."},
      {"products.updated an object", changes({{"products", {{"updated", json::Json::object()}}}}),
       "Catálogo products.updated inválido; se conserva el cursor."},
      {"cash_accounts as text", changes({{"cash_accounts", "cajas"}}),
       "Catálogo cash_accounts inválido; se conserva el cursor."},
      {"two bad sections: the first key by name", changes({{"tables", 1}, {"categories", 2}}),
       "Catálogo categories inválido; se conserva el cursor."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(apply(c.answer), c.expected) << c.name;
    EXPECT_EQ(table_dump(database(), tables), before) << c.name;
  }
  // Sections outside the checked list, a null section and cash accounts as
  // a list pass to their appliers as they are.
  EXPECT_EQ(apply(changes({{"cash_managements", "texto"},
                           {"brands", nullptr},
                           {"cash_accounts", json::Json::array()},
                           {"otra_cosa", 5}})),
            "products 0 clients 0");
  // An accepted answer moves the pull cursor even when its sections wrote no products or clients.
  EXPECT_EQ(meta("last_pull_cursor"), kWindowUntil);
}

TEST_F(PullChangesPageTest, TheCountsAndTheCompanysPermissionsOfANormalAnswer) {
  {
    auto guard = database().lock();
    // The only row has id 3 while the answer says 9, so matching by id alone would find nothing.
    exec(guard.conn(), "DELETE FROM companies; INSERT INTO companies (remote_id, updated_at) VALUES (3, 'x')");
  }
  // Three created and two updated products, so the count shows which list is used: 3, not 5.
  json::Json created = json::Json::array(), updated = json::Json::array();
  for (const std::int64_t id : {1, 2, 3}) created.push_back(applied_product(id));
  for (const std::int64_t id : {4, 5}) updated.push_back(applied_product(id));
  json::Json answer = {{"server_time", kWindowUntil},
                       {"company", {{"id", 9}, {"global_permissions", {{"caja", false}}}}},
                       {"changes", {{"products", {{"created", created}, {"updated", updated}}}}}};
  EXPECT_EQ(apply(answer), "products 3 clients 0") << "a normal answer counts its created products only";
  const auto companies = [&] {
    auto guard = database().lock();
    return rows(guard.conn(), "SELECT remote_id, global_permissions_json FROM companies");
  };
  // The only company row takes them whatever its id.
  EXPECT_EQ(companies(), std::vector<std::string>{"3|{\"caja\":false}"});
  answer["company"]["global_permissions"] = nullptr;
  // Still 3, although these products are now in the table: the count follows the answer's created
  // list.
  EXPECT_EQ(apply(answer), "products 3 clients 0");
  EXPECT_EQ(companies(), std::vector<std::string>{"3|{\"caja\":false}"}) << "null leaves them";
}

// Three changes another pull could make between this one's start and its commit, each refused with
// the same message, and after them a reservation taken over.
TEST_F(PullChangesPageTest, WhatAnotherHolderWroteIsNeverWrittenOver) {
  cloud::SyncSession session;
  {
    auto guard = database().lock();
    session = cloud::load_sync_session(guard.conn()).value();
  }
  const std::string ctx = context();
  set_meta("last_pull_cursor", "2026-04-30T00:00:00+00:00");
  set_meta("product_pull_revision_v2", "rev-a");
  // What this pull found when it began.
  pull_window_scan::PullChangesContext ours;
  ours.session = &session;
  // The pull cursor and the revision as read at the start. The commit compares them with the
  // database, and a difference in either refuses the page.
  ours.cursors = {std::string("2026-04-30T00:00:00+00:00"), std::string("rev-a")};
  // previous stays unset because no checkpoint existed at the start; that is why a pending page
  // appearing later counts as a conflict.
  pull_sync::CheckedProductDelta delta;
  delta.context = ctx;
  delta.empresa_id = 9;
  delta.until = kWindowUntil;
  delta.next = pull_sync::Pending{ctx, applied_cursor(8)};
  ours.delta = delta;
  const json::Json answer = {{"server_time", kWindowUntil},
                             {"changes", {{"products", {{"created", json::Json::array({applied_product(8)})}}}}}};
  const std::vector<std::string> tables = {"app_meta", "products_local"};
  const struct {
    const char* name;
    const char* key;
    std::string value;
  } holders[] = {
      {"a new revision", "product_pull_revision_v2", "rev-b"},
      {"a pending page", "pending_product_pull_v2", json::encode_text(pull_sync::Pending{ctx, applied_cursor(5)})},
      {"a newer pull cursor", "last_pull_cursor", "2026-05-01T00:00:00+00:00"},
  };
  for (const auto& h : holders) {
    SCOPED_TRACE(h.name);
    const auto untouched = table_dump(database(), tables);
    set_meta(h.key, h.value);
    // Taken after the other holder's write, so the check below proves that write survives, not
    // just that this page added nothing.
    const auto theirs = table_dump(database(), tables);
    EXPECT_EQ(apply(answer, ours), "Cambió el checkpoint durante la aplicación de productos.");
    EXPECT_EQ(table_dump(database(), tables), theirs);
    // Back to what this pull began from, for the next case.
    {
      auto guard = database().lock();
      // This key had no row at the start, so it is deleted, not set back.
      exec(guard.conn(), "DELETE FROM app_meta WHERE key = 'pending_product_pull_v2'");
    }
    set_meta("last_pull_cursor", "2026-04-30T00:00:00+00:00");
    set_meta("product_pull_revision_v2", "rev-a");
    // Proves the reset is complete; otherwise the next case could be refused because of a leftover
    // from this one.
    ASSERT_EQ(table_dump(database(), tables), untouched);
  }

  // A reservation another pull took over: refused, and its row is left
  // exactly as that pull wrote it.
  std::optional<pull_sync::PullAttemptClaim> claim;
  {
    auto guard = database().lock();
    claim = pull_sync::claim_pull_attempt(guard.conn(), session, 1000, false).value();
  }
  ASSERT_TRUE(claim);
  auto other = json::decode_text<pull_sync::Attempt>(meta("product_window_attempt:9")).value();
  other.owner = "5d0c1e9a-3b7f-4e21-8c4d-9f2a6b1e7c03";
  set_meta("product_window_attempt:9", json::encode_text(other));
  const auto theirs = table_dump(database(), tables);
  // Carries no delta and no cursors, so the claim is the only thing that can refuse this page.
  pull_window_scan::PullChangesContext reserved;
  reserved.session = &session;
  reserved.claim = claim;
  EXPECT_EQ(apply(answer, reserved), "La reserva de pull fue reemplazada; no se altera el trabajo vigente.");
  {
    auto guard = database().lock();
    EXPECT_FALSE(pull_delta::schedule_product_retry_clock(*claim, guard.conn(), session, 2000).ok());
  }
  // Covers both refused calls, the page and the retry wait.
  EXPECT_EQ(table_dump(database(), tables), theirs);
}

}  // namespace
}  // namespace mq::testing
